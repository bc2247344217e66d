// Input from a real desktop, end to end: under an X server (xvfb-run, the
// SDL2 backend) the X test extension moves the pointer, clicks and types
// as a person would, and the runner's log shows what reached the script.
// Elsewhere the tests are skipped. This program alone links the extension.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "runner/testing/x11_windows.h"
#include "os/window/sdl/x11_close_request.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

using namespace std::chrono_literals;

constexpr int kTolerance = 8;
constexpr auto kPatience = 10s;
constexpr std::string_view kWindowTitle = "Hello";
// A point inside hello's button (client pixels) and the button's fill.
constexpr int kButtonX = 280, kButtonY = 208;
constexpr Rgb kButtonFill{0xdb, 0xea, 0xfe};

class DesktopInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    XSetErrorHandler(count_x_error);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x_, &event, &error, &major, &minor)) << "the X server has no test extension";
  }
  void TearDown() override {
    runner_.reset();
    if (x_) XCloseDisplay(x_);
  }

  EnvChanges env() const {
    EnvChanges vars = headless_app_env(QEL_HELLO_APP_DIR, scratch_.path().string());
    vars["QEL_OS_BACKEND"] = "sdl";
    // The script's lines and the key dispatch's records.
    vars["QEL_LOG"] = "info,qel::input=debug";
    return vars;
  }

  // Waits until `done` holds for the runner's output so far.
  template <class F>
  bool output_until(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (done(runner_->output())) return true;
      if (!runner_->running()) return done(runner_->output());
    }
    return false;
  }

  // Starts hello and waits for its window to show the page; the window's
  // corner on the root then.
  std::optional<std::pair<int, int>> start_hello() {
    runner_.emplace(std::vector<std::string>{}, env());
    if (!runner_->started()) return std::nullopt;
    const fs::path frames = scratch_.path() / "frames";
    fs::create_directories(frames);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      window_ = find_window(x_, DefaultRootWindow(x_), kWindowTitle);
      const std::optional<fs::path> file = last_main_window_frame(frames);
      if (!window_ || !file) continue;
      std::string error;
      const std::optional<Image> frame = load_image(*file, &error);
      if (!frame || frame->frame.width <= kButtonX || !frame->at(kButtonX, kButtonY).near(kButtonFill, kTolerance)) {
        continue;
      }
      // SDL may make the window again for another visual: its corner is
      // read from the window found last.
      std::this_thread::sleep_for(300ms);
      window_ = find_window(x_, DefaultRootWindow(x_), kWindowTitle);
      if (!window_) continue;
      if (auto origin = window_origin(x_, window_)) return origin;
    }
    return std::nullopt;
  }

  // What the desktop does for a press: the pointer goes there, the button
  // goes down and up. No window manager runs: the keyboard follows the
  // pointer into the window.
  void click_at(int root_x, int root_y) {
    XTestFakeMotionEvent(x_, DefaultScreen(x_), root_x, root_y, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(x_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(x_, Button1, False, CurrentTime);
    XSync(x_, False);
  }

  void type(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(x_, sym);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
  }

  Display* x_ = nullptr;
  ::Window window_ = 0;
  TempDir scratch_;
  std::optional<RunnerProcess> runner_;
};

bool has(const std::string& output, std::string_view line) { return output.find(line) != std::string::npos; }

TEST_F(DesktopInputTest, AClickOnHellosButtonLogsClickedAndAKeyTypedThenReachesItsKeyHandler) {
  const std::optional<std::pair<int, int>> origin = start_hello();
  ASSERT_TRUE(origin) << "hello's window did not show its page\n" << (runner_ ? runner_->output() : "");
  const auto [wx, wy] = *origin;

  click_at(wx + kButtonX, wy + kButtonY);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: clicked"); }))
      << "the click did not reach the button's press handler\n" << runner_->output();

  type(XK_a);
  // The key's record as the key dispatch took it (the set-1 scan code of A),
  // sent to the focused button (node 8), whose handler logs its name.
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: keydown a"); }))
      << "the typed key did not reach the button's key handler\n" << runner_->output();
  const std::string out = runner_->output();
  EXPECT_TRUE(has(out, "key down a (virtual key 0x41, scan code 0x1e) of window 1 to 8")) << out;
  EXPECT_TRUE(has(out, "key up a (virtual key 0x41, scan code 0x1e) of window 1 to 8")) << out;
  EXPECT_LT(out.find("INFO js: clicked"), out.find("INFO js: keydown a")) << out;

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  const RunResult run = runner_->wait(kPatience);
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace runner
