// A running application's update latency: the qel-runner process on a
// small application, headless, whose timer writes a signal 55 times (80 ms
// apart) that a bound text and a reactive style read. Each write logs its
// wall-clock time; each frame file's arrival in the frames folder is taken
// on the wall clock too (inotify, the file renamed into place). A write's
// latency is the time from the write to the first frame file after it.
//
// Reported per run (the first 5 writes are left out as warm-up; median of
// the next 50):
//   - the manual time: the median latency;
//   - p90_ms, max_ms: the 90th percentile and the largest;
//   - frames_per_write: frame files per write (1 when every write makes
//     one frame and nothing else does).
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWarmUpWrites = 5;
constexpr size_t kMeasuredWrites = 50;

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Run {
  std::vector<double> latencies;  // ms, one a measured write
  double frames_per_write = 0;
  bool ok = false;
};

Run run_once(const fs::path& scratch) {
  const fs::path frames = scratch / "frames";
  const fs::path output = scratch / "output.txt";
  fs::remove_all(frames);
  fs::create_directories(frames);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_MOVED_TO);

  Run run;
  const pid_t pid = bench::spawn_runner({"QEL_APP_DIR=" QEL_SIGNAL_APP_DIR, "QEL_OS_BACKEND=headless",
                                         "QEL_OS_FRAMES_DIR=" + frames.string(),
                                         "QEL_REGISTRY_FILE=" + (scratch / "registry.json").string(),
                                         "LOCALAPPDATA=" + (scratch / "local").string(),
                                         "APPDATA=" + (scratch / "roaming").string()},
                                        output.string());
  if (pid < 0) {
    close(watch);
    return run;
  }
  // The frames' arrival times, until the last write's frame has had time
  // to come (the timer runs 55 × 80 ms).
  std::vector<double> arrivals;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(55 * 80 + 1500);
  alignas(inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, 5) <= 0) continue;
    ssize_t n = 0;
    while ((n = read(watch, buffer, sizeof buffer)) > 0) {
      const double at = wall_ms();
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len > 0 && std::string_view(event->name).starts_with("window-1-")) arrivals.push_back(at);
        p += sizeof(inotify_event) + event->len;
      }
    }
  }
  close(watch);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);

  std::ifstream in(output);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  static const std::regex line(R"(write (\d+) ([0-9.]+))");
  std::vector<double> writes;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    writes.push_back(std::stod((*it)[2]));
  }
  if (writes.size() < kWarmUpWrites + kMeasuredWrites) return run;
  for (size_t i = kWarmUpWrites; i < kWarmUpWrites + kMeasuredWrites; ++i) {
    const auto next = std::upper_bound(arrivals.begin(), arrivals.end(), writes[i]);
    if (next == arrivals.end()) return run;
    run.latencies.push_back(*next - writes[i]);
  }
  run.frames_per_write = static_cast<double>(arrivals.size()) / static_cast<double>(writes.size());
  run.ok = true;
  return run;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[i];
}

void BM_SignalWriteToFrameFile(benchmark::State& state) {
  const fs::path scratch = fs::temp_directory_path() / ("qel-bench-signal-" + std::to_string(getpid()));
  Run run;
  for (auto _ : state) {
    run = run_once(scratch);
    if (!run.ok) {
      state.SkipWithError("the runner did not write a frame after each of the first 55 writes");
      break;
    }
    state.SetIterationTime(percentile(run.latencies, 0.5) / 1000.0);
  }
  fs::remove_all(scratch);
  if (!run.ok) return;
  state.counters["p90_ms"] = percentile(run.latencies, 0.9);
  state.counters["max_ms"] = percentile(run.latencies, 1.0);
  state.counters["frames_per_write"] = run.frames_per_write;
}
BENCHMARK(BM_SignalWriteToFrameFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
