// The compositor's CPU work per frame: the flatten of a 1920 x 1080 window
// at a blank, and a present with 10 dirty rectangles followed by its blank.
// Blanks are stepped by hand (the manual compositor), so each iteration is
// exactly one present and one blank on this thread.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_compositor.h"
#include "os/draw/device_context.h"
#include "os/gfx/swap_chain.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct Window {
  bench::ManualCompositor compositor;
  os::Ref<os::gfx::Device> device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  os::Ref<os::gfx::SwapChain> chain;

  Window() {
    const os::Hwnd hwnd = *os::window::create_window(
        {0, bench::kCompositorBenchClass, u"bench", os::window::WS_POPUP, 0, 0, kWidth, kHeight});
    os::window::show_window(hwnd, os::window::SW_SHOW);
    chain = *os::gfx::create_swap_chain_for_window(*device, hwnd, {kWidth, kHeight});
    // The two buffers hold different pictures, so every flatten changes
    // every pixel it copies.
    auto context = *os::draw::create_device_context(device);
    auto target = *context->create_bitmap_from_swap_chain(*chain, 0, {os::draw::AlphaMode::ignore});
    context->set_target(target.get());
    for (float shade : {0.2f, 0.8f}) {
      context->begin_draw();
      context->clear(os::draw::ColorF{shade, 0.5f, 1 - shade, 1});
      (void)context->end_draw();
      (void)chain->present(1, 0);
      bench::ManualCompositor::blank();
    }
    context->set_target(nullptr);
  }
};

// A full present of a 1920 x 1080 window: the blank flattens every pixel.
void BM_FlattenFullWindow(benchmark::State& state) {
  Window window;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    (void)window.chain->present(1, 0);
    bench::ManualCompositor::blank();
  }
  bench::report_frame_allocations(state, before);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_FlattenFullWindow)->Unit(benchmark::kMicrosecond);

// A present of the same window with 10 dirty rectangles of 160 x 90 spread
// over it: the blank flattens only those.
void BM_PresentWithTenDirtyRects(benchmark::State& state) {
  Window window;
  std::vector<os::gfx::PixelRect> dirty;
  for (int i = 0; i < 10; ++i) {
    const int32_t x = 40 + i * 180, y = 30 + i * 100;
    dirty.push_back({x, y, x + 160, y + 90});
  }
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    (void)window.chain->present1(1, 0, dirty);
    bench::ManualCompositor::blank();
  }
  bench::report_frame_allocations(state, before);
}
BENCHMARK(BM_PresentWithTenDirtyRects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
