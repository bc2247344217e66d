// Overlay placement of 1,000 overlays, each anchored to its own box and
// listening to onPosition: a frame in which nothing changed (the overlay
// step and placement run over every placed overlay and report nothing),
// and a frame in which one anchor moved by a point (one overlay moves and
// reports). The tree is built and settled once; the view updates and
// events a frame makes are dropped outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/overlay_pass.h"
#include "qel_core/frame/overlay_placement.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/records/event_kind.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::records::NodeId;
using qel_core::style::StyleInput;

constexpr int kOverlays = 1000;
constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(qel_core::records::EventKind::Position);

struct Overlays {
  CoreFixture f;
  Overlays() {
    f.style(1, {{"flexDirection", StyleInput::str("row")}, {"flexWrap", StyleInput::str("wrap")}});
    for (int i = 0; i < kOverlays; ++i) {
      const NodeId anchor = 100 + 6 * static_cast<NodeId>(i);
      const NodeId overlay = anchor + 2;
      const NodeId body = anchor + 4;
      f.create(anchor);
      f.style(anchor, {{"width", StyleInput::num(20)}, {"height", StyleInput::num(10)}});
      f.insert(1, anchor);
      f.create(overlay, qel_core::messages::element_kind::kOverlay);
      f.create(body);
      f.style(body, {{"width", StyleInput::num(40)}, {"height", StyleInput::num(30)}});
      f.insert(overlay, body);
      f.insert(1, overlay);
      f.apply({qel_core::messages::SetNativeProp{
          overlay, qel_core::commands::testing::sub_pv(qel_core::messages::PropKind::PopoverGroup, 1,
                                                       std::int64_t{anchor})}});
      f.listen(overlay, kPositionKind);
    }
    (void)f.step();
    drop_output();
  }
  void drop_output() {
    f.core.view_updates().clear();
    f.core.script_events.clear();
    (void)f.core.tree().take_dirty_nodes();
  }
  void frame() {
    qel_core::frame::overlay_pass(f.core);
    qel_core::frame::place_overlays(f.core);
  }
};

void BM_OverlayFrameUnchanged(benchmark::State& state) {
  Overlays o;
  for (auto _ : state) {
    o.frame();
    benchmark::DoNotOptimize(o.f.core.script_events.size());
  }
  state.counters["events"] = static_cast<double>(o.f.core.script_events.size());
}
BENCHMARK(BM_OverlayFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_OverlayFrameOneAnchorMoved(benchmark::State& state) {
  Overlays o;
  const std::uint32_t anchor = o.f.key(100 + 6 * (kOverlays / 2));
  float shift = 1;
  std::size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    o.f.core.tree().element_mut(anchor).window_rect[0] += shift;
    shift = -shift;
    o.drop_output();
    state.ResumeTiming();
    o.frame();
    events += o.f.core.script_events.size();
  }
  state.counters["events/frame"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlayFrameOneAnchorMoved)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
