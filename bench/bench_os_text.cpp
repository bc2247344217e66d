// The text engine's hot paths on DejaVu Sans: laying out a 2,000-character
// paragraph (shaping and line breaking), breaking it again at another width
// (what measuring at many widths costs), and drawing a frame of 500 text
// runs into a 1920 x 1080 bitmap.
#include <benchmark/benchmark.h>

#include <string>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/text/testing.h"

namespace {

using namespace os::text;
using os::HResult;

// Appends whole copies of the 89-character sentence until the text is long enough, then cuts it to
// exactly `length`, so the last word may be broken off. For 2,000 characters, 23 copies make 2,047
// and the last 47 are dropped. The trailing space in the sentence keeps the words of adjoining
// copies apart.
std::u16string paragraph(size_t length) {
  static constexpr char16_t kWords[] =
      u"the quick brown fox jumps over the lazy dog while a layout breaks lines at opportunities ";
  std::u16string text;
  while (text.size() < length) text += kWords;
  text.resize(length);
  return text;
}

// Fonts are pinned before the format is created, from the test font files under the source
// directory. Callers do this ahead of their timed loops.
os::Ref<TextFormat> dejavu(float size) {
  testing::pin_system_fonts(testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  return *(*Factory::shared())->create_text_format(u"DejaVu Sans", nullptr, FontWeight::normal, FontStyle::normal,
                                                   FontStretch::normal, size, u"en-us");
}

void BM_LayoutParagraph(benchmark::State& state) {
  auto factory = *Factory::shared();
  auto format = dejavu(16);
  const std::u16string text = paragraph(2000);
  for (auto _ : state) {
    // A new layout in each iteration leaves no earlier result to reuse. The width of 400 forces
    // the line breaks, while the huge height sets no practical limit.
    auto layout = *factory->create_text_layout(text, *format, 400, 1e9f);
    benchmark::DoNotOptimize(layout->get_metrics()->height);
  }
}
BENCHMARK(BM_LayoutParagraph)->Unit(benchmark::kMicrosecond);

void BM_RebreakParagraph(benchmark::State& state) {
  auto factory = *Factory::shared();
  auto format = dejavu(16);
  // Made and measured once before the loop, so the first full layout stays out of the timing.
  auto layout = *factory->create_text_layout(paragraph(2000), *format, 400, 1e9f);
  (void)layout->get_metrics();
  float width = 300;
  for (auto _ : state) {
    // Starts at 300, so the iterations use 500, 300, 500 and so on. The width must differ from the
    // last one each time, or there would be nothing to break again.
    width = width == 300 ? 500 : 300;
    (void)layout->set_max_width(width);
    benchmark::DoNotOptimize(layout->get_metrics()->height);
  }
}
BENCHMARK(BM_RebreakParagraph)->Unit(benchmark::kMicrosecond);

// Receives the callbacks of `TextLayout::draw` and passes each glyph run to the context with one
// brush. It holds plain references, so the context and brush must outlive it.
class ToContext : public TextRenderer {
 public:
  ToContext(os::draw::DeviceContext& c, os::draw::Brush& b) : context(c), brush(b) {}
  HResult is_pixel_snapping_disabled(void*, bool* out) override { return *out = false, os::S_OK; }
  HResult get_current_transform(void*, Matrix* out) override { return *out = {}, os::S_OK; }
  HResult get_pixels_per_dip(void*, float* out) override { return *out = 1, os::S_OK; }
  HResult draw_glyph_run(void*, float x, float y, MeasuringMode, const GlyphRun& run, const GlyphRunDescription&,
                         void*) override {
    context.draw_glyph_run({x, y}, as_draw_run(run), brush);
    return os::S_OK;
  }
  HResult draw_underline(void*, float, float, const Underline&, void*) override { return os::S_OK; }
  HResult draw_strikethrough(void*, float, float, const Strikethrough&, void*) override { return os::S_OK; }
  HResult draw_inline_object(void*, float, float, InlineObject&, bool, bool, void*) override { return os::S_OK; }
  os::draw::DeviceContext& context;
  os::draw::Brush& brush;
};

void BM_FrameOf500Runs(benchmark::State& state) {
  auto factory = *Factory::shared();
  auto format = dejavu(14);
  // 500 one-line labels of about 20 characters: one glyph run each.
  std::vector<os::Ref<TextLayout>> labels;
  for (int i = 0; i < 500; ++i) {
    // Lengths run from 20 to 26 characters, short enough for one line at width 400.
    labels.push_back(*factory->create_text_layout(paragraph(20 + i % 7), *format, 400, 100));
  }
  auto device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  auto context = *os::draw::create_device_context(device);
  auto brush = *context->create_solid_color_brush({0, 0, 0, 1});
  auto target = *context->create_bitmap({1920, 1080}, {}, 0, os::draw::BitmapProperties{});
  ToContext renderer(*context, *brush);
  for (auto _ : state) {
    context->set_target(target.get());
    context->begin_draw();
    context->clear(os::draw::ColorF{1, 1, 1, 1});
    // Ten columns 190 apart and 50 rows 21 apart: the last label, 499, starts at (1710, 1029),
    // inside the bitmap.
    for (int i = 0; i < 500; ++i) {
      (void)labels[i]->draw(nullptr, renderer, static_cast<float>((i % 10) * 190), static_cast<float>((i / 10) * 21));
    }
    benchmark::DoNotOptimize(context->end_draw());
  }
  state.counters["runs"] = 500;
}
BENCHMARK(BM_FrameOf500Runs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
