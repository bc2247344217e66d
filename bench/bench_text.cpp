// The platform text code's hot paths on DejaVu Sans: measuring a block
// whose layout is cached and one built anew, line layout of a
// 2,000-character paragraph, min-content of a 1,000-word text, and drawing
// 500 placed runs.
#include <benchmark/benchmark.h>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/testing.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_platform_windows/text/min_content.h"

namespace {

using namespace qel_platform_windows::text;

// Joins `count` words with single spaces and no trailing one. Word i gets its index appended when
// i % 7 is 3, so words(12) has "fox3" and "the10" among plain words; the numbers keep the text
// from being a pure repeat of ten words.
std::string words(size_t count) {
  static const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "layout"};
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += kWords[i % 10];
    if (i % 7 == 3) out += std::to_string(i);
  }
  return out;
}

// The fonts are pinned before the system that looks up DejaVu Sans by name is created.
std::shared_ptr<TextSystem> make_system() {
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  return new_text_system(u"DejaVu Sans");
}

std::shared_ptr<qel_core::text::TextParams> paragraph(std::string text) {
  auto p = std::make_shared<qel_core::text::TextParams>();
  qel_core::text::TextRun run;
  // The length is taken before the move below, which leaves `text` with unspecified content. It
  // counts UTF-16 units, not bytes, so the single run covers the whole text.
  run.end = qel_core::text::utf16_len(text);
  run.style.size = 16;
  p->styled.text = std::move(text);
  p->styled.runs.push_back(run);
  return p;
}

void BM_MeasureCached(benchmark::State& state) {
  auto system = make_system();
  auto block = build_block(*system, paragraph(words(40)), {});
  float width = 200;
  for (auto _ : state) {
    // Flips between two widths, 300 on the first pass and then 200, so no call repeats the width
    // of the call before it while the block stays the same.
    width = width == 200 ? 300 : 200;
    benchmark::DoNotOptimize(measure_text(*system, *block, qel_core::text::kAtWidth, width));
  }
}
BENCHMARK(BM_MeasureCached)->Unit(benchmark::kMicrosecond);

// The block is built within the timed loop, but the system and the parameters are shared, so
// anything the system itself keeps is warm after the first pass.
void BM_MeasureUncached(benchmark::State& state) {
  auto system = make_system();
  auto params = paragraph(words(40));
  for (auto _ : state) {
    auto block = build_block(*system, params, {});
    benchmark::DoNotOptimize(measure_text(*system, *block, qel_core::text::kAtWidth, 200));
  }
}
BENCHMARK(BM_MeasureUncached)->Unit(benchmark::kMicrosecond);

void BM_LineLayoutParagraph(benchmark::State& state) {
  auto system = make_system();
  std::string text = words(400);
  // 400 words come to 2,115 bytes, so this cuts and never pads; the text is ASCII, so bytes and
  // characters agree.
  text.resize(2000);
  auto block = build_block(*system, paragraph(text), {});
  for (auto _ : state) {
    auto size = measure_text(*system, *block, qel_core::text::kAtWidth, 400);
    // Lines are laid out at the width just measured, not at the limit of 400, and both calls are
    // timed.
    benchmark::DoNotOptimize(layout_lines(*system, *block, size.width, false));
  }
}
BENCHMARK(BM_LineLayoutParagraph)->Unit(benchmark::kMicrosecond);

void BM_MinContent1000Words(benchmark::State& state) {
  auto system = make_system();
  auto params = paragraph(words(1000));
  for (auto _ : state) {
    auto block = build_block(*system, params, {});
    benchmark::DoNotOptimize(min_content_width(*system, *block));
  }
}
BENCHMARK(BM_MinContent1000Words)->Unit(benchmark::kMicrosecond);

void BM_MinContent1000WordsCold(benchmark::State& state) {
  auto params = paragraph(words(1000));
  for (auto _ : state) {
    // Font pinning and the creation of the system stay out of the figure, yet each pass starts
    // with a new system, unlike the benchmark above.
    state.PauseTiming();
    auto system = make_system();
    state.ResumeTiming();
    auto block = build_block(*system, params, {});
    benchmark::DoNotOptimize(min_content_width(*system, *block));
  }
}
BENCHMARK(BM_MinContent1000WordsCold)->Unit(benchmark::kMillisecond);

void BM_DrawRuns500(benchmark::State& state) {
  auto system = make_system();
  auto block = build_block(*system, paragraph(words(400)), {});
  // A narrow width breaks the text into many short lines, which yields more runs to draw.
  auto size = measure_text(*system, *block, qel_core::text::kAtWidth, 160);
  auto lines = layout_lines(*system, *block, size.width, false);
  // Whole sets of the laid-out runs are appended from `lines`, not from `runs` itself, whose
  // storage may move as it grows. A set of 60 would reach 540 and then be cut to 500. The layout
  // must hold at least one run for the loop to end.
  std::vector<PlacedRun> runs(lines->runs.begin(), lines->runs.end());
  while (runs.size() < 500) runs.insert(runs.end(), lines->runs.begin(), lines->runs.end());
  runs.resize(500);
  auto device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  auto context = *os::draw::create_device_context(device);
  auto brush = *context->create_solid_color_brush({0, 0, 0, 1});
  auto bitmap = *context->create_bitmap({1920, 1080}, {}, 0, os::draw::BitmapProperties{});
  qel_core::text::TextRun style;
  // An end far beyond the text lets this one default style cover the text range of all 500 runs.
  style.end = 1u << 30;
  for (auto _ : state) {
    context->set_target(bitmap.get());
    context->begin_draw();
    TextTarget target{*context, *brush, 1};
    draw_runs(target, {&style, 1}, runs, 0, 0, false, 0);
    benchmark::DoNotOptimize(context->end_draw());
  }
}
BENCHMARK(BM_DrawRuns500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
