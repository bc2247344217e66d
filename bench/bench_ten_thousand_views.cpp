// A whole application of 10,000 elements (bench/apps/ten_thousand: one
// component making 10,000 styled views in a wrapping flex row, 1200 × 800).
//
// BM_TenThousandViewsThroughTheRunner: the qel-runner process on the
// application, headless, from spawn to the PNG file of the page's frame
// (inotify on the frames folder; the close switch ends the run once that
// frame is written). Reported per run (median of 5 repetitions):
//   - the manual time: spawn to the page's frame file;
//   - build_ms: the script's loop that makes the 10,000 elements, as the
//     application logs it ("build <ms>");
//   - first_png_ms: spawn to the first frame file (the empty paint);
//   - exit_ms: spawn to the process's end;
//   - peak_rss_mib: the child's maximum resident set (wait4).
// The ...ShownAtPresent forms run with QEL_OS_FRAMES_AT_PRESENT=1: the
// headless display shows each frame at its present rather than at the next
// blank, so the figure is the runner's own work, not the blanks' pacing.
//
// BM_TenThousandViewsEngineStart: the engine's share of the same start, on
// the bench thread: the compiled bundle evaluated (which runs the build
// loop), then start-up's commit: the op batch applying the script's node
// commands to the tree and the watch step (component pass, style, layout,
// the view updates). The engine's own timing (its "qel::perf" lines and
// its frame record) gives the split:
//   - the manual time: engine::start, bring-up to the first batch handed
//     to the sink;
//   - eval_ms: the bundle's evaluation; build_ms the loop inside it;
//   - apply_ms: the op batch (the commit less the watch step and the
//     commit's script work);
//   - watch_ms: the watch step;
//   - ops, items: node commands applied, view updates handed over;
//   - engine_bytes_per_element: the heap the started engine holds (malloc's
//     bytes in use, small and mapped blocks, the script heap's included), less what it held
//     before, over the 10,000 elements;
//   - script_heap_bytes_per_element: the script heap's own count (its
//     account's bytes in use, page-sized blocks included) over the elements.
// What the runner's time adds to this is the process start (libraries,
// fonts, the window) and the UI thread's side: mounting the view updates,
// drawing, composing and encoding the PNG.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/ambient/ambient.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/context/runtime.h"
#include "qel_js/host/host.h"
#include "qel_engine/perf.h"
#include "spawn_runner.h"
#include "testing/capturing_logger.h"

namespace {

namespace fs = std::filesystem;

// The first number after `prefix` in `text`, or -1.
double number_after(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + prefix.size(), nullptr);
}

struct Run : bench::FrameRun {
  double build_ms = -1;
  bool ok = false;
};

