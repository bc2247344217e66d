// A further window's component lives as long as the window: the script
// shows a blue panel in a second window and keeps the main window's page
// grey until that panel's component is cleaned up, when the page turns
// green. The run is headless in this process; a message hook closes the
// panel as its close button would once both windows wrote a frame, waits
// for the main window's next frames and then closes the main window. The
// main window's frames, in order, go from grey to green and never back.
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/testing/frames.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
using qel_platform_windows::app_window::window_data_of;
using qel_platform_windows::app_window::WindowKind;
using testing_support::frames_by_window;
using testing_support::Rgb;

constexpr const char* kPanelScript = R"(
import { mount, signal, cleanup } from "qel";
import { Window } from "qel/desktop";
import { element, prop, spread } from "qel:rt";
const panelGone = signal(false);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: panelGone() ? "#16a34a" : "#e2e8f0" };
  } });
  return page;
});
Window.open(() => {
  cleanup(() => panelGone.set(true));
  const panel = element("view");
  prop(panel, "style", { width: 120, height: 80, backgroundColor: "#1d4ed8" });
  return panel;
}, { id: "panel", title: "Panel", defaultSize: { width: 120, height: 80 } });
)";

constexpr uintptr_t kPanelPollTimer = 0x7E58;
constexpr Rgb kPageGrey{0xe2, 0xe8, 0xf0};
constexpr Rgb kPageGreen{0x16, 0xa3, 0x4a};
constexpr Rgb kPanelBlue{0x1d, 0x4e, 0xd8};
constexpr Rgb kBlank{0xff, 0xff, 0xff};

struct PanelWatch {
  fs::path frames;
  w::Hwnd main{};
  w::Hwnd panel{};
  bool panel_closed = false;
  // The main window's frames when the hook last looked.
  std::size_t main_frames_seen = 0;
  bool main_closed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::mutex panel_watch_mutex;
PanelWatch panel_watch;

// The frames of the window whose first frame is `width` pixels wide
// (windows are numbered by their first frame, across the runs of one
// process): the main window is 200 wide, the panel 120.
std::vector<fs::path> frames_of_width(const fs::path& dir, uint32_t width) {
  for (const auto& [window, paths] : frames_by_window(dir)) {
    std::string error;
    const auto first = testing_support::load_image(paths.front(), &error);
    if (first && first->width() == width) return paths;
  }
  return {};
}
std::vector<fs::path> main_frames(const fs::path& dir) { return frames_of_width(dir, 200); }

// Whether the main window's last frame shows the grey page (not the blank
// client area a window may present before the page reaches it).
bool main_shows_the_page(const fs::path& dir) {
  const std::vector<fs::path> drawn = main_frames(dir);
  if (drawn.empty()) return false;
  std::string error;
  const auto last = testing_support::load_image(drawn.back(), &error);
  return last && last->at(100, 60).near(kPageGrey, 8);
}

void close_main_after_panel(PanelWatch& seen) {
  if (std::exchange(seen.main_closed, true) || !seen.main) return;
  (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
}

w::LResult watch_panel_run(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && (wparam & w::PM_REMOVE) != 0 && msg->hwnd) {
    std::lock_guard lock(panel_watch_mutex);
    PanelWatch& seen = panel_watch;
    if (auto data = window_data_of(msg->hwnd)) {
      if (data->main && !seen.main) {
        seen.main = msg->hwnd;
        (void)w::set_timer(seen.main, kPanelPollTimer, 20, nullptr);
      }
      if (data->kind == WindowKind::Secondary) seen.panel = msg->hwnd;
    }
    if (seen.panel && seen.main && !seen.panel_closed && w::is_window_visible(seen.panel) &&
        frames_by_window(seen.frames).size() == 2 && main_shows_the_page(seen.frames)) {
      seen.panel_closed = true;
      seen.main_frames_seen = main_frames(seen.frames).size();
      (void)w::post_message(seen.panel, w::WM_CLOSE, 0, 0);
    } else if (seen.panel_closed && !seen.main_closed) {
      // Once the main window drew a frame after the close, and that frame
      // is green, the run may end.
      const std::vector<fs::path> drawn = main_frames(seen.frames);
      if (drawn.size() > seen.main_frames_seen) {
        seen.main_frames_seen = drawn.size();
        std::string error;
        const auto last = testing_support::load_image(drawn.back(), &error);
        if (last && last->at(100, 60).near(kPageGreen, 8)) close_main_after_panel(seen);
      }
    }
    if (std::chrono::steady_clock::now() - seen.started > std::chrono::seconds(20)) close_main_after_panel(seen);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(WindowScopeRun, ClosingASecondWindowCleansUpTheComponentItShowed) {
  // The panel is the app's last further window: closing it does not end
  // the run under the explicit quit mode.
  testing_support::TestApp app(kPanelScript, "Scope", 200, 120, R"(, "application": {"quitMode": "explicit"})");
  ASSERT_TRUE(app.compiled());
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  {
    std::lock_guard lock(panel_watch_mutex);
    panel_watch = PanelWatch{};
    panel_watch.frames = frames.path();
  }
  // The hook ends the run: no frame count does.
  ASSERT_EQ(testing_support::run_in_process(app.dir(), scratch.path(), watch_panel_run,
                                            {{"QEL_OS_FRAMES_DIR", frames.path().string()}}, 1'000'000),
            0);
  {
    std::lock_guard lock(panel_watch_mutex);
    ASSERT_TRUE(panel_watch.panel) << "no second window was made";
    ASSERT_TRUE(panel_watch.panel_closed) << "the panel never showed with both windows drawn";
  }

  const std::map<uint32_t, std::vector<fs::path>> files = frames_by_window(frames.path());
  ASSERT_EQ(files.size(), 2u);
  std::string error;
  const std::vector<fs::path> panel_frames = frames_of_width(frames.path(), 120);
  ASSERT_FALSE(panel_frames.empty());
  const std::optional<testing_support::Image> panel = testing_support::load_image(panel_frames.front(), &error);
  ASSERT_TRUE(panel) << error;
  EXPECT_TRUE(panel->at(60, 40).near(kPanelBlue, 8)) << testing_support::hex(panel->at(60, 40));

  // The main window's frames: grey while the panel lives, then green. A
  // window may present its blank (white) client area once before the page's
  // first frame reaches it; only such frames may come before the grey.
  std::vector<char> shades;
  const std::vector<fs::path> main = main_frames(frames.path());
  ASSERT_FALSE(main.empty());
  for (const fs::path& path : main) {
    const std::optional<testing_support::Image> image = testing_support::load_image(path, &error);
    ASSERT_TRUE(image) << path << ": " << error;
    const auto pixel = image->at(100, 60);
    shades.push_back(pixel.near(kPageGrey, 8)    ? 'g'
                     : pixel.near(kPageGreen, 8) ? 'G'
                     : pixel.near(kBlank, 0)     ? 'w'
                                                 : '?');
    if (shades.back() == '?') ADD_FAILURE() << path << ": " << testing_support::hex(pixel);
  }
  const std::string all(shades.begin(), shades.end());
  const std::string order = all.substr(std::min(all.find_first_not_of('w'), all.size()));
  EXPECT_TRUE(order.starts_with("g")) << all;
  EXPECT_EQ(order.find('w'), std::string::npos) << "a blank frame after the page's: " << all;
  EXPECT_TRUE(order.ends_with("G")) << order;
  EXPECT_EQ(order.find('?'), std::string::npos) << order;
  EXPECT_EQ(order.find("Gg"), std::string::npos) << "back to grey: " << order;
  RecordProperty("main_window_frames", order);
}

}  // namespace
}  // namespace runner
