/*
 * Exercises the tray icon and the taskbar button through their public calls, then compares the
 * kept icons, the recorded calls and the messages that reached the windows. The fixture empties
 * both records around each test, because the icon list and the recorders belong to the process and
 * would otherwise carry over. Posted messages are seen only after the queue is pumped, which heard
 * does before it reads the log of window calls.
 */
#include "os/tray/tray.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "os/tray/taskbar.h"
#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "os/window/icon.h"
#include "os/window/registered_messages.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window_test_support.h"

namespace os::tray {
namespace {

using window::Hwnd;
using window::test_support::Call;
using window::test_support::g_calls;

constexpr uint32_t kTrayMessage = 0x8006;

class TrayTest : public window::test_support::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Set before a test creates or shows its windows, since the taskbar tests depend on a button
    // appearing at the first show.
    window::testing::set_taskbar_running(true);
    testing::reset_for_testing();
  }
  void TearDown() override {
    testing::reset_for_testing();
    WindowFixture::TearDown();
  }
  // Four pixels of four bytes each, all with the value shade, so a test can tell icons apart by
  // one number. A failed creation yields a null handle rather than stopping the test.
  window::Hicon make_icon(uint8_t shade) {
    window::icon::IconImage image{2, 2, std::vector<uint8_t>(16, shade)};
    return window::icon::create_icon(image, window::icon::Mask{2, 2, {0, 0}}).value_or(window::Hicon{});
  }
  // Uses icon_ as it stands, which is null in tests that do not assign it; NIM_ADD still succeeds
  // then and the icon is kept without pixels. The version is filled in for NIM_SETVERSION and has
  // no effect on an add or a modify.
  NotifyIconData data(Hwnd hwnd, uint32_t id, uint32_t flags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP) {
    return NotifyIconData{hwnd, id, flags, kTrayMessage, icon_, u"tip", NOTIFYICON_VERSION_4};
  }
  // The calls the window's procedure took since `from` for one message.
  std::vector<Call> heard(Hwnd hwnd, uint32_t message) {
    // Delivers what was posted so far; without it the messages from click and restart_shell would
    // still be waiting in the queue.
    window::testing::pump_until_idle();
    std::vector<Call> out;
    // Filters the whole log, not just what is new, so a second call for the same message counts
    // the earlier deliveries again.
    std::ranges::copy_if(g_calls, std::back_inserter(out), [&](const Call& c) { return c.hwnd == hwnd && c.message == message; });
    return out;
  }

  window::Hicon icon_;
};

// One table drives the whole life of an icon. The steps build on each other, so their order
// matters: "add again" fails only because "add" ran before it, and "delete again" only because of
// the delete.
TEST_F(TrayTest, AddModifyDeleteAndVersionFollowTheIconsState) {
  icon_ = make_icon(0x40);
  const Hwnd w = create();
  const Hwnd gone = create();
  ASSERT_TRUE(window::destroy_window(gone).has_value());
  struct Step {
    const char* name;
    uint32_t message;
    NotifyIconData data;
    bool succeeds;
  };
  // Names NIF_TIP alone, so callback and pixels must survive the change while show_tip is switched
  // off.
  NotifyIconData tip_only = data(w, 1, NIF_TIP);
  tip_only.tip = u"changed";
  // One above the highest version accepted; the refusal must leave version 4 from the step before
  // in place.
  NotifyIconData version5 = data(w, 1, 0);
  version5.version = 5;
  const Step steps[] = {
      {"add", NIM_ADD, data(w, 1), true},
      {"add again", NIM_ADD, data(w, 1), false},
      {"modify a missing one", NIM_MODIFY, data(w, 2), false},
      {"add another id", NIM_ADD, data(w, 2), true},
      {"modify the tip only", NIM_MODIFY, tip_only, true},
      {"version 4", NIM_SETVERSION, data(w, 1, 0), true},
      {"version 5", NIM_SETVERSION, version5, false},
      {"delete", NIM_DELETE, data(w, 2, 0), true},
      {"delete again", NIM_DELETE, data(w, 2, 0), false},
      {"version of a missing one", NIM_SETVERSION, data(w, 2, 0), false},
      {"add for a window that is gone", NIM_ADD, data(gone, 1), false},
      {"an unknown message", 3, data(w, 1), false},
  };
  for (const Step& s : steps) EXPECT_EQ(notify_icon(s.message, s.data), s.succeeds) << s.name;
  const auto icons = testing::icons();
  // Ids 1 and 2 were added and 2 was deleted. The add for the destroyed window and the one with
  // message 3 left nothing behind.
  ASSERT_EQ(icons.size(), 1u);
  const testing::ShownIcon& shown = icons[0];
  EXPECT_EQ(shown.hwnd, w);
  EXPECT_EQ(shown.id, 1u);
  EXPECT_EQ(shown.callback_message, kTrayMessage);
  EXPECT_EQ(shown.tip, u"changed");
  EXPECT_FALSE(shown.show_tip) << "the last change named no NIF_SHOWTIP";
  EXPECT_EQ(shown.version, NOTIFYICON_VERSION_4);
  // The pixels still come from the first add, as no later successful step for this icon named
  // NIF_ICON.
  EXPECT_EQ(shown.icon, (testing::IconPixels{2, 2, std::vector<uint8_t>(16, 0x40)}));
  const auto calls = testing::tray_calls();
  // Refused calls are recorded too, so there is one record per step, in the same order.
  ASSERT_EQ(calls.size(), std::size(steps));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].message, steps[i].message) << steps[i].name;
    EXPECT_EQ(calls[i].succeeded, steps[i].succeeds) << steps[i].name;
  }
}

