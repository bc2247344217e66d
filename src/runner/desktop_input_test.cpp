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
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/menu_app.h"
#include "runner/testing/press_pad.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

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

  EnvChanges env(const fs::path& app_dir = QEL_HELLO_APP_DIR) const {
    EnvChanges vars = headless_app_env(app_dir.string(), scratch_.path().string());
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

  Rgb screen_at(int x, int y) { return testing_support::screen_at(x_, x, y); }

  // Waits until the screen shows `colour` at the root point (x, y), or
  // stops showing it (`shown` false).
  bool screen_until(int x, int y, Rgb colour, bool shown = true) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
      if (screen_at(x, y).near(colour, kTolerance) == shown) return true;
    }
    return false;
  }

  // Starts the application and waits until its window, found by title,
  // shows `colour` at (x, y) from its corner on screen; that corner then.
  std::optional<std::pair<int, int>> start_app(const fs::path& app_dir, std::string_view title, int x, int y,
                                               Rgb colour) {
    runner_.emplace(std::vector<std::string>{}, env(app_dir));
    if (!runner_->started()) return std::nullopt;
    return wait_for_window_showing(x_, title, x, y, colour, kTolerance, kPatience, window_);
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

  // A panel of `colour` on the screen, found along the root row `row`
  // within the 300 x 200 window at (wx, wy), then down its own middle: its
  // left, top, right and bottom pixels, once it shows.
  std::optional<std::tuple<int, int, int, int>> find_panel(int wx, int wy, int row, Rgb colour) {
    auto panel_at = [&](int x, int y) { return screen_at(x, y).near(colour, kTolerance); };
    std::optional<int> inside;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         !inside && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      for (int x = wx; x < wx + 300 && !inside; x += 4) {
        if (panel_at(x, row)) inside = x;
      }
    }
    if (!inside) return std::nullopt;
    int left = *inside, right = *inside;
    while (left > wx && panel_at(left - 1, row)) --left;
    while (right < wx + 300 && panel_at(right + 1, row)) ++right;
    const int middle_x = (left + right) / 2;
    int top = row, bottom = row;
    while (top > wy && panel_at(middle_x, top - 1)) --top;
    while (bottom < wy + 200 && panel_at(middle_x, bottom + 1)) ++bottom;
    return std::tuple{left, top, right, bottom};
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

  // A press and release of one button where the pointer is.
  void press(unsigned button) {
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XSync(x_, False);
  }

  void move_to(int root_x, int root_y) {
    XTestFakeMotionEvent(x_, DefaultScreen(x_), root_x, root_y, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(50ms);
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
  // The key's release is logged a moment after the handler's line.
  EXPECT_TRUE(output_until([](const std::string& out) {
    return has(out, "key up a (virtual key 0x41, scan code 0x1e) of window 1 to 8");
  })) << runner_->output();
  const std::string out = runner_->output();
  EXPECT_TRUE(has(out, "key down a (virtual key 0x41, scan code 0x1e) of window 1 to 8")) << out;
  EXPECT_LT(out.find("INFO js: clicked"), out.find("INFO js: keydown a")) << out;

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  const RunResult run = runner_->wait(kPatience);
  EXPECT_EQ(run.status, 0) << run.output;
}

// A person drags across the pad with the button held, in steps, and stops
// before letting go: onPressUp does not come while the button is down, but
// when it comes up, after onMouseUp and at the release point.
TEST_F(DesktopInputTest, OnPressUpOfADragComesWhenTheButtonComesUp) {
  TestApp app(kPressPadScript, kPressPadTitle, kPressPadWidth, kPressPadHeight);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), kPressPadTitle, 150, 50, kPressPadFill);
  ASSERT_TRUE(origin) << "the pad did not show\n" << runner_->output();
  const auto [wx, wy] = *origin;
  move_to(wx + 20, wy + 50);
  XTestFakeButtonEvent(x_, Button1, True, CurrentTime);
  XSync(x_, False);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: pressdown 20"); }))
      << runner_->output();
  for (int x = 40; x <= 220; x += 20) move_to(wx + x, wy + 50);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: move 220"); }))
      << runner_->output();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(has(runner_->output(), "INFO js: pressup")) << "onPressUp while the button is held\n"
                                                            << runner_->output();
  XTestFakeButtonEvent(x_, Button1, False, CurrentTime);
  XSync(x_, False);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: pressup"); }))
      << runner_->output();
  const std::string out = runner_->output();
  EXPECT_TRUE(lines_in_order(out, {"INFO js: move 220", "INFO js: mouseup 220", "INFO js: pressup 220"}));
  EXPECT_FALSE(has(out, "INFO js: press\n")) << "a drag is no press";

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// A pad filling its 300 x 100 window whose pan starts only from the
// window's right edge; it logs its presses, releases and pan events.
constexpr std::string_view kRightEdgePanScript = R"(
import { mount } from "qel";
import { element, prop, spread } from "qel:rt";
mount(() => {
  const pad = element("view");
  spread(pad, { style: { width: 300, height: 100, backgroundColor: "#e2e8f0" } });
  prop(pad, "panActivation", { edge: "right" });
  prop(pad, "onPressDown", (e) => console.log(`pressdown ${e.position.x}`));
  prop(pad, "onMouseUp", (e) => console.log(`mouseup ${e.position.x}`));
  prop(pad, "onPanStart", () => console.log("panstart"));
  prop(pad, "onPanEnd", () => console.log("panend"));
  return pad;
});
)";

