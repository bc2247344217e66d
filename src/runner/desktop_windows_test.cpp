// The runner's windows on a real desktop: under an X server (xvfb-run, the
// SDL2 backend) the tests read the screen where the windows lie, signal the
// process as a terminal or a service manager does, and resize the window as
// a window manager would. Without a display those are skipped; the run
// asked for a display that is not there needs none.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/menu_app.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "runner/testing/x11_windows.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;
using namespace std::chrono_literals;

constexpr int kTolerance = 8;
constexpr auto kPatience = 15s;

std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A run that asks for the SDL backend where no display exists ends at once
// with the error box, instead of going on with windows no one sees.
TEST(NoDisplayRun, EndsWithOneAndTheCannotOpenAWindowBox) {
  TempDir scratch;
  EnvChanges env = headless_app_env(QEL_HELLO_APP_DIR, scratch.path().string());
  env["QEL_OS_BACKEND"] = "sdl";
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  env["SDL_VIDEODRIVER"] = std::nullopt;
  const RunResult run = run_runner({}, env, kPatience);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string boxes = file_text(scratch.path() / "boxes.jsonl");
  EXPECT_TRUE(has(boxes, R"("text":"Cannot open a window: no display to show it on)")) << boxes;
  EXPECT_TRUE(has(run.output, "ERROR")) << run.output;
}

class DesktopWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    XSetErrorHandler(count_x_error);
  }
  void TearDown() override {
    runner_.reset();
    if (x_) XCloseDisplay(x_);
  }

  EnvChanges env(const fs::path& app_dir) const {
    EnvChanges vars = headless_app_env(app_dir.string(), scratch_.path().string());
    vars["QEL_OS_BACKEND"] = "sdl";
    vars["QEL_LOG"] = "info";
    return vars;
  }

  Rgb screen_at(int x, int y) { return testing_support::screen_at(x_, x, y); }

  // Waits until `done` holds; false when the time is up.
  template <class F>
  bool until(F&& done, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (done()) return true;
    }
    return done();
  }

  // Starts the application and waits until its window, found by title,
  // shows `colour` at the client point (x, y) on screen; the window's client
  // corner on the root then.
  std::optional<std::pair<int, int>> start(const fs::path& app_dir, std::string_view title, int x, int y, Rgb colour) {
    runner_.emplace(std::vector<std::string>{}, env(app_dir));
    if (!runner_->started()) return std::nullopt;
    return wait_for_window_showing(x_, title, x, y, colour, kTolerance, kPatience, window_);
  }

  std::string output() const { return runner_ ? runner_->output() : std::string(); }

  Display* x_ = nullptr;
  ::Window window_ = 0;
  TempDir scratch_;
  std::optional<RunnerProcess> runner_;
};

// Hello's page: a point inside its button, centred in the 640 x 400 window,
// and the button's fill.
constexpr int kButtonX = 280, kButtonY = 208;
constexpr Rgb kButtonFill{0xdb, 0xea, 0xfe};
constexpr std::string_view kHelloTitle = "Hello";

// SIGINT (Ctrl+C) and SIGTERM (timeout, a service manager) close the
// application as its close button does: the main window's close, then the
// run's own end with 0.
TEST_F(DesktopWindowsTest, ASignalClosesTheAppAsItsCloseButtonDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_TRUE(start(QEL_HELLO_APP_DIR, kHelloTitle, kButtonX, kButtonY, kButtonFill))
        << "hello's window did not show its page\n" << output();
    ASSERT_EQ(::kill(runner_->pid(), signal), 0);
    const RunResult run = runner_->wait(kPatience);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "asked to end: closing window")) << run.output;
    runner_.reset();
  }
}

// Hello's tooltip is an overlay in a popup window of its own: its dark note
// (#1f2933) hangs from 246 to 446 below the button's left edge, over the
// page and past the window's bottom edge at 400.
TEST_F(DesktopWindowsTest, AnOverlayShowsInItsOwnWindowOverAndBeyondTheMainWindow) {
  const auto origin = start(QEL_HELLO_APP_DIR, kHelloTitle, kButtonX, kButtonY, kButtonFill);
  ASSERT_TRUE(origin) << "hello's window did not show its page\n" << output();
  const auto [wx, wy] = *origin;
  constexpr Rgb kNote{0x1f, 0x29, 0x33};
  for (const int y : {300, 430}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(until([&] { return screen_at(wx + kButtonX + 20, wy + y).near(kNote, kTolerance); }, 5s))
        << "the screen shows " << hex(screen_at(wx + kButtonX + 20, wy + y)) << "\n" << output();
  }
}

