// Paced attaching: 5,000 elements inserted into the content cell of a
// mounted scroll view, most of them below its visible area: past the
// frame's 64 free mounts they wait to be mounted, at most 32 a frame.
// Each iteration makes them and runs watch steps (one frame each) until
// every one is mounted; the counters report the frames that took and the
// time of one such frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/scroll/pacing.h"

namespace {

using qel_core::records::NodeId;
using qel_core::style::StyleInput;

constexpr std::uint8_t kScrollKind = 3;
// A cell ends the cull pass's scope: its content mounts within the mount
// budget, not by the pass.
constexpr std::uint8_t kCellKind = 5;
constexpr int kWaiting = 5'000;

void BM_PacedAttaching(benchmark::State& state) {
  double frames = 0;
  double frame_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<qel_core::frame::testing::CoreFixture>();
    f->create(2, kScrollKind);
    f->style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(400)}});
    f->create(4, kCellKind);
    f->style(4, {{"height", StyleInput::num(1000)}, {"flexShrink", StyleInput::num(0)}});
    f->insert(2, 4);
    f->insert(1, 2);
    (void)qel_core::frame::watch_step(f->core);
    for (int i = 0; i < kWaiting; ++i) {
      const NodeId id = 100 + 2 * static_cast<NodeId>(i);
      f->create(id);
      f->style(id, {{"height", StyleInput::num(10)}, {"flexShrink", StyleInput::num(0)}});
      f->insert(4, id);
    }
    state.ResumeTiming();
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!f->core.tree().pending_attach().empty()) {
      benchmark::DoNotOptimize(qel_core::frame::watch_step(f->core));
      ++count;
    }
    if (count > 0) frame_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
    frames += count;
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  state.counters["frames_until_mounted"] = frames / static_cast<double>(state.iterations());
  state.counters["us_per_frame"] = 1e6 * frame_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PacedAttaching)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
