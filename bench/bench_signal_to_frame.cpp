// A running application's update latency: the qel-runner process on an
// application, headless, whose timer writes a signal again and again and
// logs each write's wall-clock time; each frame file's arrival in the
// frames folder is taken on the wall clock too (inotify, the file renamed
// into place). A write's latency is the time from the write to the first
// frame file after it.
//
// BM_SignalWriteToFrameFile: a small application (bench/apps/
// signal_to_frame) whose timer writes a signal 55 times, 80 ms apart, that a
// bound text and a reactive style read; the first 5 writes are warm-up, the
// next 50 measured.
// BM_LeafWriteOnTenThousandViewsToFrameFile: the 10,000-element page with
// one reactive leaf (bench/apps/leaf_writes), whose colour changes 25
// times, 100 ms apart, once the page is up; the first 5 writes are warm-up,
// the next 20 measured.
// BM_LeafWriteOnHundredThousandViewsToFrameFile: the same on the page of
// 100,000 elements (the leaf is still cell 5050, in the window; the 90,000
// cells past the window's end are laid out but never drawn), the writes' times logged as
// before; the runner's own "qel::perf" lines give the engine's share of
// each write (the commit, the turn), reported beside the latency.
//
// Reported per run:
//   - the manual time: the median latency;
//   - p90_ms, max_ms, least_ms: the 90th percentile, the largest and the
//     least (the write that waited least for its frame's turn: at most
//     the engine's turn, the UI thread's frame and the PNG file);
//   - frames_per_write: frame files per write (1 when every write makes
//     one frame and nothing else does);
//   - commit_ms, turn_ms: the medians of the engine's commit and whole
//     turn after each measured write.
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

#include "percentile.h"
#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

// An application the benchmark runs, and its timer: how many writes it
// makes, how far apart, how long after the start the last one comes.
struct WritingApp {
  const char* dir;
  size_t warm_up_writes, measured_writes;
  int last_write_ms;
};

constexpr WritingApp kSmallApp{QEL_SIGNAL_APP_DIR, 5, 50, 55 * 80};
constexpr WritingApp kTenThousandViews{QEL_LEAF_WRITES_APP_DIR, 5, 20, 300 + 24 * 100};
constexpr WritingApp kHundredThousandViews{QEL_LEAF_WRITES_HUNDRED_THOUSAND_APP_DIR, 5, 20, 300 + 24 * 100};

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Run {
  std::vector<double> latencies;  // ms, one a measured write
  // The engine's commit and whole turn for each measured write, in ms, as
  // its "qel::perf" lines after the write's own line give them.
  std::vector<double> commits, turns;
  double frames_per_write = 0;
  bool ok = false;
};

Run run_once(const fs::path& scratch, const WritingApp& app) {
  const fs::path frames = scratch / "frames";
  const fs::path output = scratch / "output.txt";
  fs::remove_all(frames);
  fs::create_directories(frames);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_MOVED_TO);

  Run run;
  const pid_t pid = bench::spawn_runner({"QEL_APP_DIR=" + std::string(app.dir), "QEL_OS_BACKEND=headless",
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
  // to come.
  std::vector<double> arrivals;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(app.last_write_ms + 1500);
  bench::watch_frame_files(watch, end, wall_ms, [&](std::string_view, double at) { arrivals.push_back(at); });
  close(watch);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);

  std::ifstream in(output);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  static const std::regex line(R"(write (\d+) ([0-9.]+)|commit: \d+ ops, (\d+)µs|turn: (\d+)µs)");
  std::vector<double> writes;
  // The first commit and turn line after each write's, in µs (-1: none).
  std::vector<double> commits, turns;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[2].matched) {
      writes.push_back(std::stod(m[2]));
      commits.push_back(-1);
      turns.push_back(-1);
    } else if (!writes.empty()) {
      std::vector<double>& into = m[3].matched ? commits : turns;
      if (into.back() < 0) into.back() = std::stod(m[3].matched ? m[3] : m[4]);
    }
  }
  if (writes.size() < app.warm_up_writes + app.measured_writes) return run;
  for (size_t i = app.warm_up_writes; i < app.warm_up_writes + app.measured_writes; ++i) {
    const auto next = std::upper_bound(arrivals.begin(), arrivals.end(), writes[i]);
    if (next == arrivals.end()) return run;
    run.latencies.push_back(*next - writes[i]);
    if (commits[i] >= 0) run.commits.push_back(commits[i] / 1000.0);
    if (turns[i] >= 0) run.turns.push_back(turns[i] / 1000.0);
  }
  run.frames_per_write = static_cast<double>(arrivals.size()) / static_cast<double>(writes.size());
  run.ok = true;
  return run;
}

void time_writes(benchmark::State& state, const WritingApp& app) {
  const fs::path scratch = fs::temp_directory_path() / ("qel-bench-signal-" + std::to_string(getpid()));
  Run run;
  for (auto _ : state) {
    run = run_once(scratch, app);
    if (!run.ok) {
      state.SkipWithError("the runner did not write a frame after each measured write");
      break;
    }
    state.SetIterationTime(bench::percentile(run.latencies, 0.5) / 1000.0);
  }
  fs::remove_all(scratch);
  if (!run.ok) return;
  state.counters["p90_ms"] = bench::percentile(run.latencies, 0.9);
  state.counters["max_ms"] = bench::percentile(run.latencies, 1.0);
  state.counters["least_ms"] = *std::min_element(run.latencies.begin(), run.latencies.end());
  state.counters["frames_per_write"] = run.frames_per_write;
  if (!run.commits.empty()) state.counters["commit_ms"] = bench::percentile(run.commits, 0.5);
  if (!run.turns.empty()) state.counters["turn_ms"] = bench::percentile(run.turns, 0.5);
}

void BM_SignalWriteToFrameFile(benchmark::State& state) { time_writes(state, kSmallApp); }
void BM_LeafWriteOnTenThousandViewsToFrameFile(benchmark::State& state) { time_writes(state, kTenThousandViews); }
void BM_LeafWriteOnHundredThousandViewsToFrameFile(benchmark::State& state) {
  time_writes(state, kHundredThousandViews);
}

BENCHMARK(BM_SignalWriteToFrameFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeafWriteOnTenThousandViewsToFrameFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeafWriteOnHundredThousandViewsToFrameFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
