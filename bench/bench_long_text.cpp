// A text of 1,000,000 words (6.4 million characters), where its time and
// memory go:
//   - BM_MillionWordsFirstFrame: the qel-runner process on
//     apps/million_words, headless, from spawn to the PNG file of the first
//     frame (the manual time), with the child's peak resident set
//     (peak_rss_mib);
//   - BM_MillionWordsLayout: the text engine alone on the same text, laid
//     out at 800 px (shaping, break opportunities and lines), with the heap
//     the layout keeps once made (kept_mib, from the C library's counts).
//   - BM_UnbrokenTextFirstFrame: 1,000,000 letters without a break
//     opportunity in a 400 px window (apps/unbroken_text, cut into lines by
//     emergency breaks), and the same letters with a space after every 80
//     (apps/spaced_text), spawn to the first frame's PNG each.
#include <malloc.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "os/text/factory.h"
#include "os/text/testing.h"
#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// One headless run of the application in `app_dir` per iteration, timed
// from spawn to its first frame's PNG, with the child's peak resident set.
void time_first_frames(benchmark::State& state, const std::string& app_dir, const std::string& name) {
  const fs::path frames = fs::temp_directory_path() / ("qel-bench-" + name + "-" + std::to_string(getpid()));
  bench::FrameRun run;
  for (auto _ : state) {
    run = bench::time_runner_frames(
        frames, {"QEL_APP_DIR=" + app_dir, "QEL_OS_BACKEND=headless", "QEL_CLOSE_AFTER_FRAMES=1",
                 "QEL_REGISTRY_FILE=" + (frames.parent_path() / ("bench-" + name + "-registry.json")).string()});
    if (!run.exited_zero || run.page_png_ms < 0) {
      state.SkipWithError("the runner did not write the page's frame and exit with 0");
      break;
    }
    state.SetIterationTime(run.page_png_ms / 1000.0);
  }
  fs::remove_all(frames);
  state.counters["peak_rss_mib"] = run.peak_rss_mib;
}

void BM_MillionWordsFirstFrame(benchmark::State& state) {
  time_first_frames(state, QEL_MILLION_WORDS_APP_DIR, "words");
}
BENCHMARK(BM_MillionWordsFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Argument 0: the spaced letters; 1: the unbroken ones.
void BM_UnbrokenTextFirstFrame(benchmark::State& state) {
  const bool unbroken = state.range(0) == 1;
  time_first_frames(state, unbroken ? QEL_UNBROKEN_TEXT_APP_DIR : QEL_SPACED_TEXT_APP_DIR,
                    unbroken ? "unbroken" : "spaced");
}
BENCHMARK(BM_UnbrokenTextFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::u16string million_words() {
  static constexpr const char16_t* kWords[] = {u"alpha", u"beta", u"gamma", u"delta",
                                               u"epsilon", u"zeta", u"eta", u"theta"};
  std::u16string text;
  for (int i = 0; i < 1'000'000; ++i) {
    if (i) text += u' ';
    text += kWords[i % 8];
  }
  return text;
}

double heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_MillionWordsLayout(benchmark::State& state) {
  using namespace os::text;
  testing::pin_system_fonts(testing::test_font_files(QEL_BENCH_SOURCE_DIR));
  auto factory = *Factory::shared();
  auto format = *factory->create_text_format(u"DejaVu Sans", nullptr, FontWeight::normal, FontStyle::normal,
                                             FontStretch::normal, 14, u"en-us");
  const std::u16string text = million_words();
  double kept = 0;
  for (auto _ : state) {
    const double before = heap_in_use();
    auto layout = *factory->create_text_layout(text, *format, 800, 1e9f);
    benchmark::DoNotOptimize(layout->get_metrics()->height);
    kept = heap_in_use() - before;
  }
  state.counters["kept_mib"] = kept / kMiB;
}
BENCHMARK(BM_MillionWordsLayout)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
