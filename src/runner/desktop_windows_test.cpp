// The runner's windows on a real desktop: under an X server (xvfb-run, the
// SDL2 backend) the tests read the screen where the windows lie, signal the
// process as a terminal or a service manager does, and resize the window as
// a window manager would. Without a display those are skipped; the run
// asked for a display that is not there needs none.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// The main window's page and further windows of the script's, each its own
// colour; a line every 50 ms shows the script's timers going on.
std::string windows_script(std::string_view rest) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ Window }} from "qel/desktop";
import {{ element, prop }} from "qel:rt";

function page(colour) {{
  const view = element("view");
  prop(view, "style", {{ width: "100%", height: "100%", backgroundColor: colour }});
  return view;
}}

mount(() => page("#16a34a"));
let ticks = 0;
setInterval(() => console.log("tick " + ++ticks), 50);
{})",
                     rest);
}

// The highest "tick N" the output holds (0 for none).
int last_tick(const std::string& output) {
  int last = 0;
  for (size_t at = output.find("INFO js: tick "); at != std::string::npos; at = output.find("INFO js: tick ", at + 1)) {
    last = std::max(last, std::atoi(output.c_str() + at + std::string_view("INFO js: tick ").size()));
  }
  return last;
}

// Another X client destroying a window of the app (a desktop tool, a
// window manager's kill) neither ends the runner at the X error its next
// request for that window meets nor leaves the window open unseen: the
// script hears the close its close button gives, and its timers go on. A
// window that closes on press is gone; one that stays open on a press
// (the script decides) shows again in an X window of its own. A window
// the script resizes on and on closes too: its requests, each of which
// waits in vain for the gone window's answer, keep the queue full.
TEST_F(DesktopWindowsTest, AWindowAnotherClientDestroysClosesAndTheAppRunsOn) {
  struct Case {
    const char* what;
    const char* close_on_press;
    bool closed;  // the script hears "close" and the window stays gone
    const char* more = "";  // more of the script, which logs "ready" when the window may go
  };
  const Case cases[] = {
      {"a window that closes on a press", "true", true},
      {"a window the script keeps open", "false", false},
      {"a window the script resizes every 4 ms", "true", true, R"(
let grow = 0;
setTimeout(() => {
  setInterval(() => {
    grow = (grow + 7) % 200;
    second.setBounds({ size: { width: 160 + grow, height: 100 + grow } });
  }, 4);
  console.log("ready");
}, 300);
)"},
  };
  constexpr std::string_view kTitle = "DestroyedWindowQQQ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(windows_script(fmt::format(R"(
const second = Window.open(() => page("#1d4ed8"), {{
  id: "second", title: "{}", defaultSize: {{ width: 160, height: 100 }}, closeOnPress: {},
}});
second.on("closePress", (e) => console.log("second heard closePress: " + e.reason));
second.on("close", () => console.log("second closed"));
{})",
                                           kTitle, c.close_on_press, c.more)));
    ASSERT_TRUE(app.compiled());
    ::Window second = 0;
    runner_.emplace(std::vector<std::string>{}, env(app.dir()));
    ASSERT_TRUE(runner_->started());
    ASSERT_TRUE(wait_for_window_showing(x_, kTitle, 80, 50, Rgb{0x1d, 0x4e, 0xd8}, kTolerance, kPatience, second))
        << "the second window did not show\n" << output();
    if (*c.more != 0) ASSERT_TRUE(until([&] { return has(output(), "INFO js: ready"); })) << output();
    XDestroyWindow(x_, second);
    XSync(x_, False);
    const int ticks = last_tick(output());
    ASSERT_TRUE(until([&] { return has(output(), "INFO js: second heard closePress: "); }))
        << "the script heard no close\n" << output();
    EXPECT_TRUE(until([&] { return last_tick(output()) >= ticks + 10 || !runner_->running(); }));
    EXPECT_TRUE(runner_->running()) << output();
    EXPECT_GE(last_tick(output()), ticks + 10) << "the timers stopped\n" << output();
    EXPECT_FALSE(has(output(), "X Error")) << output();
    if (c.closed) {
      EXPECT_TRUE(until([&] { return has(output(), "INFO js: second closed"); })) << output();
      EXPECT_EQ(find_window(x_, DefaultRootWindow(x_), kTitle), 0u);
    } else {
      ::Window again = 0;
      EXPECT_TRUE(wait_for_window_showing(x_, kTitle, 80, 50, Rgb{0x1d, 0x4e, 0xd8}, kTolerance, kPatience, again))
          << "the window kept open did not show again\n" << output();
      EXPECT_NE(again, second);
      EXPECT_FALSE(has(output(), "INFO js: second closed")) << output();
    }
    runner_.reset();
  }
}

