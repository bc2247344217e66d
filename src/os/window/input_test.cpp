/*
 * Drives the input path from the test injector to a window procedure and compares the messages
 * that arrive. Most tests build windows with make, inject through `in`, and call pump, which
 * dispatches the queue and returns the calls recorded in g_calls meanwhile. ids and find then
 * reduce that list to message numbers or a single call. What is expected straight away, such as
 * device key states or sent capture messages, is checked without a pump. Table-driven tests reset
 * the whole module and run SetUp again for each row, so no key, click or window of one row reaches
 * the next.
 */
#include "os/window/input.h"

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/keyboard.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// What the input procedure answers, per test.
LResult g_mouse_activate = MA_ACTIVATE;
Hwnd g_transparent;  // answers HTTRANSPARENT

// Records the call before answering, so g_calls also holds the messages answered here without
// def_window_proc. The two globals change an answer in the middle of a test without a new window
// class.
LResult input_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  g_calls.push_back(Call{hwnd, message, wparam, lparam});
  if (message == WM_MOUSEACTIVATE) return g_mouse_activate;
  if (message == WM_NCHITTEST && hwnd == g_transparent) return HTTRANSPARENT;
  return def_window_proc(hwnd, message, wparam, lparam);
}

// Both classes share input_proc. They differ in CS_DBLCLKS, which the double-click test compares,
// and in the I-beam cursor, which only the input class carries.
constexpr char16_t kInputClass[] = u"InputWindow";
constexpr char16_t kDoubleClickClass[] = u"DoubleClickWindow";

class Input : public WindowFixture {
 public:
  // Also called by hand after testing::reset_for_testing, which is why it registers both classes
  // anew and puts the answer globals back to their defaults. A global left over from an earlier
  // row would change the next one.
  void SetUp() override {
    WindowFixture::SetUp();
    g_mouse_activate = MA_ACTIVATE;
    g_transparent = Hwnd{};
    ASSERT_TRUE(register_class(WindowClass{kInputClass, 0, input_proc, {}, {}, load_system_cursor(IDC_IBEAM)})
                    .has_value());
    ASSERT_TRUE(register_class(WindowClass{kDoubleClickClass, CS_DBLCLKS, input_proc}).has_value());
  }

  // A shown, overlapped window of the input class: client area from
  // (r.left + 8, r.top + 31).
  Hwnd make(Rect r, const char16_t* cls = kInputClass, uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE,
            Hwnd parent = Hwnd{}) {
    // The rectangle gives edges, while creation takes a position and a size: {100, 100, 500, 400}
    // becomes 400 × 300 at (100, 100). With a parent and WS_CHILD the position counts from the
    // parent's client area.
    auto h = create_window(CreateParams{0, cls, u"", style, r.left, r.top, r.width(), r.height(), parent});
    // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and make has to
    // answer a handle. A failed creation yields the null handle.
    EXPECT_TRUE(h.has_value());
    return h.value_or(Hwnd{});
  }

  // Dispatches everything and answers the calls it made, from `from` on.
  std::vector<Call> pump() {
    // An index, not an iterator: the procedure appends to g_calls during the pump and may
    // reallocate it. Calls recorded earlier, such as those sent while a window was created, stay
    // out of the result, which is a copy.
    const size_t from = g_calls.size();
    testing::pump_until_idle();
    return {g_calls.begin() + static_cast<ptrdiff_t>(from), g_calls.end()};
  }

  // Keeps the order and the duplicates, so comparing the result checks the sequence as well as the
  // set of messages.
  static std::vector<uint32_t> ids(const std::vector<Call>& calls, std::initializer_list<uint32_t> skip = {}) {
    std::vector<uint32_t> out;
    for (const Call& c : calls) {
      if (std::find(skip.begin(), skip.end(), c.message) == skip.end()) out.push_back(c.message);
    }
    return out;
  }

  // Answers the first match for any window, or null. The pointer refers into `calls`, so the
  // vector must outlive it; a temporary will do only where the result is compared with null in the
  // same expression.
  static const Call* find(const std::vector<Call>& calls, uint32_t message) {
    for (const Call& c : calls) {
      if (c.message == message) return &c;
    }
    return nullptr;
  }

  testing::Injector in;
};

