/*
 * Checks hook registration and the order of events against posted messages, all on one thread. The
 * fixture installs a hook for the two cloak events; the tests raise them by changing a window's
 * shell cloak and receive them by peeking with PM_REMOVE. A recording procedure collects what
 * arrives.
 */
#include "os/window/win_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/window/dwm.h"
#include "os/window/queue.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using test_support::WindowFixture;

std::vector<std::pair<uint32_t, int32_t>> g_events;

void record_event(Hwineventhook, uint32_t event, Hwnd, int32_t, int32_t id_child, uint32_t, uint32_t) {
  g_events.emplace_back(event, id_child);
}

class WinEventTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    g_events.clear();
    hook = *set_win_event_hook(EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED, record_event, 0, 0, 0);
  }
  void TearDown() override {
    (void)unhook_win_event(hook);
    dwm::testing::reset();
    WindowFixture::TearDown();
  }
  Hwineventhook hook;
};

TEST_F(WinEventTest, EventsComeAfterThePostsThatWereWaiting) {
  const Hwnd w = create();
  ASSERT_TRUE(post_message(w, WM_APP + 1, 0, 0));
  dwm::testing::set_shell_cloaked(w, true);
  ASSERT_TRUE(post_message(w, WM_APP + 2, 0, 0));
  Msg msg{};
  // A peek that keeps messages runs no event.
  ASSERT_TRUE(peek_message(msg, {}, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1);
  ASSERT_TRUE(peek_message(msg, {}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1);
  // The event was queued behind the first post, so that retrieval has not reached it.
  EXPECT_TRUE(g_events.empty());
  // This call meets the event first, runs its procedure and goes on to return the second post.
  ASSERT_TRUE(peek_message(msg, {}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 2);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].first, EVENT_OBJECT_CLOAKED);
  EXPECT_EQ(*dwm::get_cloaked(w), dwm::DWM_CLOAKED_SHELL);
  // No change, no event; out of the range, no event.
  dwm::testing::set_shell_cloaked(w, true);
  raise_win_event(0x8001, w, OBJID_WINDOW, 0);
  dwm::testing::set_shell_cloaked(w, false);
  // The queue holds only the uncloak event: its procedure runs, yet no message is left to return.
  EXPECT_FALSE(peek_message(msg, {}, 0, 0, PM_REMOVE));
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1].first, EVENT_OBJECT_UNCLOAKED);
}

TEST_F(WinEventTest, HooksAreCheckedAndRemoved) {
  EXPECT_FALSE(set_win_event_hook(2, 1, record_event, 0, 0, 0).has_value());
  EXPECT_FALSE(set_win_event_hook(1, 2, nullptr, 0, 0, 0).has_value());
  EXPECT_FALSE(set_win_event_hook(1, 2, record_event, 0, 0, 4).has_value()) << "in context";
  EXPECT_TRUE(unhook_win_event(hook));
  // The handle's entry is gone, so a second removal erases nothing and answers false.
  EXPECT_FALSE(unhook_win_event(hook));
  const Hwnd w = create();
  dwm::testing::set_shell_cloaked(w, true);
  Msg msg{};
  (void)peek_message(msg, {}, 0, 0, PM_REMOVE);
  EXPECT_TRUE(g_events.empty());
  // TearDown unhooks whatever the member holds, so it gets a live handle again.
  hook = *set_win_event_hook(EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED, record_event, 0, 0, 0);
}

}  // namespace
}  // namespace os::window
