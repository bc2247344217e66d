// Font-size fitting: a title with `adjustsFontSizeToFit` in a box one line
// tall whose width moves over 50 widths (100 to 149), one frame a width,
// on the fixed-advance text system (so the figure is the fitting's own
// work, not shaping). Counters: text layouts built for each width (the fit
// tests and the laid-out result) and text measurements.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/prop_value.h"

namespace {

using qel_core::style::StyleInput;
namespace messages = qel_core::messages;

constexpr int kWidths = 50;

void BM_FittedTitleOverWidths(benchmark::State& state) {
  qel_core::frame::testing::CoreFixture f;
  f.style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  f.paragraph(3, 5, "Quarterly revenue summary for the northern region");
  messages::PropValue fit;
  fit.kind = messages::to_byte(messages::PropKind::AdjustsFontSizeToFit);
  fit.payload = true;
  f.apply({messages::SetNativeProp{3, std::move(fit)}});
  f.style(3, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(18)}});
  f.insert(1, 3);
  (void)qel_core::frame::watch_step(f.core);
  const int builds = f.text_system->counts.builds;
  const int measures = f.text_system->counts.measures;
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWidths; ++w) {
      f.style(3, {{"width", StyleInput::num(100 + w)}, {"height", StyleInput::num(18)}});
      benchmark::DoNotOptimize(qel_core::frame::watch_step(f.core));
      ++frames;
    }
  }
  state.counters["builds_per_width"] =
      static_cast<double>(f.text_system->counts.builds - builds) / static_cast<double>(frames);
  state.counters["measures_per_width"] =
      static_cast<double>(f.text_system->counts.measures - measures) / static_cast<double>(frames);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_FittedTitleOverWidths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
