// The CPU drawing paths of os/draw that cost per pixel: a Gaussian blur of
// sigma 8 over 512 x 512, a colour matrix over 1920 x 1080, a blend of two
// 1024 x 1024 images, and a 1920 x 1080 gradient fill. Each iteration is a
// whole drawing (begin_draw, the effect's output or the fill, end_draw) as
// callers make it, so the figures include rendering the inputs and putting
// the result onto the target.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "testing/allocation_counter.h"

namespace {

using namespace os::draw;

struct Context {
  os::Ref<os::gfx::Device> device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  os::Ref<DeviceContext> context = *create_device_context(device);

  // A picture with detail everywhere, so no pixel is a trivial case.
  os::Ref<Bitmap> picture(uint32_t w, uint32_t h, uint8_t alpha) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
        p[0] = static_cast<uint8_t>((x * 7 + y) * alpha / 255 % (alpha + 1));
        p[1] = static_cast<uint8_t>((x ^ y) * alpha / 255 % (alpha + 1));
        p[2] = static_cast<uint8_t>((y * 3) * alpha / 255 % (alpha + 1));
        p[3] = alpha;
      }
    }
    return *context->create_bitmap({w, h}, px, w * 4, {});
  }

  template <class F>
  void frame(Bitmap& target, F&& body) {
    context->set_target(&target);
    context->begin_draw();
    context->clear(std::nullopt);
    body(*context);
    benchmark::DoNotOptimize(context->end_draw());
  }
};

void report(benchmark::State& state, long before, int64_t pixels) {
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(qel_testing::thread_allocations() - before) / static_cast<double>(state.iterations()));
  state.counters["ns/pixel"] = benchmark::Counter(
      static_cast<double>(pixels) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The blur of a 512 x 512 picture with soft borders, drawn whole (its
// output grows by 3 sigma each side).
void BM_BlurSigma8Of512(benchmark::State& state) {
  Context c;
  auto picture = c.picture(512, 512, 255);
  auto blur = *c.context->create_effect(EffectKind::gaussian_blur);
  blur->set_input(0, picture.get());
  (void)blur->set_value(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 8.0f);
  auto output = blur->output();
  auto target = *c.context->create_bitmap({560, 560}, {}, 0, {});
  const PointF at{24, 24};
  c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output, &at); });
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output, &at); });
  report(state, before, 512 * 512);
}
BENCHMARK(BM_BlurSigma8Of512)->Unit(benchmark::kMillisecond);

// A tint (every pixel the tint's colour, its alpha kept) over a
// half-transparent 1920 x 1080 picture.
void BM_ColorMatrixOf1920x1080(benchmark::State& state) {
  Context c;
  auto picture = c.picture(1920, 1080, 128);
  auto matrix = *c.context->create_effect(EffectKind::color_matrix);
  matrix->set_input(0, picture.get());
  (void)matrix->set_value(D2D1_COLORMATRIX_PROP_COLOR_MATRIX,
                          ColorMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 0.2f, 0.4f, 0.6f, 0});
  auto output = matrix->output();
  auto target = *c.context->create_bitmap({1920, 1080}, {}, 0, {});
  c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output); });
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output); });
  report(state, before, 1920 * 1080);
}
BENCHMARK(BM_ColorMatrixOf1920x1080)->Unit(benchmark::kMillisecond);

// A blend of two 1024 x 1024 pictures (the source half transparent):
// multiply (separable) and hue (non-separable).
void BM_BlendOf1024(benchmark::State& state) {
  Context c;
  auto dest = c.picture(1024, 1024, 255);
  auto src = c.picture(1024, 1024, 128);
  auto blend = *c.context->create_effect(EffectKind::blend);
  blend->set_input(0, dest.get());
  blend->set_input(1, src.get());
  (void)blend->set_value(D2D1_BLEND_PROP_MODE, static_cast<uint32_t>(state.range(0)));
  auto output = blend->output();
  auto target = *c.context->create_bitmap({1024, 1024}, {}, 0, {});
  c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output); });
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) c.frame(*target, [&](DeviceContext& dc) { dc.draw_image(*output); });
  report(state, before, 1024 * 1024);
}
BENCHMARK(BM_BlendOf1024)
    ->Arg(static_cast<int>(BlendMode::multiply))
    ->Arg(static_cast<int>(BlendMode::hue))
    ->Unit(benchmark::kMillisecond);

// A 1920 x 1080 rectangle filled with a diagonal gradient of three stops,
// one of them transparent (so it is drawn with the extra stops that give
// premultiplied interpolation).
void BM_GradientFillOf1920x1080(benchmark::State& state) {
  Context c;
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 0, 0}}, {1, {0, 0, 1, 0.5f}}};
  auto collection = *c.context->create_gradient_stop_collection(stops, Gamma::gamma_2_2, ExtendMode::mirror);
  auto brush = *c.context->create_linear_gradient_brush({{0, 0}, {960, 540}}, *collection);
  auto target = *c.context->create_bitmap({1920, 1080}, {}, 0, {});
  c.frame(*target, [&](DeviceContext& dc) { dc.fill_rectangle({0, 0, 1920, 1080}, *brush); });
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) c.frame(*target, [&](DeviceContext& dc) { dc.fill_rectangle({0, 0, 1920, 1080}, *brush); });
  report(state, before, 1920 * 1080);
}
BENCHMARK(BM_GradientFillOf1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
