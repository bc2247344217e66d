/*
 * Runs an application through RunnerProcess and matches a list of steps against the PNG frames it
 * writes. run() builds the environment, then calls wait_for() for each step with one shared map of
 * cursors, the next frame number per window, which only move forward. wait_for() polls the frames
 * folder, judges a frame with check_frame() and the output with logged_in_order(), and puts the
 * reasons for rejected frames into failure_. Once the runner has started, result_ is filled on
 * success and failure alike.
 */
#include "runner/testing/scenario.h"

#include <system_error>

namespace runner::testing_support {

bool updating_goldens() {
  const char* update = std::getenv("QEL_UPDATE_GOLDEN");
  return update && std::string_view(update) == "1";
}

std::string check_frame(const Step& step, const Image& frame) {
  if (step.size && (frame.width() != step.size->first || frame.height() != step.size->second)) {
    return fmt::format("the frame is {} x {}, not {} x {}", frame.width(), frame.height(), step.size->first,
                       step.size->second);
  }
  for (const PixelAt& p : step.pixels) {
    // The bounds are checked before the pixel is read; in a 300 x 200 frame x may go up to 299.
    if (p.x >= frame.width() || p.y >= frame.height()) {
      return fmt::format("{} at ({}, {}) lies outside the {} x {} frame", p.what, p.x, p.y, frame.width(),
                         frame.height());
    }
    const Rgb seen = frame.at(p.x, p.y);
    if (!seen.near(p.colour, step.tolerance)) {
      return fmt::format("{} at ({}, {}) shows {}, not {}", p.what, p.x, p.y, hex(seen), hex(p.colour));
    }
  }
  // While goldens are being updated the file is not read, so it need not exist yet.
  if (step.golden && !updating_goldens()) {
    std::string error;
    const std::optional<Image> golden = load_image(*step.golden, &error);
    if (!golden) return fmt::format("the golden {} cannot be read: {}", step.golden->string(), error);
    const uint64_t differ = differing_pixels(frame, *golden, step.tolerance);
    if (differ != 0) return fmt::format("{} pixels differ from {}", differ, step.golden->filename().string());
  }
  return {};
}

::testing::AssertionResult lines_in_order(const std::string& log, std::initializer_list<std::string_view> lines) {
  const std::size_t missing = first_line_out_of_order(log, lines);
  // The index equals the number of lines when none is missing; only a smaller one may pick a line
  // below.
  if (missing == lines.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << lines.begin()[missing] << " in order in\n" << log;
}

bool logged_in_order(const std::string& log, const std::vector<std::string>& lines) {
  return first_line_out_of_order(log, lines) == lines.size();
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // The search resumes behind the match, so "aa" counts once in "aaa"; `part` must not be empty,
  // as its length is what moves the search on.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

::testing::AssertionResult Scenario::run(const std::vector<Step>& steps) {
  EnvChanges env{{"QEL_APP_DIR", app_dir_.string()},
                 {"QEL_REGISTRY_FILE", (scratch_.path() / "registry.json").string()},
                 {"QEL_OS_MESSAGE_BOX_FILE", (scratch_.path() / "boxes.jsonl").string()},
                 {"QEL_OS_FRAMES_DIR", frames_.path().string()},
                 {"QEL_OS_BACKEND", "headless"},
                 {std::string(kHomeVariable), scratch_home(scratch_.path()).string()},
                 {"QEL_RESTART_AFTER", std::nullopt},
                 {"QEL_FPS", std::nullopt}};
  if (options_.close_after_frames) {
    env["QEL_CLOSE_AFTER_FRAMES"] = std::to_string(*options_.close_after_frames);
    // boxes() parses the output, so it depends on these Debug lines.
    env["QEL_LOG"] = "qel_platform_windows::app=debug";
  }
  // The caller's entries come last and replace those set above, the close switch's included.
  for (const auto& [name, value] : options_.env) env[name] = value;
  RunnerProcess process({}, env);
  if (!process.started()) return ::testing::AssertionFailure() << "the runner did not start";

  std::map<uint32_t, uint64_t> next;  // the next frame file to look at, by window
  for (const Step& step : steps) {
    std::optional<uint64_t> matched = wait_for(process, step, next);
    if (!matched) {
      // A limit of 0 kills a runner that still runs and keeps the status of one that has ended.
      result_ = process.wait(std::chrono::milliseconds(0));
      return ::testing::AssertionFailure() << failure_;
    }
    matched_.push_back(*matched);
  }
  if (options_.close_after_frames) {
    result_ = process.wait(options_.run_limit);
    // A run killed at run_limit has status 137 and so fails here too.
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

std::optional<uint64_t> Scenario::wait_for(RunnerProcess& process, const Step& step, std::map<uint32_t, uint64_t>& next) {
  const auto deadline = std::chrono::steady_clock::now() + step.within;
  std::vector<uint32_t> windows;
  // Window 0 lists 1 to 4; a number above kScenarioWindows would leave the list empty, and the
  // step could not match.
  for (uint32_t w = 1; w <= kScenarioWindows; ++w) {
    if (step.window == 0 || step.window == w) windows.push_back(w);
  }
  std::vector<std::string> seen;
  for (;;) {
    // Asked first: a frame written before the runner ended is still seen.
    const bool ended = !process.running();
    bool looked = false;
    for (uint32_t w : windows) {
      // The first look at a window starts at frame 1; through the reference, ++n below moves the
      // cursor that later steps use.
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
        // `ended` was asked before the output was read, so when it holds the output is final and
        // another look cannot help.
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
        // The cursor is not moved: after a match on frame 3 the next step starts with frame 3, so
        // one frame can meet several steps.
        return n;
      }
      seen.push_back(windows.size() == 1 ? fmt::format("frame {}: {}", n, why)
                                         : fmt::format("window {} frame {}: {}", w, n, why));
      ++n;
    }
    // A pass that judged a frame repeats without sleeping or asking the clock, so a backlog of
    // frames is worked through even past the deadline.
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

}  // namespace runner::testing_support