// A person drags leftwards from the middle of the window, then from its
// right edge: only the second drag pans.
TEST_F(DesktopInputTest, ARightEdgePanStartsFromTheWindowsRightEdgeOnly) {
  TestApp app(kRightEdgePanScript, kPressPadTitle, kPressPadWidth, kPressPadHeight);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), kPressPadTitle, 150, 50, kPressPadFill);
  ASSERT_TRUE(origin) << "the pad did not show\n" << runner_->output();
  const auto [wx, wy] = *origin;
  const auto drag = [&](int from_x, int to_x) {
    move_to(wx + from_x, wy + 50);
    XTestFakeButtonEvent(x_, Button1, True, CurrentTime);
    XSync(x_, False);
    const std::string down = "INFO js: pressdown " + std::to_string(from_x);
    EXPECT_TRUE(output_until([&](const std::string& out) { return has(out, down); })) << runner_->output();
    for (int step = 1; step <= 4; ++step) move_to(wx + from_x + (to_x - from_x) * step / 4, wy + 50);
    XTestFakeButtonEvent(x_, Button1, False, CurrentTime);
    XSync(x_, False);
    const std::string up = "INFO js: mouseup " + std::to_string(to_x);
    EXPECT_TRUE(output_until([&](const std::string& out) { return has(out, up); })) << runner_->output();
  };
  drag(150, 90);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(has(runner_->output(), "INFO js: panstart")) << "a pan from the middle\n" << runner_->output();
  drag(295, 235);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: panend"); })) << runner_->output();
  EXPECT_TRUE(lines_in_order(runner_->output(), {"INFO js: mouseup 90", "INFO js: pressdown 295",
                                                 "INFO js: panstart", "INFO js: panend"}));

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// A Popover's trigger holding a Tooltip: the pointer rests on the trigger
// until the tooltip opens, then presses it. The press closes the tooltip,
// the panel opens below the trigger, and the tooltip stays closed while
// the pointer stays on the trigger (the panel's window taking the pointer
// over is no leave); a visit after the pointer left opens it again.
TEST_F(DesktopInputTest, APressOnAPopoversTriggerKeepsItsTooltipClosed) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Button, Popover, Tooltip } from "qel/base";
function box(style) { const v = element("view"); prop(v, "style", style); return v; }
mount(() => {
  const page = box({ width: "100%", height: "100%", padding: 40, backgroundColor: "#ffffff" });
  insert(page, Popover({
    placement: "bottom",
    trigger: Button({ accessibilityLabel: "More", children: [
      box({ width: 60, height: 30, backgroundColor: "#22c55e" }),
      Tooltip({ delay: 100, placement: "bottom", children: box({ width: 90, height: 20, backgroundColor: "#c4b5fd" }),
                openChange: (e) => console.log(`tooltip ${e.open} ${e.reason}`) }),
    ] }),
    openChange: (e) => console.log(`popover ${e.open} ${e.reason}`),
    children: box({ width: 120, height: 60, backgroundColor: "#fde68a" }),
  }));
  return page;
});
)",
              "Trigger", 300, 200);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), "Trigger", 70, 55, Rgb{0x22, 0xc5, 0x5e});
  ASSERT_TRUE(origin) << "the page did not show\n" << runner_->output();
  const auto [wx, wy] = *origin;
  move_to(wx + 66, wy + 52);
  move_to(wx + 70, wy + 55);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: tooltip true hover"); }))
      << runner_->output();
  press(Button1);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: popover true triggerPress"); }))
      << runner_->output();
  move_to(wx + 72, wy + 56);
  std::this_thread::sleep_for(800ms);
  const std::string out = runner_->output();
  const size_t opened = out.find("INFO js: popover true triggerPress");
  EXPECT_NE(out.find("INFO js: tooltip false"), std::string::npos) << out;
  EXPECT_EQ(out.find("INFO js: tooltip true", opened), std::string::npos) << "the tooltip opened again\n" << out;
  // Once the pointer has left the trigger, a new visit opens it again.
  move_to(wx + 250, wy + 20);
  move_to(wx + 70, wy + 55);
  EXPECT_TRUE(output_until([&](const std::string& now) {
    return now.find("INFO js: tooltip true", opened) != std::string::npos;
  })) << runner_->output();

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// A page of `page` colour with 40 of padding, and at its top left a 60 x 30
// green trigger whose popover is open from the start, 10 below it: its
// panel holds a 120 x 60 box and takes `panel` (its class or style prop).
std::string open_popover_script(std::string_view page, std::string_view panel) {
  return fmt::format(R"js(
import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
import {{ Popover }} from "qel/base";
function box(style) {{ const v = element("view"); prop(v, "style", style); return v; }}
mount(() => {{
  const page = box({{ width: "100%", height: "100%", padding: 40, backgroundColor: "{}" }});
  insert(page, Popover({{
    defaultOpen: true,
    placement: "bottom",
    offset: 10,
    trigger: box({{ width: 60, height: 30, backgroundColor: "#22c55e" }}),
    {},
    children: box({{ width: 120, height: 60 }}),
  }}));
  return page;
}});
)js",
                     page, panel);
}

