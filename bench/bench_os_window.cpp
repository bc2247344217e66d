// The window system's per-pointer-message geometry queries: the monitor of
// a window and its DPI, on a desktop of four monitors (a 2 x 2 grid at 96,
// 120, 144 and 192 DPI) with one top-level window on each, the windows
// taken in turn. "allocs" counts heap allocations per call after the
// first round.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench_four_windows.h"
#include "os/window/monitors.h"
#include "os/window/testing.h"
#include "os/window/window.h"

namespace {

using namespace os::window;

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

template <class Call>
void run(benchmark::State& state, Call call) {
  FourMonitors desktop;
  bench::run_on_four_windows(state, desktop.windows, call, "ns_per_call", 1e9);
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
