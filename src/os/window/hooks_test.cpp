/*
 * Installs hooks on the test's own thread, passes messages through peek_message and checks what
 * the caller, the key state and the hooks themselves see. Both hook procedures log a letter and
 * wParam in one global list and then pass the message on, so the list shows the order of the
 * chain. Tests that read the list clear it first.
 */
#include "os/window/hooks.h"

#include <gtest/gtest.h>

#include "os/window/backend.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

class Hooks : public WindowFixture {};

// Differs from WM_KEYDOWN, so translate_message finds no key press in the changed message.
constexpr uint32_t kPrivateKeyDown = WM_APP + 20;
std::vector<std::pair<char, WParam>> g_hook_calls;

LResult renumber_key_down(int code, WParam wparam, LParam lparam) {
  g_hook_calls.emplace_back('r', wparam);
  auto* msg = reinterpret_cast<Msg*>(lparam);
  // Writes through lParam into the caller's own Msg, which is how the new number gets back to
  // peek_message's caller.
  if (code == HC_ACTION && msg->message == WM_KEYDOWN) msg->message = kPrivateKeyDown;
  return call_next_hook(code, wparam, lparam);
}

LResult observe(int code, WParam wparam, LParam lparam) {
  g_hook_calls.emplace_back('o', wparam);
  return call_next_hook(code, wparam, lparam);
}

TEST_F(Hooks, ARenumberedKeyDownReachesTheCallerAndYieldsNoCharacter) {
  g_hook_calls.clear();
  const Hwnd h = create();
  auto hook = set_windows_hook(WH_GETMESSAGE, renumber_key_down);
  ASSERT_TRUE(hook.has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_KEYDOWN, 'A', 1}).has_value());
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPrivateKeyDown);
  EXPECT_FALSE(translate_message(msg));
  EXPECT_FALSE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));  // no WM_CHAR
  // The key state follows the key as it left the input list, before the
  // hook renumbered it.
  EXPECT_LT(get_key_state('A'), 0);
  // Without the hook the same key gives its character.
  EXPECT_TRUE(unhook_windows_hook(*hook));
  // The same press again, now with an empty chain, shows that the missing character came from the
  // hook and not from the key or the window.
  ASSERT_TRUE(post_input(Msg{h, WM_KEYDOWN, 'A', 1}).has_value());
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_TRUE(translate_message(msg));
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wparam, u'a');
}

TEST_F(Hooks, TheChainRunsLastInstalledFirstAndSeesWhetherTheMessageIsRemoved) {
  g_hook_calls.clear();
  const Hwnd h = create();
  ASSERT_TRUE(set_windows_hook(WH_GETMESSAGE, renumber_key_down).has_value());
  ASSERT_TRUE(set_windows_hook(WH_GETMESSAGE, observe).has_value());
  ASSERT_TRUE(post_message(h, WM_APP, 0, 0).has_value());
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  // Two peeks through two hooks give four entries: `observe` was installed last and so logs first,
  // and the unremoved message passes the chain a second time when it is taken.
  const std::vector<std::pair<char, WParam>> expected{{'o', PM_NOREMOVE}, {'r', PM_NOREMOVE}, {'o', PM_REMOVE},
                                                      {'r', PM_REMOVE}};
  EXPECT_EQ(g_hook_calls, expected);
  EXPECT_EQ(call_next_hook(HC_ACTION, 0, 0), 0);  // outside a chain: its end
}

TEST_F(Hooks, RefusedKindsAndTheFaultPoint) {
  EXPECT_EQ(set_windows_hook(2, observe).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set_windows_hook(WH_GETMESSAGE, nullptr).error().code, ERROR_INVALID_PARAMETER);
  // The arguments are valid here, so the error can come only from the armed fault, which is tested
  // before the arguments are.
  os::testing::fail_next(kFaultSetWindowsHook, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(set_windows_hook(WH_GETMESSAGE, observe).error().code, ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
}  // namespace os::window
