// The surface sink's hot path and the UI side of a frame.
//
// Sink: the engine sends a frame's worth of events (one channel push and one
// atomic exchange each, one posted message per batch) and the UI thread's
// window procedure drains them in one batch. Drain: one ViewUpdates event of
// 10,000 updates drained and applied through the main window's procedure.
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

constexpr int64_t kEvents = 10'000;
constexpr uint32_t kUpdates = 10'000;

// A surface with its main window and a sink into it.
struct Fixture {
  surface::SurfaceRef surface = surface::make_surface();
  os::Result<os::window::Hwnd> window = app_window::create_main_window(surface, {.title = u"bench"});
  surface::PlatformSink sink{surface::connect_surface_events(*surface)};
};

// Retrieves and dispatches the MSG_SURFACE_EVENTS that the sends posted,
// which must be exactly one.
void deliver(os::window::Hwnd hwnd, benchmark::State& state) {
  os::window::Msg msg{};
  int posted = 0;
  while (os::window::peek_message(msg, hwnd, window::MSG_SURFACE_EVENTS, window::MSG_SURFACE_EVENTS, 1)) {
    ++posted;
    os::window::dispatch_message(msg);
  }
  if (posted != 1) state.SkipWithError("not exactly one drain message");
}

void per_item(benchmark::State& state, int64_t items, const char* name) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations() * items),
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 10,000 RequestFrame events sent, then the one message they posted is
// dispatched: the drain takes and applies all of them.
void BM_SinkSendAndDrain(benchmark::State& state) {
  Fixture f;
  if (!f.window) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    for (int64_t i = 0; i < kEvents; ++i) f.sink.request_frame();
    deliver(*f.window, state);
    f.surface->frame_requested = false;
  }
  per_item(state, kEvents, "ns_per_event");
}
BENCHMARK(BM_SinkSendAndDrain)->Unit(benchmark::kMicrosecond);

// 10,000 views under the root, then per iteration one event moving all of
// them (a SetFrame each); the batch is built outside the timing.
void BM_DrainAndApplyFrames(benchmark::State& state) {
  Fixture f;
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
  deliver(*f.window, state);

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
    deliver(*f.window, state);
  }
  per_item(state, kUpdates, "ns_per_update");
}
BENCHMARK(BM_DrainAndApplyFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
