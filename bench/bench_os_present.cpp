// The compositor's CPU work per frame: the flatten of a 1920 x 1080 window
// at a blank, a present with 10 dirty rectangles followed by its blank, and
// the packing of a resized chain's first frame into runs (the 10,000-cell
// page at 1600 x 900: a white page with rows of 8 x 8 cells 10 pixels apart
// in eight colours), and the frame file written from those runs.
// Blanks are stepped by hand (the manual compositor), so each iteration is
// exactly one present and one blank on this thread.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_compositor.h"
#include "os/codec/frame_png.h"
#include "os/draw/bitmap.h"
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

constexpr uint32_t kCellsWidth = 1600, kCellsHeight = 900;

// A fresh buffer holding the cells' frame.
os::Ref<os::draw::PixelBuffer> frame_of_cells() {
  static constexpr uint32_t kColours[8] = {0xFFEF4444u, 0xFFF97316u, 0xFFEAB308u, 0xFF22C55Eu,
                                           0xFF14B8A6u, 0xFF3B82F6u, 0xFF8B5CF6u, 0xFFEC4899u};
  auto buffer = os::make_ref<os::draw::PixelBuffer>(kCellsWidth, kCellsHeight, true);
  const os::draw::PixelView v = buffer->view();
  for (uint32_t y = 0; y < kCellsHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(v.row(y));
    for (uint32_t x = 0; x < kCellsWidth; ++x) {
      const bool cell = x % 10 >= 1 && x % 10 <= 8 && y % 10 >= 1 && y % 10 <= 8;
      row[x] = cell ? kColours[(x / 10) % 8] : 0xFFFFFFFFu;
    }
  }
  return buffer;
}

// A fresh buffer holding the cells' frame is packed in each iteration; its
// memory is handed back as a resized chain hands it to its next buffer.
void BM_PackFrameOfCells(benchmark::State& state) {
  constexpr uint32_t h = kCellsHeight;
  size_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = frame_of_cells();
    os::draw::PackedPixelMemory freed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(buffer->pack(&freed));
    state.PauseTiming();
    runs = buffer->packed_row(h - 1).size();
    freed.release();
    buffer.reset();
    state.ResumeTiming();
  }
  state.counters["last_row_runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_PackFrameOfCells)->Unit(benchmark::kMicrosecond);

// The frame file of the packed cells' frame, written from its runs as the
// compositor writes a resized chain's first frame: the rows that repeat
// the one above are known from the runs and never made.
void BM_FrameFileOfPackedCells(benchmark::State& state) {
  auto buffer = frame_of_cells();
  os::draw::PackedPixelMemory freed;
  (void)buffer->pack(&freed);
  freed.release();
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = os::codec::encode_packed_frame_png(*buffer, os::codec::PixelFormat::bgra_straight);
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FrameFileOfPackedCells)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