// The click shows up as a move, a press and a release, each with its own hit test and
// WM_SETCURSOR. The client point is (150 - 108, 200 - 131) = (42, 69).
TEST_F(Input, AClickOnTheActiveWindowIsHitTestedAndDeliveredAtTheClientPoint) {
  const Hwnd h = make({100, 100, 500, 400});  // client from (108, 131)
  pump();
  in.click({150, 200});
  const auto calls = pump();
  EXPECT_EQ(ids(calls), (std::vector<uint32_t>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE, WM_NCHITTEST, WM_SETCURSOR,
                                               WM_LBUTTONDOWN, WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONUP}));
  const Call* down = find(calls, WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->hwnd, h);
  EXPECT_EQ(low_word(down->lparam), 42);
  EXPECT_EQ(high_word(down->lparam), 69);
  // wParam tells the buttons held after the event, so the press carries MK_LBUTTON and the
  // release, with nothing else down, carries 0.
  EXPECT_EQ(down->wparam, MK_LBUTTON);
  EXPECT_EQ(find(calls, WM_LBUTTONUP)->wparam, 0u);
  const Call* cursor = find(calls, WM_SETCURSOR);
  EXPECT_EQ(cursor->wparam, h.value);
  EXPECT_EQ(low_word(cursor->lparam), HTCLIENT);
  EXPECT_EQ(get_cursor_pos(), (Point{150, 200}));
  // The class cursor, through def_window_proc's WM_SETCURSOR.
  EXPECT_EQ(get_cursor(), load_system_cursor(IDC_IBEAM));
}

// The four answers combine two independent choices, whether the window is activated and whether
// the press is delivered. Each row checks both.
TEST_F(Input, APressOnAnInactiveWindowAsksWmMouseActivateFirst) {
  struct Case {
    LResult answer;
    bool activated;
    bool pressed;  // the press reaches the procedure
  };
  const Case cases[] = {
      {MA_ACTIVATE, true, true},
      {MA_ACTIVATEANDEAT, true, false},
      {MA_NOACTIVATE, false, true},
      {MA_NOACTIVATEANDEAT, false, false},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    SetUp();
    const Hwnd back = make({100, 100, 500, 400});
    const Hwnd front = make({600, 100, 900, 400});
    // The window created last is the active one, which leaves `back` inactive and makes the click
    // at (200, 200) ask it.
    ASSERT_EQ(get_active_window(), front);
    pump();
    g_mouse_activate = c.answer;
    in.click({200, 200});
    const auto calls = pump();
    const Call* ask = find(calls, WM_MOUSEACTIVATE);
    ASSERT_NE(ask, nullptr) << c.answer;
    EXPECT_EQ(ask->hwnd, back);
    EXPECT_EQ(ask->wparam, back.value);
    EXPECT_EQ(low_word(ask->lparam), HTCLIENT);
    EXPECT_EQ(static_cast<uint32_t>(high_word(ask->lparam)), WM_LBUTTONDOWN);
    EXPECT_EQ(get_active_window() == back, c.activated) << c.answer;
    EXPECT_EQ(find(calls, WM_LBUTTONDOWN) != nullptr, c.pressed) << c.answer;
    if (c.activated) {
      const Call* activate = nullptr;
      // find would not do here: it ignores the window, and `front` gets a WM_ACTIVATE of its own
      // as it loses the activation.
      for (const Call& call : calls) {
        if (call.hwnd == back && call.message == WM_ACTIVATE) activate = &call;
      }
      ASSERT_NE(activate, nullptr);
      EXPECT_EQ(activate->wparam, WA_CLICKACTIVE);
      EXPECT_EQ(get_foreground_window(), back);
    }
    // A second click asks again only while the window stayed inactive.
    manual_->advance(1s);
    in.click({200, 200});
    const auto again = pump();
    EXPECT_EQ(find(again, WM_MOUSEACTIVATE) != nullptr, !c.activated) << c.answer;
  }
}

// The point (300, 110) lies inside the window but above the client area, which starts at y = 131.
// lParam keeps the screen point as it is, where a client message would carry (192, -21).
TEST_F(Input, TheNonClientAreaGetsTheNonClientMessagesInScreenCoordinates) {
  const Hwnd h = make({100, 100, 500, 400});
  pump();
  in.click({300, 110});  // the caption
  const auto calls = pump();
  const Call* down = find(calls, WM_NCLBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->hwnd, h);
  EXPECT_EQ(down->wparam, static_cast<WParam>(HTCAPTION));
  EXPECT_EQ(low_word(down->lparam), 300);
  EXPECT_EQ(high_word(down->lparam), 110);
  EXPECT_NE(find(calls, WM_NCMOUSEMOVE), nullptr);
  EXPECT_EQ(find(calls, WM_LBUTTONDOWN), nullptr);
  // A sizing border sets the sizing cursor.
  in.move({101, 250});
  // The cursor changes when the queued move is handled, not when it is injected, so it can be read
  // only after the pump. x = 101 is one pixel inside the left edge, and y = 250 is far from the
  // corners, hence the west-east cursor.
  pump();
  EXPECT_EQ(get_cursor(), load_system_cursor(IDC_SIZEWE));
}

