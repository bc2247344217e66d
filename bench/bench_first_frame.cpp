// The example application's start: the qel-runner process on examples/hello,
// headless, from spawn to the PNG file of the page's first frame, and the
// process's peak resident set. The close switch ends each run through the
// window's real close once that frame has been written.
//
// Reported per run (median of 5 repetitions):
//   - the manual time: spawn to the page's frame file (closed after writing);
//   - first_png_ms: spawn to the first frame file of any kind;
//   - exit_ms: spawn to the process's end;
//   - peak_rss_mib: the child's maximum resident set (wait4).
//
// BM_HelloFirstFrameShownAtPresent: the same with QEL_OS_FRAMES_AT_PRESENT=1,
// where the headless display shows each frame at its present instead of
// at the next blank.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

struct Run : bench::FrameRun {
  bool ok = false;
};

Run run_once(const fs::path& frames, bool at_present) {
  Run run;
  std::vector<std::string> env{"QEL_APP_DIR=" QEL_HELLO_APP_DIR, "QEL_OS_BACKEND=headless", "QEL_CLOSE_AFTER_FRAMES=1",
                               "QEL_REGISTRY_FILE=" + (frames.parent_path() / "bench-registry.json").string()};
  if (at_present) env.push_back("QEL_OS_FRAMES_AT_PRESENT=1");
  static_cast<bench::FrameRun&>(run) = bench::time_runner_frames(frames, std::move(env));
  run.ok = run.exited_zero && run.page_png_ms >= 0;
  return run;
}

void time_first_frame(benchmark::State& state, bool at_present) {
  const fs::path frames = fs::temp_directory_path() / ("qel-bench-frames-" + std::to_string(getpid()));
  Run run;
  for (auto _ : state) {
    run = run_once(frames, at_present);
    if (!run.ok) {
      state.SkipWithError("the runner did not write the page's frame and exit with 0");
      break;
    }
    state.SetIterationTime(run.page_png_ms / 1000.0);
  }
  fs::remove_all(frames);
  state.counters["first_png_ms"] = run.first_png_ms;
  state.counters["exit_ms"] = run.exit_ms;
  state.counters["peak_rss_mib"] = run.peak_rss_mib;
}

void BM_HelloFirstFrame(benchmark::State& state) { time_first_frame(state, false); }
BENCHMARK(BM_HelloFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_HelloFirstFrameShownAtPresent(benchmark::State& state) { time_first_frame(state, true); }
BENCHMARK(BM_HelloFirstFrameShownAtPresent)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
