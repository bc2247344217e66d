// 10,000 element events a round through the core's handling of one event,
// each prepared and bubbled to a script delivery that only counts: a mix
// of presses on a point (with two shown overlays told of each press
// outside them, one of which lets presses through), caret moves without
// data, selection changes whose ends lie in a list row, text reports that
// repeat the stored text, and pointer moves that wait for the next event.
// The tree: 100 columns of 8 nested boxes under the root, a list with one
// bound row holding a text, a text input and the two overlays.
#include <benchmark/benchmark.h>

#include <memory>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/handle_event.h"
#include "bench_box_columns.h"
#include "qel_core/frame/frame_test_support.h"

namespace {

namespace ev = qel_core::records;
using qel_core::frame::testing::CoreFixture;
using qel_core::records::EventKind;
using qel_core::records::NodeId;

constexpr int kEvents = 10'000;
constexpr int kColumns = 100;
constexpr int kDepth = 8;
constexpr NodeId kList = 9000;
constexpr NodeId kRow = 9002;
constexpr NodeId kRowText = 9006;
constexpr NodeId kInput = 9010;

struct CountingDelivery final : qel_core::state::ScriptDelivery {
  std::uint64_t delivered = 0;
  void deliver(ev::ElementEvent) override { ++delivered; }
  void run_frame_callbacks() override {}
  void update_displays(const qel_core::ambient::DisplayList&) override {}
  void run_touch_dispatch(NodeId, EventKind, const ev::EventPayload&) override {}
};

struct Tree {
  CoreFixture f;
  std::vector<NodeId> leaves;
  Tree() : leaves(qel_bench::add_box_columns(f, kColumns, kDepth)) {
    f.create(kList, 4);
    f.insert(1, kList);
    f.create(kRow);
    f.insert(kList, kRow);
    qel_core::commands::ListState& list = *f.core.dispatcher.list_state(kList);
    list.set_slot(qel_core::list::SlotKind::Cell, 0, kRow);
    list.slots[0].bound_item = 7;
    f.paragraph(kRowText - 2, kRowText, "selected text");
    f.insert(kRow, kRowText - 2);
    f.create(kInput, 6);
    f.insert(1, kInput);
    f.apply({qel_core::messages::SetNativeProp{
        kInput, qel_core::commands::testing::pv(qel_core::messages::PropKind::InputValue,
                                                qel_core::commands::testing::shared("same"))}});
    for (NodeId overlay : {9020, 9024}) {
      f.create(overlay, 16);
      f.create(overlay + 2);
      f.insert(overlay, overlay + 2);
      f.insert(1, overlay);
      f.listen(overlay, 59);
    }
    f.apply({qel_core::messages::SetNativeProp{
        9020, qel_core::commands::testing::sub_pv(qel_core::messages::PropKind::PopoverGroup, 14, std::int64_t{1})}});
    f.apply({qel_core::messages::SetNativeProp{
        9024, qel_core::commands::testing::sub_pv(qel_core::messages::PropKind::PopoverGroup, 14, std::int64_t{1})}});
    (void)f.step();
  }
};

ev::ElementEvent event_at(const Tree& t, int i) {
  const NodeId leaf = t.leaves[static_cast<std::size_t>(i) % t.leaves.size()];
  switch (i % 5) {
    case 0: {
      ev::Point point;
      point.page_position = {3, 4};
      return {point, leaf, EventKind::PressDown};
    }
    case 1:
      return {ev::NoPayload{}, leaf, EventKind::CaretMove};
    case 2:
      return {ev::FieldList{{{"anchorNode", double(kRowText)}, {"anchorNodeOffset", 3.0}}}, kRowText,
              EventKind::SelectionChange};
    case 3:
      return {ev::TextChange{"same", i}, kInput, EventKind::ChangeText};
    default:
      return {ev::Mouse{{1, 1}, {1, 1}}, leaf, EventKind::MouseMove};
  }
}

void BM_ElementEvents(benchmark::State& state) {
  Tree t;
  CountingDelivery script;
  std::vector<ev::ElementEvent> events;
  events.reserve(kEvents);
  for (auto _ : state) {
    state.PauseTiming();
    events.clear();
    for (int i = 0; i < kEvents; ++i) events.push_back(event_at(t, i));
    state.ResumeTiming();
    for (ev::ElementEvent& e : events) {
      benchmark::DoNotOptimize(qel_core::events::handle_event(&script, t.f.core, std::move(e)));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["deliveries_per_event"] =
      static_cast<double>(script.delivered) / (static_cast<double>(state.iterations()) * kEvents);
}
BENCHMARK(BM_ElementEvents)->Unit(benchmark::kMillisecond);

// 10,000 touch moves of two points on one leaf between two turns: the
// first is held, each later one merged into it (the skipped positions kept
// as samples); the turn's flush then delivers the one merged move.
ev::ElementEvent touch_move(NodeId target, int i) {
  auto record = std::make_shared<qel_core::input::TouchEvent>();
  for (std::uint32_t id = 1; id <= 2; ++id) {
    qel_core::input::TouchPoint point;
    point.identifier = id;
    point.page_x = static_cast<float>(i);
    point.page_y = static_cast<float>(id);
    point.changed = 1;
    record->points.push_back(point);
  }
  record->timestamp = i;
  record->detail.phase = qel_core::input::Phase::Move;
  return {ev::TouchPayload{std::move(record), 1}, target, EventKind::Touch};
}

void BM_TouchMovesMerged(benchmark::State& state) {
  Tree t;
  CountingDelivery script;
  std::vector<ev::ElementEvent> events;
  events.reserve(kEvents);
  for (auto _ : state) {
    state.PauseTiming();
    events.clear();
    for (int i = 0; i < kEvents; ++i) events.push_back(touch_move(t.leaves[0], i));
    state.ResumeTiming();
    for (ev::ElementEvent& e : events) {
      benchmark::DoNotOptimize(qel_core::events::handle_event(&script, t.f.core, std::move(e)));
    }
    qel_core::events::flush_pending_touch(&script, t.f.core);
  }
  state.counters["ns_per_move"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["deliveries_per_round"] =
      static_cast<double>(script.delivered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TouchMovesMerged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