TEST_F(TrayTest, TheAreaKeepsACopyOfTheIconAndACutTip) {
  icon_ = make_icon(0x80);
  const Hwnd w = create();
  NotifyIconData d = data(w, 1);
  d.tip = std::u16string(200, u'x');
  ASSERT_TRUE(notify_icon(NIM_ADD, d));
  // Destroyed before the pixels are compared, which would fail if the area held on to the handle
  // instead of a copy.
  ASSERT_TRUE(window::icon::destroy_icon(icon_));
  EXPECT_EQ(testing::icons()[0].tip, std::u16string(kMaxTipUnits, u'x'));
  EXPECT_EQ(testing::icons()[0].icon, (testing::IconPixels{2, 2, std::vector<uint8_t>(16, 0x80)}));
  // The record holds the tip as cut, not the 200 units passed in.
  EXPECT_EQ(testing::tray_calls()[0].tip.size(), kMaxTipUnits);
  // The subject "1" is NIM_MODIFY in decimal. The fault is used up by the first modify, so the
  // identical call after it succeeds.
  os::testing::fail_next(kFaultNotifyIcon, 1, 0, {"1"});
  EXPECT_FALSE(notify_icon(NIM_MODIFY, d)) << "the shell refused";
  EXPECT_TRUE(notify_icon(NIM_MODIFY, d));
}

// Sets up three kinds of icon: 7 is switched to version 4, 8 stays at version 0 although its data
// says 4, and 9 is added without NIF_MESSAGE and so has no callback message.
TEST_F(TrayTest, APressPostsTheCallbackInTheEncodingOfTheIconsVersion) {
  const Hwnd w = create();
  ASSERT_TRUE(notify_icon(NIM_ADD, data(w, 7)));
  ASSERT_TRUE(notify_icon(NIM_ADD, data(w, 8)));
  ASSERT_TRUE(notify_icon(NIM_SETVERSION, data(w, 7, 0)));
  ASSERT_TRUE(notify_icon(NIM_ADD, data(w, 9, NIF_ICON)));

  // The negative x checks that the anchor's words keep their sign, as on a monitor left of the
  // primary one.
  ASSERT_TRUE(testing::click(w, 7, NIN_SELECT, {-5, 1050}));
  ASSERT_TRUE(testing::click(w, 7, window::WM_CONTEXTMENU, {1900, 1040}));
  ASSERT_TRUE(testing::click(w, 8, window::WM_LBUTTONUP, {10, 10}));
  EXPECT_FALSE(testing::click(w, 9, NIN_SELECT, {0, 0})) << "no callback message";
  EXPECT_FALSE(testing::click(w, 6, NIN_SELECT, {0, 0})) << "no such icon";
  const auto calls = heard(w, kTrayMessage);
  // Five presses were tried; the two that returned false must not have posted anything.
  ASSERT_EQ(calls.size(), 3u);
  // The words are read back as signed 16-bit values, so the expected event is narrowed the same
  // way before comparing.
  EXPECT_EQ(window::low_word(calls[0].lparam), static_cast<int16_t>(NIN_SELECT));
  EXPECT_EQ(window::high_word(calls[0].lparam), 7);
  EXPECT_EQ(window::low_word(static_cast<int64_t>(calls[0].wparam)), -5);
  EXPECT_EQ(window::high_word(static_cast<int64_t>(calls[0].wparam)), 1050);
  EXPECT_EQ(window::low_word(calls[1].lparam), static_cast<int16_t>(window::WM_CONTEXTMENU));
  EXPECT_EQ(window::low_word(static_cast<int64_t>(calls[1].wparam)), 1900);
  // Before version 4: wParam the id, lParam the mouse message.
  EXPECT_EQ(calls[2].wparam, 8u);
  EXPECT_EQ(calls[2].lparam, static_cast<window::LParam>(window::WM_LBUTTONUP));
}

