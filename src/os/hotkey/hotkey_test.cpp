/*
 * Checks hot keys from registration to delivered message, using windows from the window layer's
 * test fixture. The tests register combinations, cause key-downs with testing::press or the input
 * injector, then pump the queue and inspect the calls recorded in g_calls. The registration table
 * is shared by the whole process, so it is emptied before and after each test.
 */
#include "os/hotkey/hotkey.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/window/input.h"
#include "os/window/window_test_support.h"

namespace os::hotkey {
namespace {

using window::Hwnd;
using window::WParam;
using window::test_support::Call;
using window::test_support::g_calls;

class HotKeyTest : public window::test_support::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    testing::reset_for_testing();
  }
  // The reverse of SetUp: the table is emptied while the window fixture is still up.
  void TearDown() override {
    testing::reset_for_testing();
    WindowFixture::TearDown();
  }
  // What the procedures took since the last call, of the messages asked for.
  std::vector<Call> taken(std::initializer_list<uint32_t> messages) {
    // WM_HOTKEY is posted, not sent, so a procedure sees it only once the queue is pumped.
    window::testing::pump_until_idle();
    std::vector<Call> out;
    for (const Call& c : g_calls) {
      if (std::ranges::find(messages, c.message) != messages.end()) out.push_back(c);
    }
    // Messages that were not asked for are dropped as well, so taken({}) discards everything so
    // far.
    g_calls.clear();
    return out;
  }
  // 0 stands for success, so one expected number covers both outcomes.
  static uint32_t code(const Result<void>& r) { return r ? 0 : r.error().code; }
};