// Each of the time, distance and class conditions fails in one row while the others hold, so a row
// that breaks points at its condition. The last row uses the class without CS_DBLCLKS to show that
// the caption does not depend on it.
TEST_F(Input, ASecondPressBecomesADoubleClickOnlyWhereTheClassAsks) {
  struct Case {
    const char16_t* cls;
    std::chrono::milliseconds apart;
    int32_t dx;
    Point first;
    uint32_t second;
  };
  const Case cases[] = {
      {kDoubleClickClass, 300ms, 1, {200, 200}, WM_LBUTTONDBLCLK},
      {kInputClass, 300ms, 1, {200, 200}, WM_LBUTTONDOWN},  // no CS_DBLCLKS: two presses
      {kDoubleClickClass, 600ms, 1, {200, 200}, WM_LBUTTONDOWN},  // too late
      {kDoubleClickClass, 300ms, 3, {200, 200}, WM_LBUTTONDOWN},  // outside the 4 × 4 rectangle
      {kInputClass, 300ms, 1, {300, 110}, WM_NCLBUTTONDBLCLK},   // the caption always
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    SetUp();
    make({100, 100, 500, 400}, c.cls);
    pump();
    in.click(c.first);
    // Consumes the first click here, so that the calls collected below hold the second press
    // alone.
    pump();
    manual_->advance(c.apart);
    in.click({c.first.x + c.dx, c.first.y});
    const auto calls = pump();
    // Collects all four press forms and compares the whole list. A press delivered both as a plain
    // one and as a double-click, or to the wrong area, would fail too.
    std::vector<uint32_t> presses;
    for (const Call& k : calls) {
      if (k.message == WM_LBUTTONDOWN || k.message == WM_LBUTTONDBLCLK || k.message == WM_NCLBUTTONDOWN ||
          k.message == WM_NCLBUTTONDBLCLK) {
        presses.push_back(k.message);
      }
    }
    EXPECT_EQ(presses, std::vector<uint32_t>{c.second}) << c.apart.count() << " ms, " << c.dx << " px";
  }
}

TEST_F(Input, TheCaptureTakesEveryMouseMessageInSignedClientCoordinates) {
  const Hwnd a = make({100, 100, 500, 400});
  const Hwnd b = make({600, 100, 900, 400});
  pump();
  // The change message is sent, not posted: it is already in g_calls when set_capture returns, so
  // the counts below need no pump. Clearing removes what creation and activation recorded.
  g_calls.clear();
  EXPECT_EQ(set_capture(a), Hwnd{});
  EXPECT_EQ(set_capture(b), a);
  EXPECT_EQ(set_capture(b), b);  // the same window again: no change
  // One message for three calls. The first takes the capture from nobody, the second takes it from
  // `a`, and the third changes nothing.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].hwnd, a);
  EXPECT_EQ(g_calls[0].message, WM_CAPTURECHANGED);
  EXPECT_EQ(g_calls[0].lparam, static_cast<LParam>(b.value));
  EXPECT_EQ(get_capture(), b);
  in.move({50, 60});  // over nothing, left of b's client area at (608, 131)
  const auto calls = pump();
  EXPECT_EQ(ids(calls), std::vector<uint32_t>{WM_MOUSEMOVE});  // no hit test, no cursor
  EXPECT_EQ(calls[0].hwnd, b);
  // x is 50 - 608 = -558 and y is 60 - 131 = -71. Reading the words as unsigned would turn them
  // into large positive coordinates.
  EXPECT_EQ(low_word(calls[0].lparam), -558);
  EXPECT_EQ(high_word(calls[0].lparam), -71);
  g_calls.clear();
  EXPECT_TRUE(release_capture());
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].hwnd, b);
  EXPECT_EQ(g_calls[0].message, WM_CAPTURECHANGED);
  EXPECT_EQ(g_calls[0].lparam, 0);
  EXPECT_EQ(get_capture(), Hwnd{});
  // Destroying the capture releases it.
  set_capture(a);
  ASSERT_TRUE(destroy_window(a).has_value());
  EXPECT_EQ(get_capture(), Hwnd{});
}

