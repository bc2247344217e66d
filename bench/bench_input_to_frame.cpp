// What a person feels while using an application: the time from an input
// to the frame that shows it, through the qel-runner process, headless.
//
// BM_WheelStepOnLongListToFrameFile: examples/longlist (10,000 rows of 40
// points in one scroll view), one wheel notch down through the runner's
// wheel switch (`QEL_WHEEL_AFTER_FRAMES=1:...`: a mouse move and a
// `WM_MOUSEWHEEL` through the desktop's mouse input, sent right after the
// first frame with the page reached the screen and its frame file). The
// latency is the time from that frame file's arrival in the frames folder
// (inotify, the file renamed into place) to the arrival of the first frame
// file whose pixels differ from it: the wheel's road through the message
// queue, the window procedure, the scroll view, the cull pass, the frame,
// its blank and its PNG.
//
// BM_TypedCharacterOnTenThousandViewsToFrameFile: bench/apps/typing (the
// 10,000-element page under a single-line field), the field focused by the
// click switch at the first frame, then one "w" typed through the typing
// switch (key down, WM_CHAR, key up through the desktop's keyboard input)
// at the third. The latency is the time from the arrival of the frame file
// before the first one that shows the letter (the frame the switch acted
// on; a caret blink in between would shorten it) to that file's arrival.
//
// BM_ResizeTenThousandViewsToFrameFile: the same 10,000-element page at
// 1200 x 800, its main window sized to 1600 x 900 by the resize switch
// (`QEL_RESIZE_AFTER_FRAMES=1:1600x900`: the window's new size set as the
// end of a person's drag of its edge) right after the first frame with the
// page reached its file. The latency runs from that frame file's arrival
// to the arrival of the first frame file laid out at the new size (1600 x
// 900 with the wrapping row's cells reaching its right edge).
//
// BM_ScrollFrameWorkOnLongList: examples/longlist scrolled by one wheel
// notch every other frame for two seconds, with frame statistics on
// (`QEL_FPS=1`, each tick, drain, draw and present logged at trace level):
// the UI thread's work for each presented frame (its draw and present, and
// the frame ticks and the drains of the engine's updates since the frame
// before), leaving out the page's first five frames. The manual time is the
// median frame; `p99_ms` is the 99th percentile.
//
// Each iteration is one run whose manual time is its latency: the
// reported time is their mean, `p90_ms` their 90th percentile. The latency
// benchmarks run twice: /0 with frames shown at the blanks (the default),
// /1 with QEL_OS_FRAMES_AT_PRESENT=1, where a frame reaches its file at its
// present and the switches act once the frame they count is shown, so the
// figure has no wait for a blank in it.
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
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/codec/codec.h"
#include "percentile.h"
#include "spawn_runner.h"

namespace {

namespace fs = std::filesystem;

struct Arrival {
  std::string name;
  double at_ms = 0;
};

// The frame files of one run, in arrival order, until `run_ms` after the
// start (the example's own timers jump the list at 2 s and later).
std::vector<Arrival> run_and_watch(const fs::path& scratch, std::vector<std::string> env, double run_ms,
                                   bool at_present = false) {
  const fs::path frames = scratch / "frames";
  fs::remove_all(frames);
  fs::create_directories(frames);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, frames.c_str(), IN_MOVED_TO);
  env.push_back("QEL_OS_BACKEND=headless");
  env.push_back("QEL_OS_FRAMES_DIR=" + frames.string());
  if (at_present) env.push_back("QEL_OS_FRAMES_AT_PRESENT=1");
  env.push_back("QEL_REGISTRY_FILE=" + (scratch / "registry.json").string());
  env.push_back("LOCALAPPDATA=" + (scratch / "local").string());
  env.push_back("APPDATA=" + (scratch / "roaming").string());
  std::vector<Arrival> arrivals;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = bench::spawn_runner(env, (scratch / "output.txt").string());
  if (pid < 0) {
    close(watch);
    return arrivals;
  }
  auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
  bench::watch_frame_files(watch, start + std::chrono::microseconds(static_cast<int64_t>(run_ms * 1000)), ms,
                           [&](std::string_view name, double at) { arrivals.push_back({std::string(name), at}); });
  close(watch);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return arrivals;
}

