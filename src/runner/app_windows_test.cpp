// A second window end to end: a small application runs headless in this
// process, its script opens a modal dialog owned by the main window, and a
// message hook watches both windows as the UI thread retrieves its
// messages: while the dialog is shown the main window is disabled; once
// the dialog's first frame was written the hook closes the dialog as its
// close button would, sees the main window enabled again and then closes
// the main window, which ends the run. The dialog's frames are the second
// window's PNG files (windows are numbered in the order they first show a
// frame).
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "os/registry/registry.h"
#include "os/testing/env_guard.h"
#include "os/window/hooks.h"
#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/window_state/state.h"
#include "runner/entry.h"
#include "runner/testing/frames.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
using qel_platform_windows::app_window::window_data_of;

// The main window shows a slate page, and a modal dialog owned by it opens
// centred over it. `Window.open` answers the dialog's `WindowRef`: the
// script lists the open windows and logs when the dialog closes.
constexpr const char* kScript = R"(import { mount } from "qel";
import { Window, windows } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

function label(words, color) {
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 26, color });
  insert(text, words);
  return text;
}

function Main() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-slate-200");
  insert(page, label("Main window", "#0f172a"));
  return page;
}

function Dialog() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center gap-3 w-60 h-40 bg-emerald-100");
  insert(page, label("Dialog", "#064e3b"));
  const bar = element("view");
  prop(bar, "class", "w-40 h-8 rounded-md bg-emerald-500");
  insert(page, bar);
  return page;
}

const openIds = () => windows().map((w) => w.id).join(", ");

mount(Main);
const dialog = Window.open(Dialog, {
  id: "dialog",
  kind: "dialog",
  parent: "main",
  modal: true,
  title: "Dialog",
  defaultSize: { width: 240, height: 160 },
  defaultPosition: "parentCenter",
});
console.log("open windows: " + openIds() + "; the dialog's parent is " + dialog.parent.id);
dialog.on("close", () => console.log("the dialog closed; open windows: " + openIds()));
)";
using qel_platform_windows::app_window::WindowKind;
using testing_support::frames_by_window;
using testing_support::Rgb;