TEST_F(Input, ATrackedLeaveFiresOnceUntilAskedAgain) {
  const Hwnd a = make({100, 100, 500, 400});
  const Hwnd b = make({600, 100, 900, 400});
  pump();
  // Lists client and non-client leaves together with their window, so a leave of the wrong kind or
  // for the wrong window shows up as well as a missing one.
  auto leaves = [](const std::vector<Call>& calls) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const Call& c : calls) {
      if (c.message == WM_MOUSELEAVE || c.message == WM_NCMOUSELEAVE) out.emplace_back(c.hwnd.value, c.message);
    }
    return out;
  };
  using Leaves = std::vector<std::pair<uint64_t, uint32_t>>;
  // The pointer has to be over `a` before tracking starts; otherwise the leave would be posted at
  // once and the move inside would test nothing.
  in.move({200, 200});
  pump();
  EXPECT_TRUE(track_mouse_event(a, TME_LEAVE, 0));
  in.move({210, 210});  // still inside
  EXPECT_EQ(leaves(pump()), Leaves{});
  in.move({700, 200});  // into b
  EXPECT_EQ(leaves(pump()), (Leaves{{a.value, WM_MOUSELEAVE}}));
  // The leave above ended the tracking, so going in and out again must stay silent.
  in.move({200, 200});
  in.move({50, 50});  // out again, to nothing, without asking
  EXPECT_EQ(leaves(pump()), Leaves{});
  // Asked again while the pointer is out: at once.
  EXPECT_TRUE(track_mouse_event(a, TME_LEAVE, 0));
  EXPECT_EQ(leaves(pump()), (Leaves{{a.value, WM_MOUSELEAVE}}));
  // Client to non-client counts as leaving; the non-client tracking leaves
  // for the client area.
  in.move({200, 200});
  // Brings the pointer back over the client area before the next request, so that the leave comes
  // from the move to the caption.
  pump();
  ASSERT_TRUE(track_mouse_event(a, TME_LEAVE, 0));
  in.move({200, 110});
  EXPECT_EQ(leaves(pump()), (Leaves{{a.value, WM_MOUSELEAVE}}));
  // The pointer now rests on the caption at (200, 110), so this tracking has a non-client area to
  // leave and does not fire immediately.
  ASSERT_TRUE(track_mouse_event(a, TME_LEAVE | TME_NONCLIENT, 0));
  in.move({200, 200});
  EXPECT_EQ(leaves(pump()), (Leaves{{a.value, WM_NCMOUSELEAVE}}));
  // Cancelled: nothing.
  ASSERT_TRUE(track_mouse_event(b, TME_LEAVE, 0));  // not over b: at once
  EXPECT_EQ(leaves(pump()), (Leaves{{b.value, WM_MOUSELEAVE}}));
  // The pointer is still at (200, 200) over `a`, so the request stays pending and the cancel has
  // something to end.
  ASSERT_TRUE(track_mouse_event(a, TME_LEAVE, 0));
  ASSERT_TRUE(track_mouse_event(a, TME_LEAVE | TME_CANCEL, 0));
  in.move({50, 50});
  EXPECT_EQ(leaves(pump()), Leaves{});
  EXPECT_FALSE(track_mouse_event(Hwnd{12345}, TME_LEAVE, 0));
}

// A layered window with WS_EX_TRANSPARENT lets clicks through to the window
// behind it, wherever its own hit test would take them; without either
// style bit it takes them itself.
TEST_F(Input, ALayeredTransparentWindowLetsClicksThroughToTheWindowBehind) {
  struct Case {
    uint32_t ex_style;
    bool reaches_back;
  };
  const Case cases[] = {
      {WS_EX_LAYERED | WS_EX_TRANSPARENT, true},
      {WS_EX_LAYERED, false},
      {WS_EX_TRANSPARENT, false},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    SetUp();
    const Hwnd back = make({100, 100, 500, 400});
    const Hwnd front = make({100, 100, 500, 400});
    // Both windows cover the same rectangle and `front` was made last, so only this style decides
    // which of them gets the click. The call replaces the whole extended style.
    set_window_long(front, GWL_EXSTYLE, c.ex_style);
    pump();
    in.click({300, 300});
    const std::vector<Call> calls = pump();
    const Call* down = find(calls, WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->hwnd, c.reaches_back ? back : front) << std::hex << c.ex_style;
    EXPECT_EQ(window_from_point({300, 300}), c.reaches_back ? back : front) << std::hex << c.ex_style;
  }
}