Run run_once(const fs::path& scratch, const char* app_dir, bool at_present) {
  const fs::path output = scratch / "output.txt";
  Run run;
  std::vector<std::string> env{std::string("QEL_APP_DIR=") + app_dir, "QEL_OS_BACKEND=headless",
                               "QEL_CLOSE_AFTER_FRAMES=1", "QEL_REGISTRY_FILE=" + (scratch / "registry.json").string(),
                               "LOCALAPPDATA=" + (scratch / "local").string(),
                               "APPDATA=" + (scratch / "roaming").string()};
  if (at_present) env.push_back("QEL_OS_FRAMES_AT_PRESENT=1");
  static_cast<bench::FrameRun&>(run) =
      bench::time_runner_frames(scratch / "frames", std::move(env), output.string(), 20'000);
  std::ifstream log(output);
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  run.build_ms = number_after(text, "build ");
  run.ok = run.exited_zero && run.page_png_ms >= 0 && run.build_ms >= 0;
  return run;
}

void through_the_runner(benchmark::State& state, const char* app_dir, bool at_present) {
  const fs::path scratch = fs::temp_directory_path() / ("qel-bench-ten-thousand-" + std::to_string(getpid()));
  Run run;
  for (auto _ : state) {
    run = run_once(scratch, app_dir, at_present);
    if (!run.ok) {
      state.SkipWithError("the runner did not write the page's frame, log its build time and exit with 0");
      break;
    }
    state.SetIterationTime(run.page_png_ms / 1000.0);
  }
  fs::remove_all(scratch);
  state.counters["build_ms"] = run.build_ms;
  state.counters["first_png_ms"] = run.first_png_ms;
  state.counters["exit_ms"] = run.exit_ms;
  state.counters["peak_rss_mib"] = run.peak_rss_mib;
}
void BM_TenThousandViewsThroughTheRunner(benchmark::State& state) {
  through_the_runner(state, QEL_TEN_THOUSAND_APP_DIR, false);
}
void BM_HundredThousandViewsThroughTheRunner(benchmark::State& state) {
  through_the_runner(state, QEL_HUNDRED_THOUSAND_APP_DIR, false);
}
void BM_TenThousandViewsShownAtPresent(benchmark::State& state) {
  through_the_runner(state, QEL_TEN_THOUSAND_APP_DIR, true);
}
void BM_HundredThousandViewsShownAtPresent(benchmark::State& state) {
  through_the_runner(state, QEL_HUNDRED_THOUSAND_APP_DIR, true);
}
BENCHMARK(BM_TenThousandViewsThroughTheRunner)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredThousandViewsThroughTheRunner)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandViewsShownAtPresent)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredThousandViewsShownAtPresent)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The bundle the build compiled for the runner's application.
std::vector<uint8_t> compiled_bundle(const char* app_dir) {
  std::ifstream in(std::string(app_dir) + "/bundle.qelc", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// malloc's bytes in use: small blocks and mapped ones.
size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class CountingSink final : public qel_engine::engine::SurfaceSink {
 public:
  void show_error(const qel_engine::error::ScriptError&) override { ++errors; }
  void submit_view_ops(std::vector<qel_engine::engine::ViewUpdate> updates) override {
    ++batches;
    items = updates.size();
  }
  uint64_t batches = 0, items = 0, errors = 0;
};

void engine_start(benchmark::State& state, const char* app_dir, double elements) {
  namespace engine = qel_engine::engine;
  using Ms = std::chrono::duration<double, std::milli>;
  const std::vector<uint8_t> bundle = compiled_bundle(app_dir);
  if (bundle.empty()) {
    state.SkipWithError("no compiled bundle of the application");
    return;
  }
  double heap_bytes = 0, script_bytes = 0, eval_ms = 0, build_ms = 0, commit_ms = 0, watch_ms = 0, script_ms = 0, ops = 0, items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qel_testing::CapturingLogger logger;
    engine::EngineSetup setup;
    setup.kind = engine::AppKind::CompiledBundle;
    setup.bundle = bundle;
    setup.perf_log = true;
    auto sink = std::make_shared<CountingSink>();
    auto [tx, rx] = qel_util::channel<engine::EngineEvent>();
    // What the UI thread sends before the engine starts: the window's
    // environment (its 1200 × 800 size), and a frame statistics record so
    // that the commit times its watch step.
    qel_core::ambient::AmbientEnvironment environment;
    environment.window_size = {1200, 800};
    (void)tx.send(qel_core::messages::EnvironmentProvider{
        std::make_shared<const qel_core::ambient::AmbientEnvironment>(environment)});
    (void)tx.send(qel_core::messages::PerfRecorderSwitch{std::make_shared<qel_engine::perf::PerfStats>()});
    engine::EngineStart record{std::move(setup), sink, std::move(tx), std::move(rx)};
    const size_t heap_before = heap_in_use();
    state.ResumeTiming();
    std::unique_ptr<engine::EngineState> started = engine::start(record);
    state.PauseTiming();
    heap_bytes = static_cast<double>(heap_in_use()) - static_cast<double>(heap_before);
    if (started && started->host) {
      if (const auto& vm = *started->host->vm.borrow()) script_bytes = static_cast<double>(vm->account.in_use);
    }
    if (!started || sink->batches != 1 || sink->errors != 0) {
      state.SkipWithError("the engine did not start the application and send one batch");
      break;
    }
    eval_ms = Ms(started->eval_time).count();
    watch_ms = Ms(started->frame_record.layout).count();
    ops = started->frame_record.ops;
    items = static_cast<double>(sink->items);
    for (const std::string& line : logger.lines) {
      if (line.find("INFO js: build ") == 0) build_ms = number_after(line, "build ");
      if (line.find("qel::perf: commit: ") != std::string::npos) {
        commit_ms = number_after(line, "ops, ") / 1000.0;
        script_ms = number_after(line, "(list js ") / 1000.0;
      }
    }
    engine::drop_engine_state(std::move(started), record.receiver);
    state.ResumeTiming();
  }
  state.counters["eval_ms"] = eval_ms;
  state.counters["build_ms"] = build_ms;
  state.counters["apply_ms"] = commit_ms - watch_ms - script_ms;
  state.counters["watch_ms"] = watch_ms;
  state.counters["ops"] = ops;
  state.counters["items"] = items;
  state.counters["engine_bytes_per_element"] = heap_bytes / elements;
  state.counters["script_heap_bytes_per_element"] = script_bytes / elements;
}
void BM_TenThousandViewsEngineStart(benchmark::State& state) {
  engine_start(state, QEL_TEN_THOUSAND_APP_DIR, 10'000);
}
void BM_HundredThousandViewsEngineStart(benchmark::State& state) {
  engine_start(state, QEL_HUNDRED_THOUSAND_APP_DIR, 100'000);
}
BENCHMARK(BM_TenThousandViewsEngineStart)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_HundredThousandViewsEngineStart)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