// The main window's title on the desktop is the manifest's `window.title`,
// not the app's `name` (which names the app elsewhere: its notifications,
// its data); without a title the name stands in.
TEST_F(DesktopWindowsTest, TheMainWindowIsTitledByTheManifestsWindowTitle) {
  constexpr Rgb kPage{0x16, 0xa3, 0x4a};
  struct Case {
    const char* what;
    std::string window_keys;
    std::string_view shown, not_shown;
  };
  const Case cases[] = {
      {"a window title", R"("title": "WindowTitleBBB")", "WindowTitleBBB", "AppNameAAA"},
      {"no window title", R"("resizable": true)", "AppNameAAA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(kGreenPageScript);
    ASSERT_TRUE(app.compiled());
    std::ofstream(app.dir() / "app.json", std::ios::trunc) << fmt::format(
        R"({{"id": "dev.qel.titled", "name": "AppNameAAA", "window": {{{}, "defaultSize": {{"width": 200, "height": 120}}}}}})",
        c.window_keys);
    ASSERT_TRUE(start(app.dir(), c.shown, 100, 60, kPage)) << "no window titled " << c.shown << "\n" << output();
    if (!c.not_shown.empty()) EXPECT_EQ(find_window(x_, DefaultRootWindow(x_), c.not_shown), 0u);
    runner_.reset();
  }
}

// A window made larger shows the page laid out at its new size: the
// centred content stays centred, size after size (each shows its own
// layout, not the one before), and hello's tooltip, an overlay in a popup
// window of its own, follows its button.
TEST_F(DesktopWindowsTest, AResizedWindowShowsThePageLaidOutAtItsNewSize) {
  TestApp framed(kMenuAppScript, kMenuAppTitle, kMenuAppWidth, kMenuAppHeight);
  ASSERT_TRUE(framed.compiled());
  struct Case {
    const char* name;
    fs::path app;
    std::string_view title;
    int width, height;  // the window's first client size
    int dx, dy;         // a point of that content, from the centre
    Rgb colour;         // the content's colour there
    // A point (from the centre) where the page's background shows, clear of
    // the overlays, which follow the content (none: 0, 0).
    int bare_dx, bare_dy;
    Rgb background;
  };
  const Case cases[] = {
      {"hello (its own title bar)", QEL_HELLO_APP_DIR, kHelloTitle, 640, 400, kButtonX - 320, kButtonY - 200, kButtonFill,
       -120, 60, Rgb{0xf4, 0xf5, 0xf7}},
      {"a framed window with a menu", framed.dir(), kMenuAppTitle, kMenuAppWidth, kMenuAppHeight, 0, 0, kMenuAppBox,
       0, 0, {}},
  };
  struct Size {
    int width, height;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client's centre on screen; the window's height on screen may
    // hold a menu bar above the client area.
    const auto origin = start(c.app, c.title, c.width / 2 + c.dx, c.height / 2 + c.dy, c.colour);
    ASSERT_TRUE(origin) << "the window did not show its page\n" << output();
    const auto [wx, wy] = *origin;
    XWindowAttributes first{};
    XGetWindowAttributes(x_, window_, &first);
    const int above = first.height - c.height;  // a menu bar, when shown
    for (const Size size : {Size{c.width + 240, c.height + 100}, Size{c.width + 40, c.height + 60},
                            Size{c.width + 300, c.height + 20}}) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
      XResizeWindow(x_, window_, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height + above));
      XSync(x_, False);
      // A point inside the content's box at the new centre and outside
      // where the size before put it.
      const int x = wx + size.width / 2 + c.dx, y = wy + above + size.height / 2 + c.dy;
      const bool centred = until([&] { return screen_at(x, y).near(c.colour, kTolerance); }, 5s);
      EXPECT_TRUE(centred) << "the content is not centred: the screen shows " << hex(screen_at(x, y)) << "\n"
                           << output();
      if (c.bare_dx != 0 || c.bare_dy != 0) {
        const int bx = x - c.dx + c.bare_dx, by = y - c.dy + c.bare_dy;
        EXPECT_TRUE(until([&] { return screen_at(bx, by).near(c.background, kTolerance); }, 2s))
            << "an overlay stayed where the size before put it: the screen shows " << hex(screen_at(bx, by));
      }
    }
    runner_.reset();
  }
}

}  // namespace
}  // namespace runner