TEST_F(HotKeyTest, RegistrationCodes) {
  const Hwnd w = create();
  const Hwnd gone = create();
  // Leaves a handle that is not null but no longer names a window, which must be refused with
  // 1400.
  ASSERT_TRUE(window::destroy_window(gone).has_value());
  testing::hold_combination_elsewhere(MOD_CONTROL | MOD_ALT, 'P');
  struct Step {
    const char* name;
    std::function<Result<void>()> call;
    uint32_t code;
  };
  // The steps run in order on one table and build on each other. Id 1 has to exist before it can
  // be unregistered, and the last step succeeds only because that freed control and shift with
  // 'K'. Id 2 still holds control with 'K' by then, which is a different combination.
  const Step steps[] = {
      {"register", [&] { return register_hot_key(w, 1, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'K'); }, 0},
      {"the same combination without MOD_NOREPEAT",
       [&] { return register_hot_key(w, 2, MOD_CONTROL | MOD_SHIFT, 'K'); }, ERROR_HOTKEY_ALREADY_REGISTERED},
      {"other modifiers", [&] { return register_hot_key(w, 2, MOD_CONTROL, 'K'); }, 0},
      {"held by another program", [&] { return register_hot_key(w, 3, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 'P'); },
       ERROR_HOTKEY_ALREADY_REGISTERED},
      {"a window that is gone", [&] { return register_hot_key(gone, 3, MOD_ALT, 'Q'); }, ERROR_INVALID_WINDOW_HANDLE},
      {"unregister an unknown id", [&] { return unregister_hot_key(w, 9); }, ERROR_HOTKEY_NOT_REGISTERED},
      {"unregister", [&] { return unregister_hot_key(w, 1); }, 0},
      {"unregister again", [&] { return unregister_hot_key(w, 1); }, ERROR_HOTKEY_NOT_REGISTERED},
      {"the combination is free again", [&] { return register_hot_key(w, 4, MOD_CONTROL | MOD_SHIFT, 'K'); }, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(code(s.call()), s.code) << s.name;
}

TEST_F(HotKeyTest, APressPostsTheIdModifiersAndKeyAndNoRepeatPostsOnce) {
  const Hwnd w = create();
  ASSERT_TRUE(register_hot_key(w, 7, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'K').has_value());
  ASSERT_TRUE(register_hot_key(w, 8, MOD_ALT, window::VK_F10).has_value());
  struct Case {
    uint32_t modifiers, vk, repeats;
    // One per key-down without MOD_NOREPEAT, so three repeats give 1 + 3 = 4; one with it, however
    // many repeats; none for a combination nobody holds.
    size_t posts;
    WParam id;
  };
  const Case cases[] = {
      {MOD_CONTROL | MOD_SHIFT, 'K', 0, 1, 7},
      {MOD_CONTROL | MOD_SHIFT, 'K', 3, 1, 7},  // auto-repeat with MOD_NOREPEAT: once
      {MOD_ALT, window::VK_F10, 3, 4, 8},              // without it: every key-down
      {MOD_CONTROL, 'K', 0, 0, 0},              // another combination
  };
  for (const Case& c : cases) {
    testing::press(c.modifiers, c.vk, c.repeats);
    const auto posts = taken({WM_HOTKEY});
    // An assertion, since the id of a case with no posts is never compared.
    ASSERT_EQ(posts.size(), c.posts) << c.vk;
    for (const Call& p : posts) {
      EXPECT_EQ(p.hwnd, w);
      EXPECT_EQ(p.wparam, c.id);
      EXPECT_EQ(window::low_word(p.lparam), static_cast<int16_t>(c.modifiers)) << "MOD_NOREPEAT is not reported";
      EXPECT_EQ(window::high_word(p.lparam), static_cast<int16_t>(c.vk));
    }
  }
  // The foreign entry takes the key, but there is no window of ours to post to.
  testing::hold_combination_elsewhere(MOD_WIN, 'E');
  testing::press(MOD_WIN, 'E');
  EXPECT_EQ(taken({WM_HOTKEY}).size(), 0u) << "another program's";
}

TEST_F(HotKeyTest, AKeyDownOfOurWindowsBecomesTheHotKeyInsteadOfAKeyMessage) {
  const Hwnd w = create(window::WS_OVERLAPPEDWINDOW | window::WS_VISIBLE);
  // Key messages go to the focused window, so w needs the focus to show which keys were not taken.
  window::set_focus(w);
  ASSERT_TRUE(register_hot_key(w, 1, MOD_CONTROL | MOD_NOREPEAT, 'K').has_value());
  window::testing::Injector in;
  // Discards whatever creating and focusing the window recorded.
  taken({});
  // The message with its wParam: the virtual key for key messages, the id for WM_HOTKEY.
  std::vector<std::pair<uint32_t, WParam>> got;
  // Served after each key, as a message loop would.
  const std::function<void()> keys[] = {
      [&] { in.key_down(window::VK_CONTROL); }, [&] { in.key_down('K'); },
      [&] { in.key_down('K'); },  // auto-repeat
      [&] { in.key_up('K'); },    [&] { in.key_up(window::VK_CONTROL); },
  };
  for (const auto& key : keys) {
    key();
    for (const Call& c : taken({WM_HOTKEY, window::WM_KEYDOWN, window::WM_KEYUP, window::WM_CHAR})) got.emplace_back(c.message, c.wparam);
  }
  // Five key events give four messages. The second K down is silenced by MOD_NOREPEAT and yet
  // yields no WM_KEYDOWN. Only key-downs are filtered, so K's key-up still arrives, and control's
  // own key-down matches no registration.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, WParam>>{{window::WM_KEYDOWN, window::VK_CONTROL},
                                                           {WM_HOTKEY, 1},
                                                           {window::WM_KEYUP, 'K'},
                                                           {window::WM_KEYUP, window::VK_CONTROL}}));
  // Control is up again, so the modifiers come to 0 and no longer match.
  in.key('K');
  got.clear();
  for (const Call& c : taken({WM_HOTKEY, window::WM_KEYDOWN})) got.emplace_back(c.message, c.wparam);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, WParam>>{{window::WM_KEYDOWN, 'K'}})) << "K alone is a key";
}

TEST_F(HotKeyTest, DestroyingTheWindowReleasesItsKeys) {
  const Hwnd first = create();
  const Hwnd second = create();
  ASSERT_TRUE(register_hot_key(first, 1, MOD_CONTROL, 'J').has_value());
  ASSERT_TRUE(register_hot_key(first, 2, MOD_CONTROL, 'L').has_value());
  // Shares id 1 with the first window, which shows that the release goes by window and not by id.
  ASSERT_TRUE(register_hot_key(second, 1, MOD_CONTROL, 'M').has_value());
  ASSERT_TRUE(window::destroy_window(first).has_value());
  // Would fail with 1409 if the destroyed window still held the combination.
  EXPECT_TRUE(register_hot_key(second, 2, MOD_CONTROL, 'J').has_value());
  EXPECT_TRUE(register_hot_key(second, 3, MOD_CONTROL, 'L').has_value());
  testing::press(MOD_CONTROL, 'M');
  const auto posts = taken({WM_HOTKEY});
  ASSERT_EQ(posts.size(), 1u) << "the other window's stays";
  EXPECT_EQ(posts[0].hwnd, second);
}

}  // namespace
}  // namespace os::hotkey
