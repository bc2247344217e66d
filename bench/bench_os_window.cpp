// The window system's per-pointer-message geometry queries: the monitor of
// a window and its DPI, on a desktop of four monitors (a 2 x 2 grid at 96,
// 120, 144 and 192 DPI) with one top-level window on each, the windows
// taken in turn. "allocs" counts heap allocations per call after the
// first round.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "os/window/monitors.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "testing/allocation_counter.h"

namespace {

using namespace os::window;

constexpr int kCallsPerRound = 1'000;

struct FourMonitors {
  std::array<Hwnd, 4> windows;

  FourMonitors() {
    testing::reset_for_testing();
    std::vector<MonitorDescription> monitors;
    const uint32_t dpis[] = {96, 120, 144, 192};
    for (int i = 0; i < 4; ++i) {
      const int32_t x = (i % 2) * 1920, y = (i / 2) * 1080;
      MonitorDescription m;
      m.device_name = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + i));
      m.monitor = Rect{x, y, x + 1920, y + 1080};
      m.work = Rect{x, y, x + 1920, y + 1032};
      m.dpi = dpis[i];
      m.primary = i == 0;
      monitors.push_back(m);
    }
    set_monitors(monitors);
    (void)register_class(WindowClass{u"BenchGeometry", 0, def_window_proc});
    for (int i = 0; i < 4; ++i) {
      const int32_t x = (i % 2) * 1920 + 200, y = (i / 2) * 1080 + 200;
      windows[static_cast<size_t>(i)] =
          create_window(CreateParams{0, u"BenchGeometry", u"", WS_OVERLAPPEDWINDOW, x, y, 800, 600}).value();
    }
  }
  ~FourMonitors() { testing::reset_for_testing(); }
};

void report(benchmark::State& state, long allocations) {
  state.SetItemsProcessed(state.iterations() * kCallsPerRound);
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations() * kCallsPerRound),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] =
      state.iterations() > 1 ? static_cast<double>(allocations) / ((state.iterations() - 1) * kCallsPerRound) : 0;
}

template <class Call>
void run(benchmark::State& state, Call call) {
  FourMonitors desktop;
  long allocations = 0;
  bool warm = false;
  uint64_t sum = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (int i = 0; i < kCallsPerRound; ++i) sum += call(desktop.windows[static_cast<size_t>(i & 3)]);
    if (warm) allocations += qel_testing::thread_allocations() - before;
    warm = true;
  }
  benchmark::DoNotOptimize(sum);
  report(state, allocations);
}

void BM_MonitorFromWindow(benchmark::State& state) {
  run(state, [](Hwnd h) { return monitor_from_window(h, MONITOR_DEFAULTTONEAREST).value; });
}
BENCHMARK(BM_MonitorFromWindow);

void BM_GetDpiForWindow(benchmark::State& state) {
  run(state, [](Hwnd h) { return uint64_t{get_dpi_for_window(h)}; });
}
BENCHMARK(BM_GetDpiForWindow);

}  // namespace
BENCHMARK_MAIN();
