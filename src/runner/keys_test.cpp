// The keys example through the whole program, run headless in this
// process: once its shortcut is registered (the swatch turns amber), Tab
// gives the button the focus and Space goes down, repeats twice and comes
// up; the button turns blue (one press; a second would turn it red). Then
// Ctrl+Shift+K is pressed while another program has the keyboard (the hot
// keys' test press): the shortcut's handler turns the swatch green and
// logs. The frames are checked in order once the run ended.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_util/log.h"
#include "runner/testing/frames.h"
#include "runner/testing/in_process.h"
#include "runner/testing/scenario.h"
#include "runner/testing/script_log.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;
using testing_support::Rgb;

constexpr uintptr_t kPollTimer = 0x7E5A;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_SPACE = 0x20;
// A point inside the button below its label, and one inside the swatch.
constexpr uint32_t kButtonX = 90, kButtonY = 85;
constexpr uint32_t kSwatchX = 240, kSwatchY = 60;

// What a frame shows: the button's and the swatch's colour by name.
std::string state_of(const testing_support::Image& frame) {
  const auto name = [&](uint32_t x, uint32_t y) -> std::string {
    if (x >= frame.width() || y >= frame.height()) return "none";
    const Rgb c = frame.at(x, y);
    const std::pair<const char*, Rgb> colours[] = {{"grey", {0xe2, 0xe8, 0xf0}}, {"blue", {0x25, 0x63, 0xeb}},
                                                   {"red", {0xdc, 0x26, 0x26}},  {"amber", {0xf5, 0x9e, 0x0b}},
                                                   {"green", {0x16, 0xa3, 0x4a}}, {"white", {0xff, 0xff, 0xff}}};
    for (const auto& [n, colour] : colours) {
      if (c.near(colour, 8)) return n;
    }
    return testing_support::hex(c);
  };
  return name(kButtonX, kButtonY) + "/" + name(kSwatchX, kSwatchY);
}

// The script's lines and the shortcut's, kept from every thread.
using testing_support::ScriptLog;

struct Watch {
  fs::path frames;
  w::Hwnd main{};
  int stage = 0;  // 0 waits for the shortcut, 1 for the press, 2 for the shortcut's press
  bool closed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};
std::mutex watch_mutex;
Watch watch;

std::optional<std::string> last_state(const fs::path& frames) {
  const auto windows = testing_support::frames_by_window(frames);
  if (windows.empty() || windows.begin()->second.empty()) return std::nullopt;
  std::string error;
  const auto image = testing_support::load_image(windows.begin()->second.back(), &error);
  if (!image) return std::nullopt;
  return state_of(*image);
}

// On the UI thread, at each message it takes: acts on what the last frame
// shows, and closes the main window once the swatch turned green.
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
  const std::optional<std::string> state = last_state(seen.frames);
  const bool timed_out = std::chrono::steady_clock::now() - seen.started > std::chrono::seconds(20);
  w::testing::Injector person;
  if (seen.stage == 0 && state == "grey/amber") {
    seen.stage = 1;
    person.key(VK_TAB);
    // Held down: the second and third key-downs are repeats.
    for (int i = 0; i < 3; ++i) person.key_down(VK_SPACE);
    person.key_up(VK_SPACE);
  } else if (seen.stage == 1 && state && state->starts_with("blue/")) {
    seen.stage = 2;
    os::hotkey::testing::press(os::hotkey::MOD_CONTROL | os::hotkey::MOD_SHIFT, 'K');
  } else if ((seen.stage == 2 && state && state->ends_with("/green")) || timed_out) {
    seen.closed = true;
    (void)w::post_message(seen.main, w::WM_CLOSE, 0, 0);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(KeysRun, SpaceHeldPressesTheButtonOnceAndTheShortcutsPressReachesItsHandler) {
  ScriptLog log{"js", "qel_platform_windows::global_shortcut"};
  qel_util::log::reset_for_testing();
  ASSERT_TRUE(qel_util::log::set_logger(&log, qel_util::log::Level::Trace));
  os::hotkey::testing::reset_for_testing();
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  {
    std::lock_guard lock(watch_mutex);
    watch = Watch{};
    watch.frames = frames.path();
  }
  const int status = testing_support::run_in_process(fs::path(QEL_EXAMPLES_BUILD_DIR) / "keys", scratch.path(), drive,
                                                     {{"QEL_OS_FRAMES_DIR", frames.path().string()}}, 1'000'000);
  const std::string lines = log.text();
  qel_util::log::reset_for_testing();
  os::hotkey::testing::reset_for_testing();
  EXPECT_EQ(status, 0);

  // Every frame in order, each state once as it changes.
  std::vector<std::string> states;
  const auto windows = testing_support::frames_by_window(frames.path());
  ASSERT_FALSE(windows.empty()) << "no frame";
  for (const fs::path& file : windows.begin()->second) {
    std::string error;
    const auto image = testing_support::load_image(file, &error);
    ASSERT_TRUE(image) << error;
    const std::string state = state_of(*image);
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  const auto registered = std::find(states.begin(), states.end(), "grey/amber");
  ASSERT_NE(registered, states.end()) << ::testing::PrintToString(states) << "\n" << lines;
  EXPECT_EQ(std::vector<std::string>(registered, states.end()),
            (std::vector<std::string>{"grey/amber", "blue/amber", "blue/green"}))
      << ::testing::PrintToString(states);

  EXPECT_TRUE(testing_support::lines_in_order(lines, {"INFO js: keys: ctrl+shift+k registered true",
                                                      "INFO js: keys: button pressed 1",
                                                      "INFO js: keys: ctrl+shift+k pressed"}));
  EXPECT_EQ(lines.find("keys: button pressed 2"), std::string::npos) << lines;
}

}  // namespace
}  // namespace runner
