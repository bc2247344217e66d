// Scenario tests of whole applications: an application directory runs
// headless through the qel-runner executable, every frame of its main
// window is kept as a PNG file, and a list of steps is checked against the
// frames in order. Each step waits (bounded) for the first frame, from the
// one the previous step matched on, that meets its checks: colours at named
// points, or the whole frame equal to a golden PNG within a per-channel
// tolerance. With `close_after_frames` the run ends through the close
// switch, which logs every view's rectangle at Debug (`boxes()`); otherwise
// the runner is ended once the last step has matched.
//
// Goldens: with QEL_UPDATE_GOLDEN=1 a step's golden is not compared but
// written from the frame its other checks chose.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"

namespace runner::testing_support {

// One colour expected at a point of the frame.
struct PixelAt {
  std::string what;
  uint32_t x = 0, y = 0;
  Rgb colour;
};

struct Step {
  std::string name;
  std::vector<PixelAt> pixels;
  // The frame's width and height in pixels, when they matter.
  std::optional<std::pair<uint32_t, uint32_t>> size;
  // A frame this one must equal, within `tolerance` per channel.
  std::optional<fs::path> golden;
  int tolerance = 8;
  // The longest wait for a matching frame, from the previous step's match.
  std::chrono::milliseconds within{5000};
  // The window whose frames are checked: 1 the first window to show a
  // frame (the main window, unless a further window drew first); 0 any
  // window, for a run whose windows may show their first frames in either
  // order (`size` then tells them apart: the frames of a window of another
  // size are left for later steps).
  uint32_t window = 1;
  // Lines the runner's output must hold, in this order, before a frame
  // meets the step: for what the application logs on its way to the frame
  // when nothing orders the log with the frame (a read that ends after the
  // picture shows).
  std::vector<std::string> logged;
};

// The windows a run may show frames for when a step names none.
inline constexpr uint32_t kScenarioWindows = 4;

// Whether QEL_UPDATE_GOLDEN=1 asks for goldens to be written.
bool updating_goldens();

// An empty text when the frame meets the step's checks; else what differs.
std::string check_frame(const Step& step, const Image& frame);

struct ScenarioOptions {
  EnvChanges env;
  // Ends the run through the close switch after this many frames with the
  // application's views in them, and logs the views' rectangles.
  std::optional<uint64_t> close_after_frames;
  std::chrono::milliseconds run_limit{30000};
};

// Whether `lines` stand in `log` in this order (each found after the one
// before); the failure names the first line missing.
template <class Lines>
std::size_t first_line_out_of_order(const std::string& log, const Lines& lines) {
  std::size_t from = 0, index = 0;
  for (const auto& line : lines) {
    const std::size_t at = log.find(line, from);
    if (at == std::string::npos) return index;
    from = at;
    ++index;
  }
  return index;
}

::testing::AssertionResult lines_in_order(const std::string& log, std::initializer_list<std::string_view> lines);

bool logged_in_order(const std::string& log, const std::vector<std::string>& lines);

// How many times `part` stands in `text`, each found past the one before.
std::size_t occurrences(const std::string& text, std::string_view part);

class Scenario {
 public:
  explicit Scenario(fs::path app_dir, ScenarioOptions options = {})
      : app_dir_(std::move(app_dir)), options_(std::move(options)) {}

  // Starts the runner and checks the steps in order; ends the run.
  ::testing::AssertionResult run(const std::vector<Step>& steps);

  // After `run`: the runner's status, time and output.
  const RunResult& result() const { return result_; }
  // The frame number each step matched on.
  const std::vector<uint64_t>& matched_frames() const { return matched_; }
  fs::path frame(uint64_t n) const { return frame_file(frames_.path(), 1, n); }
  const fs::path& frames_dir() const { return frames_.path(); }
  const fs::path& scratch_dir() const { return scratch_.path(); }
  // The views' rectangles of the frame the close switch ended on.
  std::map<uint32_t, Box> boxes() const { return logged_views(result_.output); }

 private:
  // Waits for a frame of the step's window (of any window for 0) that meets
  // its checks, looking at each window's frames from its cursor on; the
  // matching window's cursor stays on the frame that matched.
  std::optional<uint64_t> wait_for(RunnerProcess& process, const Step& step, std::map<uint32_t, uint64_t>& next);

  fs::path app_dir_;
  ScenarioOptions options_;
  qel_engine::testing::TempDir scratch_;
  qel_engine::testing::TempDir frames_;
  RunResult result_;
  std::vector<uint64_t> matched_;
  std::string failure_;
};

}  // namespace runner::testing_support
