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

Run run_once(const fs::path& frames) {
  Run run;
  static_cast<bench::FrameRun&>(run) = bench::time_runner_frames(
      frames, {"QEL_APP_DIR=" QEL_HELLO_APP_DIR, "QEL_OS_BACKEND=headless", "QEL_CLOSE_AFTER_FRAMES=1",
               "QEL_REGISTRY_FILE=" + (frames.parent_path() / "bench-registry.json").string()});
  run.ok = run.exited_zero && run.page_png_ms >= 0;
  return run;
}

void BM_HelloFirstFrame(benchmark::State& state) {
  const fs::path frames = fs::temp_directory_path() / ("qel-bench-frames-" + std::to_string(getpid()));
  Run run;
  for (auto _ : state) {
    run = run_once(frames);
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
BENCHMARK(BM_HelloFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
