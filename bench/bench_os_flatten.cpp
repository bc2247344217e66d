// The compositor's flatten of a composed window: a 1920 x 1080 window whose
// committed tree holds ten 400 x 300 visuals of translucent composition
// chains, laid out in two overlapping rows of five. Per frame one of them
// changes (a present, or a move and a commit) and one blank composes the
// window; for comparison, a change of the window's layered alpha composes
// it whole. Blanks are stepped by hand (the manual compositor), so each
// iteration is exactly one change and one blank on this thread.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench_compositor.h"
#include "os/draw/device_context.h"
#include "os/gfx/composition.h"
#include "os/gfx/swap_chain.h"
#include "os/window/appearance.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kVisualWidth = 400, kVisualHeight = 300;
constexpr int kVisuals = 10;

void blank() { bench::ManualCompositor::blank(); }

struct ComposedWindow {
  bench::ManualCompositor compositor;
  os::Ref<os::gfx::Device> device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  os::Ref<os::gfx::comp::CompositionDevice> composition = *os::gfx::comp::create_device(device.get());
  os::Hwnd hwnd;
  os::Ref<os::gfx::comp::Target> target;
  os::Ref<os::gfx::comp::Visual> root;
  std::array<os::Ref<os::gfx::SwapChain>, kVisuals> chains;
  std::array<os::Ref<os::gfx::comp::Visual>, kVisuals> visuals;

  ComposedWindow() {
    hwnd = *os::window::create_window({os::window::WS_EX_NOREDIRECTIONBITMAP | os::window::WS_EX_LAYERED,
                                       bench::kCompositorBenchClass, u"bench", os::window::WS_POPUP, 0, 0, kWidth,
                                       kHeight});
    os::window::show_window(hwnd, os::window::SW_SHOWNA);
    target = *composition->create_target_for_window(hwnd, false);
    root = *composition->create_visual();
    (void)target->set_root(root.get());
    auto context = *os::draw::create_device_context(device);
    for (int i = 0; i < kVisuals; ++i) {
      chains[i] = *os::gfx::create_swap_chain_for_composition(
          *device, {kVisualWidth, kVisualHeight, 2, os::gfx::DXGI_SCALING_STRETCH, os::gfx::DXGI_ALPHA_MODE_PREMULTIPLIED});
      // The two buffers hold different translucent pictures, so every
      // present changes every pixel of its visual.
      auto bitmap = *context->create_bitmap_from_swap_chain(*chains[i], 0, {os::draw::AlphaMode::premultiplied});
      context->set_target(bitmap.get());
      for (float shade : {0.2f, 0.8f}) {
        context->begin_draw();
        context->clear(os::draw::ColorF{shade, 0.1f * static_cast<float>(i), 1 - shade, 0.8f});
        (void)context->end_draw();
        (void)chains[i]->present(1, 0);
        blank();
      }
      context->set_target(nullptr);
      visuals[i] = *composition->create_visual();
      (void)visuals[i]->set_content(chains[i].get());
      (void)visuals[i]->set_offset(static_cast<float>(40 + (i % 5) * 360), static_cast<float>(100 + (i / 5) * 260));
      (void)root->add_visual(*visuals[i], false, nullptr);
    }
    (void)composition->commit();
    blank();
  }
};

// One visual's chain presents a whole new frame: the blank composes that
// visual's 400 x 300 pixels, with the neighbours that overlap it.
void BM_FlattenOneOfTenVisualsPresented(benchmark::State& state) {
  ComposedWindow w;
  int next = 0;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    (void)w.chains[next]->present(1, 0);
    blank();
    next = (next + 1) % kVisuals;
  }
  bench::report_frame_allocations(state, before);
}
BENCHMARK(BM_FlattenOneOfTenVisualsPresented)->Unit(benchmark::kMicrosecond);

// One visual moves by 8 pixels and the tree is committed: the blank
// composes where it was and where it is.
void BM_FlattenOneOfTenVisualsMoved(benchmark::State& state) {
  ComposedWindow w;
  int next = 0;
  int64_t frame = 0;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    const float shift = (frame / kVisuals) % 2 == 0 ? 8.0f : 0.0f;
    (void)w.visuals[next]->set_offset(static_cast<float>(40 + (next % 5) * 360) + shift,
                                      static_cast<float>(100 + (next / 5) * 260));
    (void)w.composition->commit();
    blank();
    next = (next + 1) % kVisuals;
    ++frame;
  }
  bench::report_frame_allocations(state, before);
}
BENCHMARK(BM_FlattenOneOfTenVisualsMoved)->Unit(benchmark::kMicrosecond);

// The window's layered alpha changes: the blank composes the whole window,
// all ten visuals.
void BM_FlattenTenVisualsWhole(benchmark::State& state) {
  ComposedWindow w;
  bool odd = false;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    (void)os::window::set_layered_window_attributes(w.hwnd, 0, odd ? 254 : 255, os::window::LWA_ALPHA);
    blank();
    odd = !odd;
  }
  bench::report_frame_allocations(state, before);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_FlattenTenVisualsWhole)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