// A popover panel with a wide soft shadow opens in a popup window of its
// own, larger than the panel by the shadow's reach. On the screen, beside
// the panel's right edge and past its corner, that margin shows the page
// beneath, not black; the panel itself shows its fill.
TEST_F(DesktopInputTest, APopupsTransparentMarginShowsThePageBeneath) {
  constexpr Rgb kPage{0x33, 0x41, 0x55}, kPanel{0xfd, 0xe6, 0x8a};
  TestApp app(open_popover_script("#334155",
                                  R"js(popupStyle: { backgroundColor: "#fde68a", boxShadow: "0px 0px 24px rgba(0, 0, 0, 0.3)" })js"),
              "Margin", 300, 200);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), "Margin", 250, 20, kPage);
  ASSERT_TRUE(origin) << "the page did not show\n" << runner_->output();
  const auto [wx, wy] = *origin;
  // The panel opens 10 below the trigger (which ends 70 down).
  const auto panel = find_panel(wx, wy, wy + 40 + 30 + 10 + 30, kPanel);
  ASSERT_TRUE(panel) << "the panel did not open\n" << runner_->output();
  const auto [left, top, right, bottom] = *panel;
  const int middle_x = (left + right) / 2, middle_y = (top + bottom) / 2;
  ASSERT_GE(right - left, 100) << "the panel's width";
  for (const auto& [what, x, y] : {std::tuple{"beside the right edge", right + 12, middle_y},
                                   std::tuple{"below the bottom edge", middle_x, bottom + 12},
                                   std::tuple{"past the corner", right + 8, bottom + 8}}) {
    EXPECT_TRUE(screen_at(x, y).near(kPage, kTolerance)) << what << ": " << hex(screen_at(x, y));
  }

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// A popover panel with rounded corners and the large shadow opens in a
// popup window of its own over the page. The X window cannot blend, so
// the runner blends the panel's translucent pixels over the page beneath
// it: below the panel the shadow darkens the page, and the rounded
// corners' edge pixels lie between the panel's fill and the page, never
// darker (an edge shown as it is composed, premultiplied, would be grey).
TEST_F(DesktopInputTest, APopupsShadowAndRoundedCornersAreBlendedOverThePage) {
  constexpr Rgb kPage{0xe2, 0xe8, 0xf0}, kPanel{0xff, 0xff, 0xff};
  TestApp app(open_popover_script("#e2e8f0", R"(popupClass: "rounded-lg shadow-lg bg-white")"), "Shadow", 300, 200);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), "Shadow", 250, 20, kPage);
  ASSERT_TRUE(origin) << "the page did not show\n" << runner_->output();
  const auto [wx, wy] = *origin;
  const auto panel = find_panel(wx, wy, wy + 40 + 30 + 10 + 30, kPanel);
  ASSERT_TRUE(panel) << "the panel did not open\n" << runner_->output();
  const auto [left, top, right, bottom] = *panel;
  const int middle_x = (left + right) / 2;
  ASSERT_GE(right - left, 100) << "the panel's width";

  const auto darker_than_page = [&](Rgb c) {
    return c.r < kPage.r - kTolerance && c.g < kPage.g - kTolerance && c.b < kPage.b - kTolerance;
  };
  EXPECT_TRUE(darker_than_page(screen_at(middle_x, bottom + 4)))
      << "no shadow below the panel: " << hex(screen_at(middle_x, bottom + 4));
  EXPECT_TRUE(screen_at(middle_x, bottom + 40).near(kPage, kTolerance))
      << "past the shadow's reach: " << hex(screen_at(middle_x, bottom + 40));
  // The rounded corners' squares (8 px): each pixel is the page, the fill
  // or a mix of them, with at most the shadow's faint edge over it.
  for (const auto& [what, x0, y0] : {std::tuple{"top left", left, top}, std::tuple{"top right", right - 7, top}}) {
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 8; ++x) {
        const Rgb c = screen_at(x, y);
        EXPECT_FALSE(c.r < kPage.r - kTolerance || c.g < kPage.g - kTolerance || c.b < kPage.b - kTolerance)
            << what << " corner, a grey pixel at " << x - left << ", " << y - top << ": " << hex(c);
      }
    }
  }

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// The menus' own drawing: the popup's fill.
constexpr Rgb kMenuFill{0xf9, 0xf9, 0xf9};

