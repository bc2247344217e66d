// The core's measuring callables on DejaVu Sans at 16 px (pinned test
// fonts, one text system): `text_measure::measure` of a plain string (one
// layout) and of one ending in a space (two layouts: the text with a letter
// appended, and the letter), and `metrics` of the plain string (layout and
// lines). Nothing is cached between calls.
#include <benchmark/benchmark.h>

#include "os/text/testing.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_measure/text_measure.h"

namespace {

using namespace qel_platform_windows;

std::shared_ptr<text::TextSystem> make_system() {
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  return text::new_text_system(u"DejaVu Sans");
}

qel_core::text::TextStyle style() {
  qel_core::text::TextStyle s;
  s.size = 16;
  return s;
}

void run_measure(benchmark::State& state, std::string_view text) {
  auto system = make_system();
  const auto s = style();
  for (auto _ : state) benchmark::DoNotOptimize(text_measure::measure(*system, s, text));
}

void BM_MeasurePlain(benchmark::State& state) { run_measure(state, "Save changes"); }
BENCHMARK(BM_MeasurePlain)->Unit(benchmark::kMicrosecond);

void BM_MeasureTrailingSpace(benchmark::State& state) { run_measure(state, "Save changes "); }
BENCHMARK(BM_MeasureTrailingSpace)->Unit(benchmark::kMicrosecond);

void BM_MetricsPlain(benchmark::State& state) {
  auto system = make_system();
  const auto s = style();
  for (auto _ : state) benchmark::DoNotOptimize(text_measure::metrics(*system, s, "Save changes"));
}
BENCHMARK(BM_MetricsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