std::optional<os::codec::Frame> read_frame(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto frame = os::codec::decode_raster(bytes);
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

// The longlist's first row: its swatch (#b45309) at the left edge.
bool shows_the_list(const os::codec::Frame& f) {
  if (f.width < 20 || f.height < 20) return false;
  const uint8_t* p = f.pixels.data() + size_t{10} * f.stride + 10 * 4;
  return std::abs(p[0] - 0xb4) < 8 && std::abs(p[1] - 0x53) < 8 && std::abs(p[2] - 0x09) < 8;
}

// From the first frame showing the list to the first frame after it that
// differs from it; none when the run never showed either.
std::optional<double> wheel_latency(const fs::path& scratch, bool at_present) {
  const std::vector<Arrival> arrivals = run_and_watch(
      scratch, {"QEL_APP_DIR=" + std::string(QEL_LONGLIST_APP_DIR), "QEL_WHEEL_AFTER_FRAMES=1:160,200:-120"}, 1800,
      at_present);
  std::optional<os::codec::Frame> page;
  double page_at = 0;
  for (const Arrival& a : arrivals) {
    std::optional<os::codec::Frame> frame = read_frame(scratch / "frames" / a.name);
    if (!frame) continue;
    if (!page) {
      if (shows_the_list(*frame)) page = std::move(frame), page_at = a.at_ms;
      continue;
    }
    if (frame->pixels != page->pixels) return a.at_ms - page_at;
  }
  return std::nullopt;
}

// Dark pixels where the field's first letter goes (the field at 20, 20,
// 300 x 60, its text 40 pixels high, dark on white).
bool shows_the_letter(const os::codec::Frame& f) {
  if (f.width < 80 || f.height < 80) return false;
  int dark = 0;
  for (uint32_t y = 40; y < 60; ++y) {
    for (uint32_t x = 28; x < 52; ++x) {
      const uint8_t* p = f.pixels.data() + size_t{y} * f.stride + x * 4;
      if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
    }
  }
  return dark > 20;
}

std::optional<double> typing_latency(const fs::path& scratch, bool at_present) {
  const std::vector<Arrival> arrivals =
      run_and_watch(scratch,
                    {"QEL_APP_DIR=" + std::string(QEL_TYPING_APP_DIR), "QEL_CLICK_AFTER_FRAMES=1:60,50",
                     "QEL_TYPE_AFTER_FRAMES=3:w"},
                    2500, at_present);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    std::optional<os::codec::Frame> frame = read_frame(scratch / "frames" / arrivals[i].name);
    if (frame && shows_the_letter(*frame)) return arrivals[i].at_ms - arrivals[i - 1].at_ms;
  }
  return std::nullopt;
}

// The page's cells at a point: not the white page behind them.
bool cell_at(const os::codec::Frame& f, uint32_t x, uint32_t y) {
  if (x >= f.width || y >= f.height) return false;
  const uint8_t* p = f.pixels.data() + size_t{y} * f.stride + x * 4;
  return !(p[0] > 240 && p[1] > 240 && p[2] > 240);
}

std::optional<double> resize_latency(const fs::path& scratch, bool at_present) {
  const std::vector<Arrival> arrivals = run_and_watch(
      scratch, {"QEL_APP_DIR=" + std::string(QEL_TYPING_APP_DIR), "QEL_RESIZE_AFTER_FRAMES=1:1600x900"}, 2500,
      at_present);
  std::optional<double> page_at;
  for (const Arrival& a : arrivals) {
    std::optional<os::codec::Frame> frame = read_frame(scratch / "frames" / a.name);
    if (!frame) continue;
    if (!page_at) {
      // The first row's first cell, left of the field.
      if (cell_at(*frame, 5, 105)) page_at = a.at_ms;
      continue;
    }
    // Cells 10 pixels apart: the 160th of a row ends 5 pixels from the
    // right edge of the wider window.
    if (frame->width == 1600 && frame->height == 900 && cell_at(*frame, 1595, 105)) return a.at_ms - *page_at;
  }
  return std::nullopt;
}