// Asks window_from_point directly while the windows stay in place and their answers, styles and
// order change. The child's corner is (108 + 10, 131 + 10) = (118, 141), so (130, 150) falls on
// it.
TEST_F(Input, WindowFromPointSkipsHiddenDisabledAndTransparentWindows) {
  const Hwnd back = make({100, 100, 500, 400});
  const Hwnd front = make({100, 100, 500, 400});
  const Hwnd child = make({10, 10, 110, 60}, kInputClass, WS_CHILD | WS_VISIBLE, front);  // screen (118, 141)
  EXPECT_EQ(window_from_point({300, 300}), front);
  EXPECT_EQ(window_from_point({130, 150}), child);
  EXPECT_EQ(window_from_point({50, 50}), Hwnd{});
  g_transparent = child;
  // A child that answers HTTRANSPARENT hands the point to what lies behind it, here its own
  // parent. Once the parent answers so as well, the search goes on to the next top-level window.
  EXPECT_EQ(window_from_point({130, 150}), front);
  g_transparent = front;
  EXPECT_EQ(window_from_point({300, 300}), back);
  g_transparent = Hwnd{};
  set_window_long(front, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_DISABLED);
  EXPECT_EQ(window_from_point({300, 300}), back);
  set_window_long(front, GWL_STYLE, WS_OVERLAPPEDWINDOW);
  show_window(front, SW_HIDE);
  EXPECT_EQ(window_from_point({300, 300}), back);
  // Activation brings a window to the front.
  show_window(front, SW_SHOW);
  EXPECT_EQ(window_from_point({300, 300}), front);
  set_foreground_window(back);
  EXPECT_EQ(window_from_point({300, 300}), back);
  // A click goes where window_from_point says.
  pump();
  in.click({130, 150});
  const auto calls = pump();
  const Call* down = find(calls, WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  // The point is over the child of `front`, but `back` was raised above them and covers both.
  EXPECT_EQ(down->hwnd, back);
}

// The high word of lParam is the scan code plus flags: 0xC01E is scan 0x1E with previously down
// (0x4000) and released (0x8000), 0x014D adds the extended flag (0x0100), and 0x2021 the Alt flag
// (0x2000). With Ctrl+Alt the message is the plain WM_KEYDOWN though the Alt flag stays set; F10
// takes the system form without that flag.
TEST_F(Input, KeysGoToTheFocusWithTheirScanCodesAndFlags) {
  const Hwnd h = make({100, 100, 500, 400});
  pump();
  ASSERT_EQ(get_focus(), h);
  struct Case {
    std::vector<std::pair<uint32_t, bool>> keys;  // (vk, up)
    uint32_t message;                             // of the last key
    uint32_t lparam;
  };
  const Case cases[] = {
      {{{'A', false}}, WM_KEYDOWN, 0x001E'0001},
      {{{'A', false}, {'A', false}}, WM_KEYDOWN, 0x401E'0001},  // a repeat: previously down
      {{{'A', false}, {'A', true}}, WM_KEYUP, 0xC01E'0001},
      {{{VK_RIGHT, false}}, WM_KEYDOWN, 0x014D'0001},  // extended
      {{{VK_MENU, false}, {'F', false}}, WM_SYSKEYDOWN, 0x2021'0001},
      {{{VK_MENU, false}, {'F', false}, {'F', true}}, WM_SYSKEYUP, 0xE021'0001},
      {{{VK_CONTROL, false}, {VK_MENU, false}, {'Q', false}}, WM_KEYDOWN, 0x2010'0001},  // Ctrl+Alt
      {{{VK_F10, false}}, WM_SYSKEYDOWN, 0x0044'0001},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    SetUp();
    const Hwnd w = make({100, 100, 500, 400});
    pump();
    // The earlier keys of a row only set up the modifiers and the previous state; the last one is
    // compared.
    for (const auto& [vk, up] : c.keys) (up ? in.key_up(vk) : in.key_down(vk));
    const auto calls = pump();
    const Call* last = nullptr;
    for (const Call& k : calls) {
      // WM_CHAR lies numerically between WM_KEYDOWN and WM_SYSKEYUP. Without the exclusion, the
      // character translated from a key-down would be taken for the last key message.
      if (k.message >= WM_KEYDOWN && k.message <= WM_SYSKEYUP && k.message != WM_CHAR && k.message != WM_SYSCHAR) {
        last = &k;
      }
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->hwnd, w);
    EXPECT_EQ(last->message, c.message) << std::hex << c.lparam;
    EXPECT_EQ(static_cast<uint32_t>(last->lparam), c.lparam) << std::hex << last->lparam;
  }
  // Without a focus the active window gets the system forms.
  testing::reset_for_testing();
  SetUp();
  const Hwnd w = make({100, 100, 500, 400});
  pump();
  set_focus(Hwnd{});
  in.key('B');
  const auto calls = pump();
  // The pump translates system key-downs too, so the resulting WM_SYSCHAR is skipped to leave the
  // two key messages.
  EXPECT_EQ(ids(calls, {WM_SYSCHAR}), (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
  EXPECT_EQ(calls[0].hwnd, w);
}

// Compares two views of the keyboard: get_async_key_state follows the devices at injection, while
// get_key_state follows the messages this thread has retrieved. A negative value means the key is
// down.
TEST_F(Input, KeyStatesFollowTheDevicesAndTheRetrievedMessages) {
  make({100, 100, 500, 400});
  pump();
  in.key_down(VK_RSHIFT);
  EXPECT_LT(get_async_key_state(VK_SHIFT), 0);
  EXPECT_LT(get_async_key_state(VK_RSHIFT), 0);
  EXPECT_EQ(get_async_key_state(VK_LSHIFT), 0);
  EXPECT_EQ(get_key_state(VK_SHIFT), 0);  // not retrieved yet
  Msg msg;
  // Retrieving the message, even without dispatching it, is what brings get_key_state up to date.
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  // The message names the key without its side. The scan code 0x36 still tells the right Shift key
  // from the left one.
  EXPECT_EQ(msg.wparam, VK_SHIFT);
  EXPECT_EQ((msg.lparam >> 16) & 0xFF, 0x36);
  EXPECT_LT(get_key_state(VK_RSHIFT), 0);
  EXPECT_LT(get_key_state(VK_SHIFT), 0);
  // Mouse buttons too.
  in.move({200, 200});
  in.button_down(VK_RBUTTON);
  EXPECT_LT(get_async_key_state(VK_RBUTTON), 0);
  testing::pump_until_idle();
  EXPECT_LT(get_key_state(VK_RBUTTON), 0);
  in.button_up(VK_RBUTTON);
  testing::pump_until_idle();
  EXPECT_EQ(get_key_state(VK_RBUTTON), 0);
}

// The same keys give different characters by layout: right Alt with Q is AltGr and types @ on the
// German one, but is plain Alt on the US one and yields a system character. On the French layout
// the dead key yields WM_DEADCHAR first and then merges with E into ê.
TEST_F(Input, TranslationUsesTheThreadsLayoutWithItsDeadKeysAndAltGr) {
  struct Case {
    Hkl layout;
    std::vector<std::pair<uint32_t, bool>> keys;
    std::vector<std::pair<uint32_t, char16_t>> chars;  // (message, character)
  };
  const Case cases[] = {
      {Hkl{kLayoutFrench}, {{VK_OEM_6, false}, {VK_OEM_6, true}, {'E', false}}, {{WM_DEADCHAR, u'^'}, {WM_CHAR, u'ê'}}},
      {Hkl{kLayoutGerman}, {{VK_RMENU, false}, {'Q', false}}, {{WM_CHAR, u'@'}}},  // AltGr+Q
      {Hkl{kLayoutUs}, {{VK_RMENU, false}, {'Q', false}}, {{WM_SYSCHAR, u'q'}}},     // Alt+Q
      {Hkl{kLayoutFrench}, {{'A', false}}, {{WM_CHAR, u'a'}}},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    SetUp();
    // Has to follow the reset and precede the keys, whose translation depends on the thread's
    // layout.
    activate_keyboard_layout(c.layout);
    make({100, 100, 500, 400});
    pump();
    for (const auto& [vk, up] : c.keys) (up ? in.key_up(vk) : in.key_down(vk));
    std::vector<std::pair<uint32_t, char16_t>> got;
    for (const Call& k : pump()) {
      if (k.message == WM_CHAR || k.message == WM_DEADCHAR || k.message == WM_SYSCHAR) {
        got.emplace_back(k.message, static_cast<char16_t>(k.wparam));
      }
    }
    EXPECT_EQ(got, c.chars) << std::hex << c.layout.value;
  }
  // AltGr brought the left Ctrl key with it.
  testing::reset_for_testing();
  SetUp();
  activate_keyboard_layout(Hkl{kLayoutGerman});
  make({100, 100, 500, 400});
  in.key_down(VK_RMENU);
  // The left Ctrl key was never injected; it goes down and up together with the right Alt key.
  EXPECT_LT(get_async_key_state(VK_LCONTROL), 0);
  in.key_up(VK_RMENU);
  EXPECT_EQ(get_async_key_state(VK_LCONTROL), 0);
  EXPECT_EQ(get_async_key_state(VK_MENU), 0);
}

// Injects positions instead of virtual keys, so the layout picks the key. A position without a key
// must yield no key-down, which is why the count at the end is 1 for two injections.
TEST_F(Input, KeysByScanCodeFollowTheLayoutsPositions) {
  activate_keyboard_layout(Hkl{kLayoutFrench});
  make({100, 100, 500, 400});
  pump();
  in.scan_down(0x10);  // the first letter key: A on French
  in.scan_down(0x7F);  // no key there
  const auto calls = pump();
  const Call* down = find(calls, WM_KEYDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->wparam, static_cast<WParam>('A'));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& k) { return k.message == WM_KEYDOWN; }), 1);
}

TEST_F(Input, ForegroundActivatesAndAForeignWindowDeactivates) {
  const Hwnd a = make({100, 100, 500, 400});
  const Hwnd b = make({600, 100, 900, 400});
  EXPECT_EQ(get_foreground_window(), b);
  EXPECT_TRUE(set_foreground_window(a));
  EXPECT_EQ(get_active_window(), a);
  EXPECT_EQ(get_foreground_window(), a);
  g_calls.clear();
  testing::set_foreign_foreground();
  EXPECT_EQ(get_foreground_window(), testing::kForeignWindow);
  EXPECT_EQ(get_active_window(), Hwnd{});
  EXPECT_EQ(get_focus(), Hwnd{});
  EXPECT_EQ(messages_of(g_calls, a), (std::vector<uint32_t>{WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  // Index 1 is the WM_ACTIVATE of the list above. Its lParam names the window that takes the
  // activation, here the foreign one.
  EXPECT_EQ(g_calls[1].lparam, static_cast<LParam>(testing::kForeignWindow.value));
  // Keys go to the other program now.
  pump();
  // No window of this thread has the focus or is active now, so the key must produce no key-down
  // here.
  in.key('A');
  EXPECT_EQ(find(pump(), WM_KEYDOWN), nullptr);
  // A click brings ours back.
  in.click({700, 200});
  const auto calls = pump();
  EXPECT_NE(find(calls, WM_MOUSEACTIVATE), nullptr);
  EXPECT_EQ(get_foreground_window(), b);
  EXPECT_FALSE(set_foreground_window(Hwnd{999}));
}

TEST_F(Input, PenAndTouchPromotionsCarryTheirExtraInfo) {
  struct Seen {
    uint32_t message;
    LParam extra;
  };
  // Static because the lambda below has to convert to a plain function pointer and so cannot
  // capture. It outlives a run of the test, hence the clear.
  static std::vector<Seen> seen;
  seen.clear();
  auto proc = [](Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == WM_LBUTTONDOWN || message == WM_APP) seen.push_back({message, get_message_extra_info()});
    return def_window_proc(hwnd, message, wparam, lparam);
  };
  const Hwnd h = make({100, 100, 500, 400});
  // Replaces input_proc for this window, so its messages land in `seen` and no longer in g_calls.
  set_window_long(h, GWLP_WNDPROC, static_cast<int64_t>(reinterpret_cast<uintptr_t>(+proc)));
  pump();
  in.move({200, 200}, MI_WP_SIGNATURE | MI_WP_TOUCH);
  in.button_down();
  in.button_up();
  pump();
  // A posted message does not come from a device, so it must report 0 although the input before it
  // was touch.
  ASSERT_TRUE(post_message(h, WM_APP, 0, 0).has_value());
  pump();
  in.move({210, 200});
  in.button_down();
  pump();
  ASSERT_EQ(seen.size(), 3u);
  // The low bits hold flags such as the touch one, so the signature is compared under its mask.
  EXPECT_EQ(seen[0].extra & SIGNATURE_MASK, MI_WP_SIGNATURE);
  EXPECT_NE(seen[0].extra & MI_WP_TOUCH, 0);
  EXPECT_EQ(seen[1].message, WM_APP);
  EXPECT_EQ(seen[1].extra, 0);
  EXPECT_EQ(seen[2].extra, 0);  // a mouse press
}

// Unlike a press, the wheel reaches the window under the pointer without that window being active.
// lParam stays (200, 200), where client coordinates would read (92, 69).
TEST_F(Input, TheWheelGoesUnderThePointerWithScreenCoordinatesAndItsDelta) {
  const Hwnd back = make({100, 100, 500, 400});
  make({600, 100, 900, 400});
  pump();
  in.move({200, 200});
  in.wheel(-WHEEL_DELTA);
  // Half a notch to the horizontal wheel: 120 / 2 = 60, which must arrive unrounded.
  in.wheel(WHEEL_DELTA / 2, true);
  const auto calls = pump();
  const Call* v = find(calls, WM_MOUSEWHEEL);
  const Call* hz = find(calls, WM_MOUSEHWHEEL);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(hz, nullptr);
  EXPECT_EQ(v->hwnd, back);  // the inactive window under the pointer
  EXPECT_EQ(high_word(static_cast<int64_t>(v->wparam)), -120);
  EXPECT_EQ(high_word(static_cast<int64_t>(hz->wparam)), 60);
  EXPECT_EQ(low_word(v->lparam), 200);
  EXPECT_EQ(high_word(v->lparam), 200);
}

// A hundred moves from x = 150 to 249 are queued before the thread handles any, and one message
// with the last point comes out: 249 - 108 = 141.
TEST_F(Input, InjectedMovesCoalesceIntoTheLastOne) {
  const Hwnd h = make({100, 100, 500, 400});
  pump();
  for (int i = 0; i < 100; ++i) in.move({150 + i, 200});
  const auto calls = pump();
  EXPECT_EQ(ids(calls, {WM_NCHITTEST, WM_SETCURSOR}), std::vector<uint32_t>{WM_MOUSEMOVE});
  EXPECT_EQ(find(calls, WM_MOUSEMOVE)->hwnd, h);
  EXPECT_EQ(low_word(find(calls, WM_MOUSEMOVE)->lparam), 249 - 108);
}

TEST_F(Input, SystemCursorsAndTheRecorder) {
  const uint32_t known[] = {IDC_ARROW,    IDC_IBEAM,  IDC_WAIT,   IDC_CROSS, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE,
                            IDC_SIZENS,   IDC_SIZEALL, IDC_NO,    IDC_HAND,  IDC_APPSTARTING, IDC_HELP};
  for (uint32_t id : known) {
    const Hcursor c = load_system_cursor(id);
    EXPECT_TRUE(c) << id;
    EXPECT_EQ(system_cursor_id(c), id);
  }
  EXPECT_FALSE(load_system_cursor(32516));
  EXPECT_FALSE(load_system_cursor(0));
  const Hcursor hand = load_system_cursor(IDC_HAND);
  // Nothing has been dispatched yet, so no WM_SETCURSOR has set a cursor and the previous one is
  // null.
  EXPECT_EQ(set_cursor(hand), Hcursor{});
  EXPECT_EQ(set_cursor(Hcursor{}), hand);
  // Hiding the cursor counts as a call and is recorded as a null entry; loading cursors adds none.
  EXPECT_EQ(testing::cursor_records(), (std::vector<Hcursor>{hand, Hcursor{}}));
}

// A thread with its own window at (1000, 500), recording what reaches it.
TEST_F(Input, InputGoesToTheThreadOwningTheWindowUnderThePoint) {
  clock::install(nullptr);
  std::promise<Hwnd> made;
  std::promise<std::pair<uint32_t, Hwnd>> pressed;
  std::atomic<bool> done{false};
  // The procedure must be a captureless lambda to serve as a function pointer, so it reaches the
  // promise through this static. The pointer refers to a local and is valid only while the test
  // runs.
  static std::promise<std::pair<uint32_t, Hwnd>>* s_pressed;
  s_pressed = &pressed;
  // The thread creates the window itself and thereby owns it, so it also has to run the message
  // loop. It captures the locals by reference and must be joined before they go.
  std::thread owner([&] {
    auto proc = [](Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) -> LResult {
      // A promise accepts one value, so this procedure allows for a single press.
      if (message == WM_LBUTTONDOWN) s_pressed->set_value({current_thread_id(), hwnd});
      return def_window_proc(hwnd, message, wparam, lparam);
    };
    (void)register_class(WindowClass{u"OtherThreadWindow", 0, +proc});
    auto h = create_window(CreateParams{0, u"OtherThreadWindow", u"", WS_POPUP | WS_VISIBLE, 1000, 500, 200, 200});
    // Set on failure too, with the null handle, so that the test thread does not wait for ever.
    made.set_value(h.value_or(Hwnd{}));
    Msg msg;
    while (!done) {
      while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) dispatch_message(msg);
      std::this_thread::sleep_for(1ms);
    }
    (void)destroy_window(*h);
  });
  const Hwnd other = made.get_future().get();
  ASSERT_TRUE(other);
  in.click({1100, 600});
  // The future may be taken after the click: a value set earlier stays in the promise's shared
  // state.
  auto result = pressed.get_future();
  // Bounded, since a press that went to the wrong thread would otherwise hang the test instead of
  // failing it.
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  const auto [thread, hwnd] = result.get();
  EXPECT_EQ(hwnd, other);
  EXPECT_EQ(thread, get_window_thread_id(other));
  EXPECT_NE(thread, current_thread_id());
  // Ends the loop, after which the owning thread destroys its own window; the join waits for that.
  done = true;
  owner.join();
}

}  // namespace
}  // namespace os::window
