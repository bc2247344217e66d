// Sticky ranges: a scroll view whose content holds 1,000 sticky elements
// (each in a box of its own, with a `top` inset), recomputed as in a frame
// that laid out: the cost of one frame's sticky phase over them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/scroll/sticky.h"

namespace {

using qel_core::records::NodeId;
using qel_core::style::StyleInput;

constexpr std::uint8_t kScrollKind = 3;
constexpr int kSticky = 1'000;

void BM_StickyRanges(benchmark::State& state) {
  qel_core::frame::testing::CoreFixture f;
  f.create(2, kScrollKind);
  // A viewport as tall as the content, so that the cull pass keeps every
  // box mounted and each sticky element has its range computed.
  f.style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100.0f * kSticky)}});
  f.insert(1, 2);
  for (int i = 0; i < kSticky; ++i) {
    const NodeId box = 100 + 4 * static_cast<NodeId>(i);
    f.create(box);
    f.style(box, {{"height", StyleInput::num(100)}, {"flexShrink", StyleInput::num(0)}});
    f.create(box + 2);
    f.style(box + 2, {{"height", StyleInput::num(20)}, {"flexShrink", StyleInput::num(0)},
                      {"position", StyleInput::str("sticky")}, {"top", StyleInput::num(static_cast<float>(i % 7))}});
    f.insert(box, box + 2);
    f.insert(2, box);
  }
  (void)qel_core::frame::watch_step(f.core);
  for (auto _ : state) {
    // As after a layout: every range is computed and compared with the one
    // kept, and nothing is sent.
    qel_core::frame::scroll::update_sticky(f.core, true);
    benchmark::DoNotOptimize(f.core.sticky_work.data());
  }
  // The ranges of the last pass: one per sticky element.
  state.counters["ranges"] = static_cast<double>(f.core.sticky_work.size());
  state.SetItemsProcessed(state.iterations() * kSticky);
}
BENCHMARK(BM_StickyRanges);

}  // namespace

BENCHMARK_MAIN();
