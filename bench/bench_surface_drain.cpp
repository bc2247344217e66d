// One MSG_SURFACE_EVENTS drain of 1,000 surface events: the time per drain.
//
// The engine side's sends happen outside the timing; what is timed is the
// main window's procedure taking the message: the drain receives every
// waiting event in one batch, applies them in order and runs the frame
// update at most once.
//
// Requests: 1,000 RequestFrame events (the drain's own cost per event).
// Frames: 1,000 ViewUpdates events of one SetFrame each on views that exist
// (every event applies its batch; one frame update for the drain).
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

constexpr uint32_t kEvents = 1'000;

// Time is per drain (one iteration); items are the events drained.
void per_drain(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kEvents); }

void BM_DrainRequests(benchmark::State& state) {
  bench::SurfaceEvents f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 0; i < kEvents; ++i) f.sink.request_frame();
    state.ResumeTiming();
    bench::deliver_surface_events(*f.window, state);
    f.surface->frame_requested = false;
  }
  per_drain(state);
}
BENCHMARK(BM_DrainRequests)->Unit(benchmark::kMicrosecond);

void BM_DrainFrames(benchmark::State& state) {
  bench::SurfaceEvents f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<vu::ViewUpdate> build;
  for (uint32_t i = 0; i < kEvents; ++i) {
    build.emplace_back(vu::CreateView{.node = 2 + 2 * i, .kind = vu::ViewKind::Plain});
    build.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2 + 2 * i});
  }
  f.sink.submit_view_ops(std::move(build));
  bench::deliver_surface_events(*f.window, state);
  float x = 0;
  for (auto _ : state) {
    state.PauseTiming();
    x = x == 0 ? 1 : 0;
    for (uint32_t i = 0; i < kEvents; ++i) {
      std::vector<vu::ViewUpdate> one;
      one.emplace_back(vu::SetFrame{.frame = {x, static_cast<float>(i), 10, 10}, .node = 2 + 2 * i});
      f.sink.submit_view_ops(std::move(one));
    }
    state.ResumeTiming();
    bench::deliver_surface_events(*f.window, state);
  }
  per_drain(state);
}
BENCHMARK(BM_DrainFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