// Two windows with an icon each show that the list is emptied as a whole and that the message is
// sent to each window once, not once per icon.
TEST_F(TrayTest, AfterTheShellRestartsEveryIconIsGoneAndEveryWindowHearsTaskbarCreated) {
  const Hwnd a = create();
  const Hwnd b = create();
  ASSERT_TRUE(notify_icon(NIM_ADD, data(a, 1)));
  ASSERT_TRUE(notify_icon(NIM_ADD, data(b, 1)));
  testing::restart_shell();
  EXPECT_EQ(testing::icons(), std::vector<testing::ShownIcon>{});
  const uint32_t created = window::register_window_message(kTaskbarCreated);
  EXPECT_EQ(heard(a, created).size(), 1u);
  EXPECT_EQ(heard(b, created).size(), 1u);
  EXPECT_FALSE(notify_icon(NIM_MODIFY, data(a, 1))) << "gone: callers fall back to adding";
  // The same window and id can be added again, which NIM_ADD would refuse if the restart had left
  // the old entry.
  EXPECT_TRUE(notify_icon(NIM_ADD, data(a, 1)));
}

// Both icons have id 1; they are distinct because the window is part of the key.
TEST_F(TrayTest, IconsLineUpFromTheRightOfTheTaskbarStripAndGoWithTheirWindow) {
  const Hwnd a = create();
  const Hwnd b = create();
  ASSERT_TRUE(notify_icon(NIM_ADD, data(a, 1)));
  ASSERT_TRUE(notify_icon(NIM_ADD, data(b, 1)));
  // The default monitor: 1920 x 1080 with a 48-pixel taskbar; slots of 16 + 8.
  EXPECT_EQ(notify_icon_rect(a, 1), HrResult<window::Rect>(window::Rect{1896, 1044, 1920, 1068}));
  // Slot 1 has its right edge at 1920 - 1 * 24 = 1896, directly left of the first icon.
  EXPECT_EQ(notify_icon_rect(b, 1), HrResult<window::Rect>(window::Rect{1872, 1044, 1896, 1068}));
  EXPECT_EQ(notify_icon_rect(a, 2).error().hr, E_FAIL);
  ASSERT_TRUE(window::destroy_window(a).has_value());
  EXPECT_EQ(testing::icons().size(), 1u);
  // With the first window's icon gone, the second moves from index 1 to 0 and takes over the
  // rightmost slot.
  EXPECT_EQ(notify_icon_rect(b, 1), HrResult<window::Rect>(window::Rect{1896, 1044, 1920, 1068}));
}

// Follows one window from before its button exists, through its first show, to a restart. The
// calls are made in the order in which the record is compared at the end, so adding one here means
// adding it there.
TEST_F(TrayTest, TaskbarCallsFailUntilTheButtonExistsAndAreRecorded) {
  const Hwnd w = create();
  auto list = taskbar::create();
  ASSERT_TRUE(list.has_value());
  ASSERT_TRUE((*list)->init().has_value());
  const window::Hicon badge = make_icon(0xC0);
  EXPECT_EQ((*list)->set_overlay_icon(w, badge, u"7").error().hr, E_FAIL) << "no button before the first show";
  window::show_window(w, window::SW_SHOW);
  const uint32_t button_created = window::register_window_message(window::kTaskbarButtonCreated);
  EXPECT_EQ(heard(w, button_created).size(), 1u);
  EXPECT_TRUE((*list)->set_overlay_icon(w, badge, u"7").has_value());
  // A null icon clears the badge and is recorded with no pixels rather than with an empty image.
  EXPECT_TRUE((*list)->set_overlay_icon(w, window::Hicon{}, u"").has_value());
  EXPECT_TRUE((*list)->set_progress_value(w, 3, 10).has_value());
  EXPECT_TRUE((*list)->set_progress_state(w, TBPF_PAUSED).has_value());
  // The button exists by now, so this E_FAIL can come only from the armed fault, which answer
  // checks first. The subject limits it to set_overlay_icon.
  os::testing::fail_next(taskbar::kFaultTaskbar, 1, static_cast<uint32_t>(E_FAIL.value), {"set_overlay_icon"});
  EXPECT_EQ((*list)->set_overlay_icon(w, badge, u"8").error().hr, E_FAIL);

  using testing::TaskbarCall;
  const testing::IconPixels pixels{2, 2, std::vector<uint8_t>(16, 0xC0)};
  // Built field by field, because done, total and flags come after the icon and description, which
  // these calls leave empty.
  TaskbarCall value{"set_progress_value", w};
  value.done = 3;
  value.total = 10;
  TaskbarCall state{"set_progress_state", w};
  state.flags = TBPF_PAUSED;
  // Seven records: create is not among them, and the two failed badge calls keep their pixels and
  // text next to E_FAIL.
  EXPECT_EQ(testing::taskbar_calls(), (std::vector<TaskbarCall>{{"init"},
                                                                {"set_overlay_icon", w, pixels, u"7", 0, 0, 0, E_FAIL},
                                                                {"set_overlay_icon", w, pixels, u"7"},
                                                                {"set_overlay_icon", w, std::nullopt, u""},
                                                                value,
                                                                state,
                                                                {"set_overlay_icon", w, pixels, u"8", 0, 0, 0, E_FAIL}}));
  // The shell starts again: the button is made again and says so again.
  testing::restart_shell();
  // Two in total: one from the first show, still in the log, and one from the restart.
  EXPECT_EQ(heard(w, button_created).size(), 2u);
}

}  // namespace
}  // namespace os::tray
