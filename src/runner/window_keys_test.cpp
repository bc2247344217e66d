// A shortcut opens a window, through the whole program headless in this
// process: the script binds mod+i to a handler that opens its `<Window>`
// (a blue panel). Once the main window drew its page, a person presses
// Ctrl+I; the handler logs and the panel's window opens and draws. Then
// `close()` on the panel's `WindowRef` closes it, and `onOpenChange`
// hears {open: false, reason: "close"}.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_util/log.h"
#include "runner/testing/frames.h"
#include "runner/testing/in_process.h"
#include "runner/testing/scenario.h"
#include "runner/testing/script_log.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
using testing_support::Rgb;

constexpr const char* kScript = R"(
import { mount, signal, keymap } from "qel";
import { Window } from "qel/desktop";
import { element, prop } from "qel:rt";

function page(colour, width, height) {
  const view = element("view");
  prop(view, "style", { width, height, backgroundColor: colour });
  return view;
}
const showTools = signal(false);
keymap.bind("mod+i", (e) => {
  console.log(e.keystroke + " pressed");
  showTools.set(!showTools());
});
mount(() => [
  page("#e2e8f0", "100%", "100%"),
  Window({
    id: "tools",
    title: "Tools",
    defaultSize: { width: 120, height: 80 },
    get open() { return showTools(); },
    onOpenChange: (e) => {
      console.log("tools: open " + e.open + ", reason " + e.reason);
      showTools.set(false);
    },
    ref: (tools) => {
      console.log("tools opened");
      setTimeout(() => tools.close(), 400);
    },
    get children() { return page("#1d4ed8", 120, 80); },
  }),
]);
)";

constexpr uintptr_t kPollTimer = 0x7E5B;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr Rgb kGrey{0xe2, 0xe8, 0xf0};
constexpr Rgb kBlue{0x1d, 0x4e, 0xd8};

struct Watch {
  fs::path frames;
  w::Hwnd main{};
  bool pressed = false;
  bool closed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};
std::mutex watch_mutex;
Watch watch;

// The last frame of the window whose frames are `width` wide.
std::optional<testing_support::Image> last_frame_of_width(const fs::path& dir, uint32_t width) {
  for (const auto& [window, paths] : testing_support::frames_by_window(dir)) {
    std::string error;
    std::optional<testing_support::Image> image = testing_support::load_image(paths.back(), &error);
    if (image && image->width() == width) return image;
  }
  return std::nullopt;
}

using testing_support::ScriptLog;
ScriptLog* script_log = nullptr;

// On the UI thread at each message: presses Ctrl+I once the main window
// shows its page, and closes the main window once the panel window was
// closed again (the log says so), or when the run takes too long.
w::LResult drive(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code != w::HC_ACTION || (wparam & w::PM_REMOVE) == 0 || !msg->hwnd) {
    return w::call_next_hook(code, wparam, lparam);
  }
  std::lock_guard lock(watch_mutex);
  Watch& seen = watch;
  if (auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd); data && data->main && !seen.main) {
    seen.main = msg->hwnd;
    (void)w::set_timer(seen.main, kPollTimer, 20, nullptr);
  }
  if (!seen.main || seen.closed) return w::call_next_hook(code, wparam, lparam);
  const bool timed_out = std::chrono::steady_clock::now() - seen.started > std::chrono::seconds(20);
  if (!seen.pressed) {
    const std::optional<testing_support::Image> main = last_frame_of_width(seen.frames, 200);
    if (main && main->at(100, 60).near(kGrey, 8)) {
      seen.pressed = true;
      w::testing::Injector person;
      person.key_down(VK_CONTROL);
      person.key('I');
      person.key_up(VK_CONTROL);
    }
  } else if (timed_out || (script_log && script_log->text().find("reason close") != std::string::npos)) {
    seen.closed = true;
    (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
  }
  if (timed_out && !seen.closed) {
    seen.closed = true;
    (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(WindowKeysRun, CtrlIOpensTheToolsWindowAndItsCloseTellsOnOpenChange) {
  ScriptLog log{"js"};
  qel_util::log::reset_for_testing();
  ASSERT_TRUE(qel_util::log::set_logger(&log, qel_util::log::Level::Trace));
  script_log = &log;
  testing_support::TestApp app(kScript, "Keys", 200, 120, R"(, "application": {"quitMode": "explicit"})");
  ASSERT_TRUE(app.compiled());
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  {
    std::lock_guard lock(watch_mutex);
    watch = Watch{};
    watch.frames = frames.path();
  }
  const int status = testing_support::run_in_process(app.dir(), scratch.path(), drive,
                                                     {{"QEL_OS_FRAMES_DIR", frames.path().string()}}, 1'000'000);
  script_log = nullptr;
  const std::string lines = log.text();
  qel_util::log::reset_for_testing();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(testing_support::lines_in_order(
      lines, {"INFO js: mod+i pressed", "INFO js: tools opened", "INFO js: tools: open false, reason close"}))
      << lines;
  const std::optional<testing_support::Image> panel = last_frame_of_width(frames.path(), 120);
  ASSERT_TRUE(panel) << "the tools window drew no frame\n" << lines;
  EXPECT_TRUE(panel->at(60, 40).near(kBlue, 8)) << testing_support::hex(panel->at(60, 40));
}

}  // namespace
}  // namespace runner
