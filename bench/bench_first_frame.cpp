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
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double first_png_ms = -1, page_png_ms = -1, exit_ms = -1, peak_rss_mib = 0;
  bool ok = false;
};

Run run_once(const fs::path& frames) {
  fs::remove_all(frames);
  fs::create_directories(frames);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_MOVED_TO);  // a frame file is renamed into place

  Run run;
  const auto start = Clock::now();
  const pid_t pid = bench::spawn_runner({"QEL_APP_DIR=" QEL_HELLO_APP_DIR, "QEL_OS_BACKEND=headless",
                                         "QEL_OS_FRAMES_DIR=" + frames.string(), "QEL_CLOSE_AFTER_FRAMES=1",
                                         "QEL_REGISTRY_FILE=" + (frames.parent_path() / "bench-registry.json").string()});
  if (pid < 0) {
    close(watch);
    return run;
  }
  auto ms_since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  // The last file closed before the exit is the page's frame: the switch
  // closes the window once that frame is written.
  int status = 0;
  rusage usage{};
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 1) > 0) {
      while (read(watch, buffer, sizeof buffer) > 0) {
        const double at = ms_since_start();
        if (run.first_png_ms < 0) run.first_png_ms = at;
        run.page_png_ms = at;
      }
    }
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (ms_since_start() > 10'000) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
  }
  run.exit_ms = ms_since_start();
  while (read(watch, buffer, sizeof buffer) > 0) {
    if (run.first_png_ms < 0) run.first_png_ms = run.exit_ms;
    run.page_png_ms = run.exit_ms;
  }
  close(watch);
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.page_png_ms >= 0;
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
