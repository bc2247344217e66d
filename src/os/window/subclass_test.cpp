#include "os/window/subclass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/queue.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

constexpr uint32_t kProbe = WM_APP + 7;

// What each subclass saw: its name, the message and its reference data.
std::vector<std::string> g_seen;

LResult first_subclass(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam, uintptr_t id, uintptr_t ref) {
  if (message == kProbe) g_seen.push_back("first " + std::to_string(id) + " " + std::to_string(ref));
  return def_subclass_proc(hwnd, message, wparam, lparam) + (message == kProbe ? 10 : 0);
}

LResult second_subclass(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam, uintptr_t id, uintptr_t ref) {
  if (message == kProbe) g_seen.push_back("second " + std::to_string(id) + " " + std::to_string(ref));
  if (message == kProbe && wparam == 1) return 99;  // answered here: the message goes no further
  return def_subclass_proc(hwnd, message, wparam, lparam) + (message == kProbe ? 100 : 0);
}

// Removes itself and the other one at the first probe, then passes the
// message on: neither runs for this message or later ones.
LResult removing_subclass(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam, uintptr_t id, uintptr_t) {
  if (message == kProbe) {
    g_seen.push_back("removing");
    EXPECT_TRUE(remove_window_subclass(hwnd, removing_subclass, id));
    EXPECT_TRUE(remove_window_subclass(hwnd, first_subclass, 1));
  }
  return def_subclass_proc(hwnd, message, wparam, lparam);
}

LResult probe_answering_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == kProbe) {
    g_seen.push_back("window");
    return 1;
  }
  return recording_proc(hwnd, message, wparam, lparam);
}

class Subclasses : public WindowFixture {
 protected:
  Hwnd make() {
    g_seen.clear();
    Hwnd h = create();
    set_window_long(h, GWLP_WNDPROC, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&probe_answering_proc)));
    return h;
  }
};

TEST_F(Subclasses, TheLastInstalledSeesAMessageFirstAndEachPassesItOn) {
  const Hwnd h = make();
  ASSERT_TRUE(set_window_subclass(h, first_subclass, 1, 11));
  ASSERT_TRUE(set_window_subclass(h, second_subclass, 2, 22));
  EXPECT_EQ(send_message(h, kProbe, 0, 0), 111);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"second 2 22", "first 1 11", "window"}));

  // Installing a pair again replaces its data and keeps its place.
  g_seen.clear();
  ASSERT_TRUE(set_window_subclass(h, first_subclass, 1, 12));
  EXPECT_EQ(send_message(h, kProbe, 0, 0), 111);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"second 2 22", "first 1 12", "window"}));

  // A subclass that answers itself ends the message there; a posted
  // message takes the same chain.
  g_seen.clear();
  EXPECT_EQ(send_message(h, kProbe, 1, 0), 99);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"second 2 22"}));
  g_seen.clear();
  ASSERT_TRUE(post_message(h, kProbe, 0, 0));
  Msg msg;
  ASSERT_TRUE(peek_message(msg, h, kProbe, kProbe, PM_REMOVE));
  EXPECT_EQ(dispatch_message(msg), 111);

  // The same procedure under another id is another subclass; removing
  // names procedure and id.
  EXPECT_FALSE(remove_window_subclass(h, first_subclass, 2));
  EXPECT_TRUE(remove_window_subclass(h, second_subclass, 2));
  g_seen.clear();
  EXPECT_EQ(send_message(h, kProbe, 0, 0), 11);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"first 1 12", "window"}));
}

TEST_F(Subclasses, ASubclassRemovedDuringAMessageIsSkippedAtOnce) {
  const Hwnd h = make();
  ASSERT_TRUE(set_window_subclass(h, first_subclass, 1, 0));
  ASSERT_TRUE(set_window_subclass(h, removing_subclass, 5, 0));
  EXPECT_EQ(send_message(h, kProbe, 0, 0), 1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"removing", "window"}));
  g_seen.clear();
  EXPECT_EQ(send_message(h, kProbe, 0, 0), 1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"window"}));
}

TEST_F(Subclasses, BadHandlesAndOutsideCallsAreRefusedOrGoToTheWindow) {
  const Hwnd h = make();
  EXPECT_FALSE(set_window_subclass(Hwnd{}, first_subclass, 1, 0));
  EXPECT_FALSE(set_window_subclass(h, nullptr, 1, 0));
  EXPECT_FALSE(remove_window_subclass(h, first_subclass, 1));
  EXPECT_EQ(def_subclass_proc(h, kProbe, 0, 0), 1) << "outside a chain: the window procedure";
  EXPECT_EQ(def_subclass_proc(Hwnd{}, kProbe, 0, 0), 0);
  // A window destroyed with a subclass frees it with the window.
  ASSERT_TRUE(set_window_subclass(h, first_subclass, 1, 0));
  ASSERT_TRUE(destroy_window(h).has_value());
  EXPECT_FALSE(remove_window_subclass(h, first_subclass, 1));
}

}  // namespace
}  // namespace os::window