struct Watch {
  fs::path frames;
  w::Hwnd main{};
  w::Hwnd dialog{};
  // Messages retrieved while the dialog was visible, and how many of them
  // found the main window enabled.
  int shown_samples = 0;
  int main_enabled_while_shown = 0;
  std::optional<w::Hwnd> dialog_owner;
  std::optional<w::Rect> main_bounds;
  std::optional<w::Rect> dialog_bounds;
  bool dialog_closed = false;
  std::optional<bool> main_enabled_after;
  bool main_closed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

constexpr uintptr_t kPollTimer = 0x7E57;

std::mutex watch_mutex;
Watch watch;

void close_main_once(Watch& seen) {
  if (std::exchange(seen.main_closed, true) || !seen.main) return;
  (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
}

w::LResult watch_windows(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && (wparam & w::PM_REMOVE) != 0 && msg->hwnd) {
    std::lock_guard lock(watch_mutex);
    Watch& seen = watch;
    if (auto data = window_data_of(msg->hwnd)) {
      if (data->main && !seen.main) {
        seen.main = msg->hwnd;
        // A timer of the test's own keeps messages coming while the
        // application idles, so that the hook looks again.
        (void)w::set_timer(seen.main, kPollTimer, 20, nullptr);
      }
      if (data->kind == WindowKind::Secondary) seen.dialog = msg->hwnd;
    }
    if (seen.dialog && seen.main && !seen.dialog_closed && w::is_window_visible(seen.dialog)) {
      ++seen.shown_samples;
      if (w::is_window_enabled(seen.main)) ++seen.main_enabled_while_shown;
      seen.dialog_owner = w::get_window(seen.dialog, w::GW_OWNER);
      seen.main_bounds = qel_platform_windows::window_state::visible_bounds(seen.main);
      seen.dialog_bounds = qel_platform_windows::window_state::visible_bounds(seen.dialog);
      if (frames_by_window(seen.frames).size() == 2) {
        seen.dialog_closed = true;
        (void)w::post_message(seen.dialog, w::WM_CLOSE, 0, 0);
      }
    } else if (seen.dialog_closed && !seen.main_enabled_after && !w::is_window_visible(seen.dialog)) {
      seen.main_enabled_after = w::is_window_enabled(seen.main);
      close_main_once(seen);
    }
    // A run that goes wrong still ends.
    if (std::chrono::steady_clock::now() - seen.started > std::chrono::seconds(20)) close_main_once(seen);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(AppWindowsRun, AModalDialogOpensCentredOverTheMainWindowAndDisablesItUntilItCloses) {
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  os::testing::EnvGuard env;
  testing_support::TestApp app(kScript, "Windows", 480, 320);
  ASSERT_TRUE(app.compiled());
  env.set("QEL_APP_DIR", app.dir().string());
  env.set("QEL_OS_BACKEND", "headless");
  env.set("QEL_OS_FRAMES_DIR", frames.path().string());
  env.set("QEL_REGISTRY_FILE", (scratch.path() / "registry.json").string());
  env.unset("QEL_CLOSE_AFTER_FRAMES");
  env.unset("QEL_RESTART_AFTER");
  env.unset("QEL_FPS");
  os::registry::reset_for_testing();
  qel_engine::start::reset_for_testing();
  {
    std::lock_guard lock(watch_mutex);
    watch = Watch{};
    watch.frames = frames.path();
  }

  const EntryResult result = run_entry({"qel-runner"}, [](UiStart start) {
    ASSERT_TRUE(w::set_windows_hook(w::WH_GETMESSAGE, watch_windows));
    ui_thread_main(std::move(start));
  });
  ASSERT_EQ(result.status, 0);

  std::lock_guard lock(watch_mutex);
  ASSERT_TRUE(watch.dialog) << "no second window was made";
  ASSERT_GT(watch.shown_samples, 0) << "the dialog was never shown";
  EXPECT_EQ(watch.main_enabled_while_shown, 0) << "the main window took input while the dialog was shown";
  EXPECT_EQ(watch.dialog_owner, watch.main);
  ASSERT_TRUE(watch.main_enabled_after) << "the dialog's close was not seen";
  EXPECT_TRUE(*watch.main_enabled_after);

  // Centred over the main window's visible frame.
  ASSERT_TRUE(watch.main_bounds && watch.dialog_bounds);
  const auto centre = [](const w::Rect& r) { return std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  const auto [mx, my] = centre(*watch.main_bounds);
  const auto [dx, dy] = centre(*watch.dialog_bounds);
  EXPECT_NEAR(dx, mx, 2);
  EXPECT_NEAR(dy, my, 2);

  // Two windows wrote frames; the dialog's first one shows its page and the
  // bar in its middle.
  const std::map<uint32_t, std::vector<fs::path>> files = frames_by_window(frames.path());
  ASSERT_EQ(files.size(), 2u);
  std::optional<testing_support::Image> dialog_frame;
  for (const auto& [window, paths] : files) {
    std::string error;
    std::optional<testing_support::Image> image = testing_support::load_image(paths.front(), &error);
    ASSERT_TRUE(image) << paths.front() << ": " << error;
    if (image->width() == 240 && image->height() == 160) dialog_frame = std::move(image);
  }
  ASSERT_TRUE(dialog_frame) << "no window drew a 240 x 160 frame";
  const Rgb page{0xd1, 0xfa, 0xe5};
  const Rgb bar{0x00, 0xbc, 0x7d};
  EXPECT_TRUE(dialog_frame->at(8, 8).near(page, 8)) << testing_support::hex(dialog_frame->at(8, 8));
  EXPECT_TRUE(dialog_frame->at(120, 100).near(bar, 8)) << testing_support::hex(dialog_frame->at(120, 100));
}

}  // namespace
}  // namespace runner
