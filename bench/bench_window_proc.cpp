// An app window's procedure on messages no stage handles: the entry's
// thread and class checks, the record and surface lookups, every stage's
// tests and the default procedure. Each iteration is 10,000 messages, a
// mix of numbers below WM_APP and private ones that no table lists, given
// straight to the class procedure (`WindowProc`) and sent through the
// window system (`SendMessage`, which adds the send's own cost).
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace {

namespace w = os::window;
namespace pw = qel_platform_windows;

constexpr int kMessages = 10'000;
// WM_USER + 1, WM_NULL, WM_GETTEXTLENGTH's neighbour 0x0F0 and WM_APP +
// 0x100: none is answered by the app window's stages.
constexpr std::array<uint32_t, 4> kUnhandled{0x0401, 0x0000, 0x00F0, 0x8100};

struct OneWindow {
  pw::surface::SurfaceRef surface;
  w::Hwnd hwnd;
  OneWindow() {
    pw::window::reset_ui_thread_for_testing();
    w::testing::reset_for_testing();
    surface = pw::surface::make_surface();
    hwnd = pw::app_window::create_main_window(surface, {.title = u"bench"}).value();
  }
  ~OneWindow() {
    (void)w::destroy_window(hwnd);
    surface.reset();
    w::testing::reset_for_testing();
  }
};

template <class Call>
void run(benchmark::State& state, Call call) {
  OneWindow window;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      benchmark::DoNotOptimize(call(window.hwnd, kUnhandled[i & 3]));
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["ns_per_message"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WindowProc(benchmark::State& state) {
  run(state, [](w::Hwnd hwnd, uint32_t message) { return pw::app_window::window_proc(hwnd, message, 0, 0); });
}
BENCHMARK(BM_WindowProc)->Unit(benchmark::kMicrosecond);

void BM_SendMessage(benchmark::State& state) {
  run(state, [](w::Hwnd hwnd, uint32_t message) { return w::send_message(hwnd, message, 0, 0); });
}
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
