// Typing into a focused text field through the whole UI-thread path: the
// control-character filter, the limit, the service's WM_CHAR, the host's
// notifications and the flush that reports ChangeText, SelectionChange and
// CaretMove (the surface has no engine, so the events are dropped at the
// link). Each iteration types 1,000 characters into an empty field of
// DejaVu Sans at 16 px, so the time in milliseconds is the time of one
// character in microseconds.
//
// Drawing the field's layer into a 400 x 40 target: from its kept picture
// (nothing changed), and after a change of its text (the service renders
// again), through each rendering path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "os/text/testing.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/text_input/field_layer.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"

namespace {

namespace pw = qel_platform_windows;

void type_thousand(benchmark::State& state, bool limited) {
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  for (auto _ : state) {
    state.PauseTiming();
    pw::view::ViewRef view = pw::view::new_view(6, pw::view::ViewKind::Input);
    view->frame = {0, 0, 400, 40};
    pw::text_input::create_field(*view, surface->key);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.size = 16;
    if (limited) props->record.max_length = 5000;
    pw::text_input::set_props(*view, props);
    surface->window_tables.borrow_mut()->focused_field = view;
    view->text_field->active = true;
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      const char typed[2] = {static_cast<char>(i % 7 == 6 ? ' ' : 'a' + i % 26), 0};
      pw::text_input::on_char(*surface, typed);
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(view->text_field->revision);
    surface->window_tables.borrow_mut()->focused_field.reset();
    view.reset();
    state.ResumeTiming();
  }
}

void BM_Type1000IntoAField(benchmark::State& state) { type_thousand(state, false); }
BENCHMARK(BM_Type1000IntoAField)->Unit(benchmark::kMillisecond);

void BM_Type1000IntoALimitedField(benchmark::State& state) { type_thousand(state, true); }
BENCHMARK(BM_Type1000IntoALimitedField)->Unit(benchmark::kMillisecond);

// A focused field holding a line of text, and a target to draw it into.
struct LayerBench {
  explicit LayerBench(bool gdi) {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
    surface = pw::surface::make_surface();
    view = pw::view::new_view(6, pw::view::ViewKind::Input);
    view->frame = {0, 0, 400, 40};
    pw::text_input::create_field(*view, surface->key);
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->text_style.size = 16;
    pw::text_input::set_props(*view, props);
    view->text_field->gdi_draw = gdi;
    pw::text_input::set_value(*view, "The quick brown fox jumps over the lazy dog", 0);
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *os::draw::create_device_context(device);
    factory = *os::draw::create_factory();
    const std::vector<std::uint8_t> pixels(400 * 40 * 4, 0);
    target = *context->create_bitmap({400, 40}, pixels, 400 * 4, {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(target.get());
  }
  void draw() {
    context->begin_draw();
    {
      pw::render::RenderPass pass(*context, *factory, cache, 1);
      view->text_field->layer->draw(pass, 400, 40);
    }
    (void)context->end_draw();
  }
  pw::surface::SurfaceRef surface;
  pw::view::ViewRef view;
  os::Ref<os::gfx::Device> device;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::Factory> factory;
  os::Ref<os::draw::Bitmap> target;
  pw::render::GeometryCache cache;
};

void draw_layer(benchmark::State& state, bool gdi, bool changed) {
  LayerBench b(gdi);
  b.draw();
  int i = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      // A new value each time: the service must render again.
      pw::text_input::set_value(*b.view, (++i % 2) ? "The quick brown fox jumps over the lazy cat"
                                                   : "The quick brown fox jumps over the lazy dog",
                                0);
      state.ResumeTiming();
    }
    b.draw();
  }
}

void BM_DrawLayerCached(benchmark::State& state) { draw_layer(state, false, false); }
BENCHMARK(BM_DrawLayerCached)->Unit(benchmark::kMicrosecond);
void BM_DrawLayerChanged(benchmark::State& state) { draw_layer(state, false, true); }
BENCHMARK(BM_DrawLayerChanged)->Unit(benchmark::kMicrosecond);
void BM_DrawLayerChangedDeviceContext(benchmark::State& state) { draw_layer(state, true, true); }
BENCHMARK(BM_DrawLayerChangedDeviceContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