// The window's X class, its WM_CLASS name and class both.
std::optional<std::pair<std::string, std::string>> x_class(Display* x, ::Window window) {
  XClassHint hint{};
  if (XGetClassHint(x, window, &hint) == 0) return std::nullopt;
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

// Each of the app's windows carries the app's identity (its manifest `id`)
// as its X class, so that a taskbar groups the app's windows apart from
// another app's, run by the same runner.
TEST_F(DesktopWindowsTest, EveryWindowsXClassIsTheAppsId) {
  TestApp app(windows_script(R"(
Window.open(() => page("#1d4ed8"), { id: "second", title: "ClassedSecondQQQ", defaultSize: { width: 160, height: 100 } });
)"),
              "ClassedMainQQQ");
  ASSERT_TRUE(app.compiled());
  // Points near each window's corner, which the next window (one cascade
  // step on) leaves uncovered.
  ASSERT_TRUE(start(app.dir(), "ClassedMainQQQ", 10, 10, Rgb{0x16, 0xa3, 0x4a})) << output();
  ::Window second = 0;
  ASSERT_TRUE(wait_for_window_showing(x_, "ClassedSecondQQQ", 10, 10, Rgb{0x1d, 0x4e, 0xd8}, kTolerance, kPatience,
                                      second))
      << output();
  const std::pair<std::string, std::string> expected{"dev.qel.scenario", "dev.qel.scenario"};
  EXPECT_EQ(x_class(x_, window_), expected) << "the main window";
  EXPECT_EQ(x_class(x_, second), expected) << "the second window";
}

// Windows opened without a position cascade: each lies one step (26 px)
// right of and below the one opened before it, none over another's
// corner.
TEST_F(DesktopWindowsTest, WindowsOpenedWithoutAPositionCascade) {
  TestApp app(windows_script(R"(
for (const [id, colour] of [["A", "#1d4ed8"], ["B", "#dc2626"], ["C", "#9333ea"]]) {
  Window.open(() => page(colour), { id, title: "Cascade" + id + "QQQ", defaultSize: { width: 160, height: 100 } });
}
)"),
              "CascadeMainQQQ");
  ASSERT_TRUE(app.compiled());
  // Points that no other window covers, whichever lies above: the main
  // window's near its corner, each 160 x 100 window's near its bottom left
  // corner (the next one starts 26 px to the right, the one before ends
  // 26 px higher).
  const auto main = start(app.dir(), "CascadeMainQQQ", 10, 10, Rgb{0x16, 0xa3, 0x4a});
  ASSERT_TRUE(main) << output();
  const std::pair<const char*, Rgb> windows[] = {
      {"CascadeAQQQ", Rgb{0x1d, 0x4e, 0xd8}}, {"CascadeBQQQ", Rgb{0xdc, 0x26, 0x26}}, {"CascadeCQQQ", Rgb{0x93, 0x33, 0xea}}};
  std::vector<std::pair<int, int>> origins;
  for (const auto& [title, colour] : windows) {
    ::Window found = 0;
    const auto origin = wait_for_window_showing(x_, title, 10, 90, colour, kTolerance, kPatience, found);
    ASSERT_TRUE(origin) << title << " did not show\n" << output();
    origins.push_back(*origin);
  }
  EXPECT_NE(origins[0], *main) << "the first further window lies over the main window's corner";
  for (size_t i = 1; i < origins.size(); ++i) {
    EXPECT_EQ(origins[i].first - origins[i - 1].first, 26) << windows[i].first;
    EXPECT_EQ(origins[i].second - origins[i - 1].second, 26) << windows[i].first;
  }
}

}  // namespace
}  // namespace runner
