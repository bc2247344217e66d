// The surface sink's hot path and the UI side of a frame.
//
// Sink: the engine sends a frame's worth of events (one channel push and one
// atomic exchange each, one posted message per batch) and the UI thread's
// window procedure drains them in one batch. Drain: one ViewUpdates event of
// 10,000 updates drained and applied through the main window's procedure.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_surface_events.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/window/messages.h"

namespace {

using namespace qel_platform_windows;
namespace vu = qel_core::records;

constexpr int64_t kEvents = 10'000;
constexpr uint32_t kUpdates = 10'000;

void per_item(benchmark::State& state, int64_t items, const char* name) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations() * items),
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 10,000 RequestFrame events sent, then the one message they posted is
// dispatched: the drain takes and applies all of them.
void BM_SinkSendAndDrain(benchmark::State& state) {
  bench::SurfaceEvents f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    for (int64_t i = 0; i < kEvents; ++i) f.sink.request_frame();
    bench::deliver_surface_events(*f.window, state);
    f.surface->frame_requested = false;
  }
  per_item(state, kEvents, "ns_per_event");
}
BENCHMARK(BM_SinkSendAndDrain)->Unit(benchmark::kMicrosecond);

// 10,000 views under the root, then per iteration one event moving all of
// them (a SetFrame each); the batch is built outside the timing.
void BM_DrainAndApplyFrames(benchmark::State& state) {
  bench::SurfaceEvents f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<vu::ViewUpdate> build;
  for (uint32_t i = 0; i < kUpdates; ++i) {
    build.emplace_back(vu::CreateView{.node = 2 + i, .kind = vu::ViewKind::Plain});
    build.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2 + i});
  }
  f.sink.submit_view_ops(std::move(build));
  bench::deliver_surface_events(*f.window, state);

  float x = 0;
  for (auto _ : state) {
    state.PauseTiming();
    x = x == 0 ? 1 : 0;
    std::vector<vu::ViewUpdate> frame;
    frame.reserve(kUpdates);
    for (uint32_t i = 0; i < kUpdates; ++i) {
      frame.emplace_back(vu::SetFrame{.frame = {x, static_cast<float>(i), 10, 10}, .node = 2 + i});
    }
    f.sink.submit_view_ops(std::move(frame));
    state.ResumeTiming();
    bench::deliver_surface_events(*f.window, state);
  }
  per_item(state, kUpdates, "ns_per_update");
}
BENCHMARK(BM_DrainAndApplyFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
