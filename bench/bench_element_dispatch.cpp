// The run queue's dispatcher: 10,000 queued core records a round, carried
// out in queue order by the executor's request runner (the one the core
// installs). The mix, in turn: a pick that the grants refuse (its refusal
// already logged once, its reply an empty pick), a URL opening that passes
// the URL check and that the grants refuse, and a list's range report for
// a list that no longer exists.
//
// The core's element event dispatch (`events::dispatch_element_event`),
// the native consumers every element event passes before the script.
//
// BM_UnconsumedEvents: 10,000 events a round that nobody consumes, handed
// straight to the dispatch: presses in, presses, pointer enters, leaves
// and moves, scrolls and layouts on the script's leaves of 100 columns of
// 8 nested boxes, while a component instance, an armed press watch (on
// another subtree) and a hover overlay with its anchor exist, so that
// every step looks and none takes the event. It reports the time and the
// heap allocations per event.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qel_core/executor/task.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/element_dispatch.h"
#include "bench_box_columns.h"
#include "qel_core/messages/element_kinds.h"
#include "testing/allocation_counter.h"

namespace {

namespace task = qel_core::executor;
using qel_core::frame::testing::CoreFixture;
using Kind = task::TaskRecord::Kind;

constexpr int kRecords = 10'000;

task::TaskRecord record_of(int i) {
  task::TaskRecord record;
  switch (i % 3) {
    case 0:
      record.kind = Kind::PickImages;
      record.payload =
          task::PickerTask{task::ReplySender(qel_util::Rc<task::ReplySlot>::make()), task::ImagePickerOptions{}};
      break;
    case 1:
      record.kind = Kind::OpenUrl;
      record.payload = task::OpenUrlTask{"https://example.com/page", task::make_reply<bool>()};
      break;
    default:
      record.kind = Kind::ListRange;
      record.id = 777;
      break;
  }
  return record;
}

void BM_QueuedRecords(benchmark::State& state) {
  CoreFixture f;
  // The refusals are logged once before the rounds start.
  for (int i = 0; i < 3; ++i) f.executor->enqueue_and_notify(record_of(i));
  f.executor->run_queued_records();
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) f.executor->enqueue_and_notify(record_of(i));
    f.executor->run_queued_records();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["ns_per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QueuedRecords)->Unit(benchmark::kMillisecond);

namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_core::records::NodeId;

constexpr int kEvents = 10'000;
constexpr int kColumns = 100;
constexpr int kDepth = 8;
constexpr NodeId kWatched = 9000;
constexpr NodeId kAnchor = 9002;
constexpr NodeId kOverlay = 9004;
constexpr NodeId kHost = 9006;

struct Tree {
  CoreFixture f;
  std::vector<NodeId> leaves;
  Tree() : leaves(qel_bench::add_box_columns(f, kColumns, kDepth)) {
    for (NodeId id : {kWatched, kAnchor, kHost}) {
      f.create(id);
      f.insert(1, id);
    }
    f.create(kOverlay, qel_core::messages::element_kind::kOverlay);
    f.insert(1, kOverlay);
    namespace t = qel_core::commands::testing;
    f.apply({qel_core::messages::SetNativeProp{
        kOverlay, t::sub_pv(qel_core::messages::PropKind::PopoverGroup, 1, std::int64_t{kAnchor})}});
    f.apply({qel_core::messages::SetNativeProp{kOverlay,
                                               t::sub_pv(qel_core::messages::PropKind::PopoverGroup, 10, 0.5)}});
    f.core.components.put(kHost, qel_core::components::new_instance_record(qel_core::components::NoObject{}, nullptr,
                                                                          {}, std::nullopt));
    f.apply({qel_core::messages::ViewCommand{qel_core::messages::ViewCommandKind::CancelPress, kWatched}});
    (void)f.step();
  }
};

ev::ElementEvent event_at(const Tree& t, int i) {
  const NodeId leaf = t.leaves[static_cast<std::size_t>(i) % t.leaves.size()];
  switch (i % 7) {
    case 0: return {ev::NoPayload{}, leaf, EventKind::Press};
    case 1: return {ev::Mouse{{1, 1}, {1, 1}}, leaf, EventKind::MouseEnter};
    case 2: return {ev::Mouse{{1, 1}, {1, 1}}, leaf, EventKind::MouseMove};
    case 3: return {ev::Mouse{{1, 1}, {1, 1}}, leaf, EventKind::MouseLeave};
    case 4: return {ev::Offset{{0, 10}}, leaf, EventKind::Scroll};
    case 5: return {ev::NoPayload{}, leaf, EventKind::Layout};
    default: return {ev::Mouse{{1, 1}, {1, 1}}, leaf, EventKind::PressUp};
  }
}

void BM_UnconsumedEvents(benchmark::State& state) {
  Tree t;
  std::vector<ev::ElementEvent> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(event_at(t, i));
  long allocations = 0;
  std::int64_t consumed = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (const ev::ElementEvent& e : events) consumed += qel_core::events::dispatch_element_event(nullptr, t.f.core, e);
    allocations += qel_testing::thread_allocations() - before;
  }
  const double total = static_cast<double>(state.iterations()) * kEvents;
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["ns_per_event"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_event"] = static_cast<double>(allocations) / total;
  state.counters["consumed"] = static_cast<double>(consumed);
}
BENCHMARK(BM_UnconsumedEvents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
