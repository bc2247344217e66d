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

inline bool updating_goldens() {
  const char* update = std::getenv("QEL_UPDATE_GOLDEN");
  return update && std::string_view(update) == "1";
}

// An empty text when the frame meets the step's checks; else what differs.
inline std::string check_frame(const Step& step, const Image& frame) {
  if (step.size && (frame.width() != step.size->first || frame.height() != step.size->second)) {
    return fmt::format("the frame is {} x {}, not {} x {}", frame.width(), frame.height(), step.size->first,
                       step.size->second);
  }
  for (const PixelAt& p : step.pixels) {
    if (p.x >= frame.width() || p.y >= frame.height()) {
      return fmt::format("{} at ({}, {}) lies outside the {} x {} frame", p.what, p.x, p.y, frame.width(),
                         frame.height());
    }
    const Rgb seen = frame.at(p.x, p.y);
    if (!seen.near(p.colour, step.tolerance)) {
      return fmt::format("{} at ({}, {}) shows {}, not {}", p.what, p.x, p.y, hex(seen), hex(p.colour));
    }
  }
  if (step.golden && !updating_goldens()) {
    std::string error;
    const std::optional<Image> golden = load_image(*step.golden, &error);
    if (!golden) return fmt::format("the golden {} cannot be read: {}", step.golden->string(), error);
    const uint64_t differ = differing_pixels(frame, *golden, step.tolerance);
    if (differ != 0) return fmt::format("{} pixels differ from {}", differ, step.golden->filename().string());
  }
  return {};
}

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

inline ::testing::AssertionResult lines_in_order(const std::string& log, std::initializer_list<std::string_view> lines) {
  const std::size_t missing = first_line_out_of_order(log, lines);
  if (missing == lines.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << lines.begin()[missing] << " in order in\n" << log;
}

inline bool logged_in_order(const std::string& log, const std::vector<std::string>& lines) {
  return first_line_out_of_order(log, lines) == lines.size();
}

class Scenario {
 public:
  explicit Scenario(fs::path app_dir, ScenarioOptions options = {})
      : app_dir_(std::move(app_dir)), options_(std::move(options)) {}

  // Starts the runner and checks the steps in order; ends the run.
  ::testing::AssertionResult run(const std::vector<Step>& steps) {
    EnvChanges env{{"QEL_APP_DIR", app_dir_.string()},
                   {"QEL_REGISTRY_FILE", (scratch_.path() / "registry.json").string()},
                   {"QEL_OS_MESSAGE_BOX_FILE", (scratch_.path() / "boxes.jsonl").string()},
                   {"QEL_OS_FRAMES_DIR", frames_.path().string()},
                   {"QEL_OS_BACKEND", "headless"},
                   {"APPDATA", (scratch_.path() / "roaming").string()},
                   {"LOCALAPPDATA", (scratch_.path() / "local").string()},
                   {"QEL_RESTART_AFTER", std::nullopt},
                   {"QEL_FPS", std::nullopt}};
    if (options_.close_after_frames) {
      env["QEL_CLOSE_AFTER_FRAMES"] = std::to_string(*options_.close_after_frames);
      env["QEL_LOG"] = "qel_platform_windows::app=debug";
    }
    for (const auto& [name, value] : options_.env) env[name] = value;
    RunnerProcess process({}, env);
    if (!process.started()) return ::testing::AssertionFailure() << "the runner did not start";

    std::map<uint32_t, uint64_t> next;  // the next frame file to look at, by window
    for (const Step& step : steps) {
      std::optional<uint64_t> matched = wait_for(process, step, next);
      if (!matched) {
        result_ = process.wait(std::chrono::milliseconds(0));
        return ::testing::AssertionFailure() << failure_;
      }
      matched_.push_back(*matched);
    }
    if (options_.close_after_frames) {
      result_ = process.wait(options_.run_limit);
      if (result_.status != 0) {
        return ::testing::AssertionFailure()
               << "the run did not end through the close switch (status " << result_.status << ")\n"
               << result_.output;
      }
    } else {
      // Still running, as an application does until its window closes.
      if (!process.running()) {
        result_ = process.result();
        return ::testing::AssertionFailure() << "the runner ended by itself (status " << result_.status << ")\n"
                                             << result_.output;
      }
      process.kill();
      result_ = process.result();
    }
    return ::testing::AssertionSuccess();
  }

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
  std::optional<uint64_t> wait_for(RunnerProcess& process, const Step& step, std::map<uint32_t, uint64_t>& next) {
    const auto deadline = std::chrono::steady_clock::now() + step.within;
    std::vector<uint32_t> windows;
    for (uint32_t w = 1; w <= kScenarioWindows; ++w) {
      if (step.window == 0 || step.window == w) windows.push_back(w);
    }
    std::vector<std::string> seen;
    for (;;) {
      // Asked first: a frame written before the runner ended is still seen.
      const bool ended = !process.running();
      bool looked = false;
      for (uint32_t w : windows) {
        uint64_t& n = next.try_emplace(w, 1).first->second;
        const fs::path file = frame_file(frames_.path(), w, n);
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        std::string error;
        const std::optional<Image> image = load_image(file, &error);
        // Looking at any window, a frame of another size is another
        // window's: its cursor stays for the steps that look for it, and
        // the wait goes on (bounded by the step's time) for a frame that
        // fits.
        if (image && step.window == 0 && step.size &&
            (image->width() != step.size->first || image->height() != step.size->second)) {
          continue;
        }
        looked = true;
        const std::string why = image ? check_frame(step, *image) : "unreadable: " + error;
        // The frame fits but the log is not there yet: the same frame is
        // looked at again once the output may have grown.
        if (why.empty() && !logged_in_order(process.output(), step.logged)) {
          if (ended || std::chrono::steady_clock::now() >= deadline) {
            seen.push_back(fmt::format("frame {}: met its checks, but the output lacks the step's lines", n));
            ++n;
            continue;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
          continue;
        }
        if (why.empty()) {
          if (step.golden && updating_goldens()) fs::copy_file(file, *step.golden, fs::copy_options::overwrite_existing);
          return n;
        }
        seen.push_back(windows.size() == 1 ? fmt::format("frame {}: {}", n, why)
                                           : fmt::format("window {} frame {}: {}", w, n, why));
        ++n;
      }
      if (looked) continue;
      if (ended || std::chrono::steady_clock::now() >= deadline) {
        failure_ = fmt::format("step \"{}\": no frame met its checks {}", step.name,
                               ended ? fmt::format("before the runner ended (status {})", process.result().status)
                                     : fmt::format("within {} ms", step.within.count()));
        for (const std::string& line : seen) failure_ += "\n  " + line;
        failure_ += "\n" + process.output();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  fs::path app_dir_;
  ScenarioOptions options_;
  qel_engine::testing::TempDir scratch_;
  qel_engine::testing::TempDir frames_;
  RunResult result_;
  std::vector<uint64_t> matched_;
  std::string failure_;
};

}  // namespace runner::testing_support