// The bar is 20 px high above the client area; File is its first item, 7
// pixels per character and 7 on each side. Its menu opens below it, one
// 22 px row an item inside a 1 px border.
constexpr int kBarHeight = 20;
constexpr int kFileX = 20, kBarY = 10;
constexpr int kFirstRowX = 40, kFirstRowY = kBarHeight + 12;

// The menu bar is drawn in the window above the page; a click on File opens
// its menu over the page, a click on New chooses it. From the keyboard F10
// opens the first menu, Down and Enter choose its first item; Alt alone
// does the same, and Right steps along the bar (File, Edit, Help).
TEST_F(DesktopInputTest, TheMenuBarIsDrawnAndAnswersTheMouseF10AndAlt) {
  TestApp app(kMenuAppScript, kMenuAppTitle, kMenuAppWidth, kMenuAppHeight);
  ASSERT_TRUE(app.compiled());
  const auto origin = start_app(app.dir(), kMenuAppTitle, 30, kBarHeight + 150, kMenuAppPage);
  ASSERT_TRUE(origin) << "the window did not show its page\n" << runner_->output();
  const auto [wx, wy] = *origin;
  // The bar's own fill across the top, the page below it.
  EXPECT_TRUE(screen_until(wx + 280, wy + kBarY, Rgb{0xfa, 0xfa, 0xfa})) << hex(screen_at(wx + 280, wy + kBarY));
  EXPECT_TRUE(screen_at(wx + 280, wy + kBarHeight + 2).near(kMenuAppPage, kTolerance));

  click_at(wx + kFileX, wy + kBarY);
  ASSERT_TRUE(screen_until(wx + kFirstRowX, wy + kFirstRowY, kMenuFill, true))
      << "File's menu did not open: the screen shows " << hex(screen_at(wx + kFirstRowX, wy + kFirstRowY));
  click_at(wx + kFirstRowX, wy + kFirstRowY);
  ASSERT_TRUE(output_until([](const std::string& out) { return has(out, "INFO js: new"); })) << runner_->output();
  EXPECT_TRUE(screen_until(wx + kFirstRowX, wy + kFirstRowY, kMenuFill, false)) << "the menu stayed open";

  struct Keys {
    const char* name;
    std::vector<KeySym> keys;
    std::string_view logged;
  };
  const Keys cases[] = {
      {"F10, Down, Enter", {XK_F10, XK_Down, XK_Return}, "INFO js: new"},
      {"Alt, Right, Right, Down, Enter", {XK_Alt_L, XK_Right, XK_Right, XK_Down, XK_Return}, "INFO js: about"},
  };
  // The pointer away from where the menus open: a row under it would be
  // the one the keys start from.
  move_to(wx + 250, wy + kBarHeight + 150);
  for (const Keys& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = runner_->output().size();
    for (const KeySym key : c.keys) {
      type(key);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(output_until([&](const std::string& out) { return out.find(c.logged, before) != std::string::npos; }))
        << runner_->output().substr(before);
  }

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// A dark app's menu bar on screen is the window shell's dark paint, and
// the menu it opens is dark too, with its item's icon (red, a blue frame,
// fitted into 16 pixels) in the check column of the item's row: the menu's
// 1 px border, then the icon from 6 pixels into the 28 of the column and
// 3 into the row's 22.
TEST_F(DesktopInputTest, ADarkAppsBarAndMenuAreDrawnDarkWithTheItemsIcon) {
  constexpr Rgb kDark{0x2b, 0x2b, 0x2b}, kIcon{0xff, 0, 0}, kIconEdge{0, 0, 0xff};
  std::string script(kMenuAppScript);
  const std::string plain = R"({ label: "&New", onSelect: () => console.log("new") })";
  ASSERT_NE(script.find(plain), std::string::npos);
  script.replace(script.find(plain), plain.size(),
                 R"({ label: "&New", icon: "asset:/new.png", onSelect: () => console.log("new") })");
  TestApp app(script, kMenuAppTitle, kMenuAppWidth, kMenuAppHeight, R"(, "appearance": "dark")");
  ASSERT_TRUE(app.compiled());
  app.write_png_asset("new.png", 32, 32, kIcon, kIconEdge);
  const auto origin = start_app(app.dir(), kMenuAppTitle, 30, kBarHeight + 150, kMenuAppPage);
  ASSERT_TRUE(origin) << "the window did not show its page\n" << runner_->output();
  const auto [wx, wy] = *origin;
  EXPECT_TRUE(screen_until(wx + 280, wy + kBarY, kDark)) << "the bar: " << hex(screen_at(wx + 280, wy + kBarY));
  EXPECT_TRUE(screen_until(wx + 2, wy + 2, kDark)) << "File's item: " << hex(screen_at(wx + 2, wy + 2));

  click_at(wx + kFileX, wy + kBarY);
  const int row = wy + kBarHeight + 1;
  ASSERT_TRUE(screen_until(wx + 15, row + 11, kIcon, true))
      << "no icon in File's menu: the screen shows " << hex(screen_at(wx + 15, row + 11));
  EXPECT_TRUE(screen_at(wx + 7, row + 3).near(kIconEdge, kTolerance)) << hex(screen_at(wx + 7, row + 3));
  EXPECT_TRUE(screen_at(wx + 6, row + 11).near(kDark, kTolerance)) << "left of the icon: " << hex(screen_at(wx + 6, row + 11));
  EXPECT_TRUE(screen_at(wx + 110, row + 2).near(kDark, kTolerance)) << "the menu: " << hex(screen_at(wx + 110, row + 2));
  type(XK_Escape);
  EXPECT_TRUE(screen_until(wx + 15, row + 11, kIcon, false)) << "the menu stayed open";

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

// The input example's name field (20, 236, 300 x 40 in a 360 px wide
// window) opens its edit menu at a right click; the menu reaches past the
// window's right edge, and Escape takes it away.
TEST_F(DesktopInputTest, TheInputExamplesFieldOpensItsEditMenuAtARightClick) {
  const fs::path input = fs::path(QEL_EXAMPLES_BUILD_DIR) / "input";
  const auto origin = start_app(input, "Input", 300, 256, Rgb{0xff, 0xff, 0xff});
  ASSERT_TRUE(origin) << "the input example did not show its page\n" << runner_->output();
  const auto [wx, wy] = *origin;
  const int x = wx + 390, y = wy + 256 + 12;  // beyond the window, in the menu's first row
  const Rgb before = screen_at(x, y);
  ASSERT_FALSE(before.near(kMenuFill, kTolerance)) << hex(before);
  move_to(wx + 300, wy + 256);
  press(Button3);
  EXPECT_TRUE(screen_until(x, y, kMenuFill, true)) << "no menu: the screen shows " << hex(screen_at(x, y)) << "\n"
                                                   << runner_->output();
  type(XK_Escape);
  EXPECT_TRUE(screen_until(x, y, kMenuFill, false)) << "the menu stayed open";

  ASSERT_TRUE(os::window::sdl::testing::send_close_request(x_, window_));
  EXPECT_EQ(runner_->wait(kPatience).status, 0);
}

}  // namespace
}  // namespace runner
