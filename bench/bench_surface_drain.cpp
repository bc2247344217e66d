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

#include "os/window/queue.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/window/messages.h"

namespace {

using namespace qel_platform_windows;
namespace vu = qel_core::records;

constexpr uint32_t kEvents = 1'000;

struct Fixture {
  surface::SurfaceRef surface = surface::make_surface();
  os::Result<os::window::Hwnd> window = app_window::create_main_window(surface, {.title = u"bench"});
  surface::PlatformSink sink{surface::connect_surface_events(*surface)};
};

// Dispatches the MSG_SURFACE_EVENTS that the sends posted: exactly one.
void deliver(os::window::Hwnd hwnd, benchmark::State& state) {
  os::window::Msg msg{};
  int posted = 0;
  while (os::window::peek_message(msg, hwnd, window::MSG_SURFACE_EVENTS, window::MSG_SURFACE_EVENTS, 1)) {
    ++posted;
    os::window::dispatch_message(msg);
  }
  if (posted != 1) state.SkipWithError("not exactly one drain message");
}

void per_drain(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["us_per_drain"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DrainRequests(benchmark::State& state) {
  Fixture f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 0; i < kEvents; ++i) f.sink.request_frame();
    state.ResumeTiming();
    deliver(*f.window, state);
    f.surface->frame_requested = false;
  }
  per_drain(state);
}
BENCHMARK(BM_DrainRequests)->Unit(benchmark::kMicrosecond);

void BM_DrainFrames(benchmark::State& state) {
  Fixture f;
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
  deliver(*f.window, state);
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
    deliver(*f.window, state);
  }
  per_drain(state);
}
BENCHMARK(BM_DrainFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
