// Reading an app window's state (window_state::read) on a desktop of four
// screens (a 2 x 2 grid at 100, 125, 150 and 200 %), one main window on
// each, the windows taken in turn; and, for comparison, the screen lookup
// alone and a full enumeration of the screens. "allocs" counts heap
// allocations per call after the first round.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_four_windows.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/window_state/state.h"

namespace {

namespace w = os::window;
namespace pw = qel_platform_windows;

// Builds a desktop of fixture monitors and times three calls against its windows. Each benchmark
// passes a small callable to run, which sets up a new desktop before the shared four-window loop
// starts and takes it down after the loop returns. Constructor and destructor both reset the
// window test state and the screen cache, so that one benchmark does not start from another's
// screens.
struct FourScreens {
  std::array<pw::surface::SurfaceRef, 4> surfaces;
  std::array<w::Hwnd, 4> windows;

  FourScreens() {
    pw::window::reset_ui_thread_for_testing();
    w::testing::reset_for_testing();
    pw::screens::reset_cache_for_testing();
    const uint32_t dpis[] = {96, 120, 144, 192};
    const char* names[] = {"A", "B", "C", "D"};
    std::vector<pw::testing::FixtureMonitor> monitors;
    for (int i = 0; i < 4; ++i) {
      // The remainder gives the column and the quotient the row: i = 3 starts at (1920, 1080) and
      // ends at (3840, 2160).
      const int32_t x = (i % 2) * 1920, y = (i / 2) * 1080;
      monitors.push_back({names[i], {x, y, x + 1920, y + 1080}, dpis[i], i == 0});
    }
    // The monitors go in after the resets and before the first window is created.
    pw::testing::use_monitors(monitors);
    for (size_t i = 0; i < 4; ++i) {
      surfaces[i] = pw::surface::make_surface();
      windows[i] = pw::app_window::create_main_window(surfaces[i], {.title = u"bench"}).value();
      // The offset of 200 keeps each 800 x 600 window wholly on its own screen: window 3 spans
      // 2120 to 2920 across and 1280 to 1880 down.
      const int32_t x = static_cast<int32_t>(i % 2) * 1920 + 200, y = static_cast<int32_t>(i / 2) * 1080 + 200;
      (void)w::set_window_pos(windows[i], {}, x, y, 800, 600, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
      (void)w::show_window(windows[i], w::SW_SHOWNORMAL);
    }
  }
  ~FourScreens() {
    // The windows are destroyed while the array still holds their surfaces.
    for (w::Hwnd h : windows) (void)w::destroy_window(h);
    for (auto& s : surfaces) s.reset();
    pw::screens::reset_cache_for_testing();
    w::testing::reset_for_testing();
  }
};

template <class Call>
void run(benchmark::State& state, Call call) {
  FourScreens desktop;
  bench::run_on_four_windows(state, desktop.windows, call, "us_per_call", 1e6);
}

void BM_ReadWindowState(benchmark::State& state) {
  run(state, [](w::Hwnd h) {
    const auto s = pw::window_state::read(h);
    // The sum draws on both the bounds and the display; a failed read yields 0.
    return s ? static_cast<uint64_t>(s->bounds.x) + *s->display : 0;
  });
}
BENCHMARK(BM_ReadWindowState);

void BM_DisplayOfWindow(benchmark::State& state) {
  run(state, [](w::Hwnd h) { return pw::window_state::display_of(h).value_or(0); });
}
BENCHMARK(BM_DisplayOfWindow);

void BM_EnumerateScreens(benchmark::State& state) {
  // The handle is ignored, since the enumeration covers the whole desktop.
  run(state, [](w::Hwnd) { return static_cast<uint64_t>(pw::screens::enumerate().size()); });
}
BENCHMARK(BM_EnumerateScreens);

}  // namespace
BENCHMARK_MAIN();
