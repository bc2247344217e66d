/*
 * Checks the ids of registered messages and how windows gain, keep and lose taskbar buttons. The
 * fixture starts the taskbar, makes windows, and counts the button message by serving the queue
 * and then searching the recorded calls. Those counts add up over a test.
 */
#include "os/window/taskbar_buttons.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "os/window/registered_messages.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using test_support::Call;
using test_support::g_calls;
using test_support::kClass;

// Registered ids lie in 0xC000 to 0xFFFF; spellings that differ only in case must share one.
TEST(RegisteredMessages, ANameHasOneIdFromC000WhateverItsCase) {
  const uint32_t created = register_window_message(u"TaskbarCreated");
  EXPECT_GE(created, 0xC000u);
  EXPECT_LE(created, 0xFFFFu);
  EXPECT_EQ(register_window_message(u"taskbarcreated"), created);
  EXPECT_EQ(register_window_message(u"TASKBARCREATED"), created);
  const uint32_t other = register_window_message(u"qel-registered-message-test");
  EXPECT_NE(other, created);
  EXPECT_GE(other, 0xC000u);
  EXPECT_EQ(register_window_message(u""), 0u);
}

class TaskbarButtonTest : public test_support::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Comes after the base set-up, since a reset made there would stop the taskbar again.
    testing::set_taskbar_running(true);
  }
  Hwnd make(uint32_t ex_style, Hwnd owner = Hwnd{}, uint32_t style = WS_OVERLAPPEDWINDOW) {
    auto hwnd = create_window(CreateParams{ex_style, kClass, u"t", style, 0, 0, 200, 100, owner});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // failure the test goes on with an empty handle.
    EXPECT_TRUE(hwnd.has_value());
    return hwnd.value_or(Hwnd{});
  }
  // How often the window heard "TaskbarButtonCreated" once its posts were served.
  size_t created_count(Hwnd hwnd) {
    // The message is posted, not sent, so it is recorded only once the queue has been served.
    testing::pump_until_idle();
    const uint32_t message = register_window_message(kTaskbarButtonCreated);
    return std::ranges::count_if(g_calls, [&](const Call& c) { return c.hwnd == hwnd && c.message == message; });
  }
};

TEST_F(TaskbarButtonTest, TopLevelWindowsGetAButtonAtTheirFirstShowByOwnerAndStyle) {
  const Hwnd owner = make(0);
  struct Case {
    const char* name;
    uint32_t ex_style;
    bool owned;
    bool button;
  };
  // For "owned", neither half of the button condition holds. For "owned app window",
  // WS_EX_APPWINDOW settles it before the owner is looked at.
  const Case cases[] = {
      {"unowned", 0, false, true},
      {"owned", 0, true, false},
      {"unowned tool window", WS_EX_TOOLWINDOW, false, false},
      {"owned app window", WS_EX_APPWINDOW, true, true},
      {"app tool window", WS_EX_APPWINDOW | WS_EX_TOOLWINDOW, false, true},
  };
  for (const Case& c : cases) {
    const Hwnd hwnd = make(c.ex_style, c.owned ? owner : Hwnd{});
    EXPECT_FALSE(has_taskbar_button(hwnd)) << c.name << ": not before it is shown";
    show_window(hwnd, SW_SHOWNOACTIVATE);
    EXPECT_EQ(has_taskbar_button(hwnd), c.button) << c.name;
    // Each case has a window of its own, so the count starts from zero every time.
    EXPECT_EQ(created_count(hwnd), c.button ? 1u : 0u) << c.name;
  }
}

TEST_F(TaskbarButtonTest, AButtonStaysWhileHiddenGoesWithItsWindowAndIsMadeAgainOnARestart) {
  const Hwnd a = make(0);
  const Hwnd b = make(0);
  // With WS_CHILD the owner argument carries the parent.
  const Hwnd child = make(0, a, WS_CHILD);
  show_window(a, SW_SHOW);
  show_window(b, SW_SHOW);
  show_window(child, SW_SHOW);
  EXPECT_FALSE(has_taskbar_button(child));
  show_window(a, SW_HIDE);
  show_window(a, SW_SHOW);
  EXPECT_TRUE(has_taskbar_button(a));
  EXPECT_EQ(created_count(a), 1u) << "hiding and showing again keeps the one button";
  // The order is that of the first show: hiding a and showing it again does not move it behind b.
  EXPECT_EQ(taskbar_button_windows(), (std::vector<Hwnd>{a, b}));

  recreate_taskbar_buttons();
  // One message from the first show and one from the recreation make 2.
  EXPECT_EQ(created_count(a), 2u);
  EXPECT_EQ(created_count(b), 2u);

  ASSERT_TRUE(destroy_window(b).has_value());
  EXPECT_FALSE(has_taskbar_button(b));
  EXPECT_EQ(taskbar_button_windows(), (std::vector<Hwnd>{a}));
}

TEST_F(TaskbarButtonTest, WithoutATaskbarNoWindowGetsAButton) {
  testing::set_taskbar_running(false);
  const Hwnd stopped = make(0);
  show_window(stopped, SW_SHOW);
  EXPECT_FALSE(has_taskbar_button(stopped));
  EXPECT_EQ(created_count(stopped), 0u);
  testing::set_taskbar_running(true);
  // A new window is needed here: starting the taskbar gives no button to one that was shown while
  // it was stopped.
  const Hwnd started = make(0);
  show_window(started, SW_SHOW);
  EXPECT_TRUE(has_taskbar_button(started));
  EXPECT_EQ(created_count(started), 1u);
}

}  // namespace
}  // namespace os::window