// Argument 1: frames shown at their present.
void time_runs(benchmark::State& state, std::optional<double> (*latency_of)(const fs::path&, bool),
               const char* missing) {
  const fs::path scratch = fs::temp_directory_path() / ("qel-bench-input-" + std::to_string(getpid()));
  std::vector<double> latencies;
  for (auto _ : state) {
    const std::optional<double> latency = latency_of(scratch, state.range(0) == 1);
    if (!latency) {
      state.SkipWithError(missing);
      break;
    }
    latencies.push_back(*latency);
    state.SetIterationTime(*latency / 1000.0);
  }
  fs::remove_all(scratch);
  if (latencies.empty()) return;
  state.counters["p90_ms"] = bench::percentile(latencies, 0.9);
}

void BM_WheelStepOnLongListToFrameFile(benchmark::State& state) {
  time_runs(state, wheel_latency, "the run showed no frame moved by the wheel after the list");
}
BENCHMARK(BM_WheelStepOnLongListToFrameFile)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TypedCharacterOnTenThousandViewsToFrameFile(benchmark::State& state) {
  time_runs(state, typing_latency, "the run showed no frame with the typed letter");
}
BENCHMARK(BM_TypedCharacterOnTenThousandViewsToFrameFile)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The UI thread's work for each presented frame of the run, in ms: the
// frame's draw and present and the ticks and drains of the engine's updates
// since the frame before (each logged at trace level with statistics on).
// The page's first five frames are left out.
std::vector<double> scroll_frame_work(const fs::path& scratch) {
  std::string wheel = "1:160,200:-120";
  for (int i = 0; i < 60; ++i) wheel += ";2:160,200:-120";
  run_and_watch(scratch,
                {"QEL_APP_DIR=" + std::string(QEL_LONGLIST_APP_DIR), "QEL_WHEEL_AFTER_FRAMES=" + wheel, "QEL_FPS=1",
                 "QEL_LOG=qel::fps=trace"},
                2600);
  std::ifstream in(scratch / "output.txt");
  std::vector<double> frames;
  double since_last = 0;  // µs of ticks and drains since the last frame
  int skipped = 0;
  constexpr std::string_view kTarget = "qel::fps: ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(kTarget);
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(at + kTarget.size());
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view kind = rest.substr(0, space);
    const std::string numbers(rest.substr(space + 1));
    if (kind == "tick" || kind == "drain") {
      since_last += std::stod(numbers);
    } else if (kind == "frame") {
      // "frame <draw> us drawn <present> us presented"
      const double draw = std::stod(numbers);
      const size_t drawn = numbers.find("drawn ");
      const double present = drawn == std::string::npos ? 0 : std::stod(numbers.substr(drawn + 6));
      const double work = since_last + draw + present;
      since_last = 0;
      if (skipped < 5) {
        ++skipped;
        continue;
      }
      frames.push_back(work / 1000.0);
    }
  }
  return frames;
}

void BM_ScrollFrameWorkOnLongList(benchmark::State& state) {
  const fs::path scratch = fs::temp_directory_path() / ("qel-bench-scroll-" + std::to_string(getpid()));
  std::vector<double> all;
  for (auto _ : state) {
    std::vector<double> ticks = scroll_frame_work(scratch);
    if (ticks.size() < 30) {
      state.SkipWithError("the run logged too few frames while scrolling");
      break;
    }
    state.SetIterationTime(bench::percentile(ticks, 0.5) / 1000.0);
    all.insert(all.end(), ticks.begin(), ticks.end());
  }
  fs::remove_all(scratch);
  if (all.empty()) return;
  state.counters["median_ms"] = bench::percentile(all, 0.5);
  state.counters["p99_ms"] = bench::percentile(all, 0.99);
  state.counters["frames"] = static_cast<double>(all.size());
}
BENCHMARK(BM_ScrollFrameWorkOnLongList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResizeTenThousandViewsToFrameFile(benchmark::State& state) {
  time_runs(state, resize_latency, "the run showed no frame laid out at the new size");
}
BENCHMARK(BM_ResizeTenThousandViewsToFrameFile)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
