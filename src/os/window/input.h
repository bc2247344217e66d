// The devices' input, the foreground window, capture, mouse tracking and
// cursors.
//
// Input enters through send_input, from the display backend (the SDL
// backend's events) or the test injector (testing.h): it updates the
// devices' state (get_async_key_state, get_cursor_pos) at once and queues a
// raw input message to the thread that owns its window, which forms it when
// its queue reaches it:
// - Mouse input goes to the capture window, else the top-level window
//   under the point (front to back, visible and enabled; a layered window
//   with WS_EX_TRANSPARENT lets it through to the windows behind, and so do
//   pen and touch input). The owning thread
//   finds the window under the point among that window's children, asks it
//   WM_NCHITTEST (a window answering HTTRANSPARENT passes the point on to
//   the windows behind it), and forms the client message (client
//   coordinates, signed 16-bit, in lParam) for HTCLIENT and the non-client
//   one (hit code in wParam, screen coordinates) otherwise. With the
//   capture set every mouse message goes to it in client coordinates, with
//   no hit test. Wheel messages carry screen coordinates and the delta in
//   wParam's high word. A second press of the same button on the same
//   window within the double-click time and rectangle becomes the
//   double-click message where the class has CS_DBLCLKS (always in the
//   non-client area). As a press is handed out to an inactive top-level
//   window, the window gets WM_MOUSEACTIVATE (wParam the top-level window,
//   lParam the hit code and the message): MA_ACTIVATE activates it
//   (WA_CLICKACTIVE), MA_NOACTIVATE keeps it inactive, the "and eat"
//   answers drop the press. Every mouse message but the wheel's is preceded
//   by WM_SETCURSOR (lParam the hit code and the message) unless the
//   capture is set.
// - Keys go to the thread of the foreground window, to its focus window
//   (WM_KEYDOWN, WM_KEYUP; WM_SYSKEYDOWN, WM_SYSKEYUP while Alt is held
//   without Ctrl, and for F10), or to the active window as WM_SYSKEY* when
//   nothing has the focus. lParam: repeat count 1, the set-1 scan code, the
//   extended flag, Alt held (bit 29), previously down (30), released (31).
//   On a layout with AltGr, the right Alt key also presses the left Ctrl
//   key, so AltGr is Ctrl+Alt.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/types.h"

namespace os::window {

// A mouse event at a screen point.
struct MouseInput {
  // WM_MOUSEMOVE, WM_xBUTTONDOWN, WM_xBUTTONUP (client forms),
  // WM_MOUSEWHEEL or WM_MOUSEHWHEEL.
  uint32_t message = 0;
  Point screen;
  int32_t wheel_delta = 0;  // WHEEL_DELTA (120) per notch
  uint32_t x_button = 0;    // XBUTTON1 or XBUTTON2 with the X button messages
  uint32_t extra_info = 0;  // what get_message_extra_info answers for it
  // The top-level window the desktop reports under the point (the SDL
  // window's); null: found in the z-order.
  Hwnd window;
};

// A key going down or up.
struct KeyInput {
  uint32_t vk = 0;    // with or without its side (VK_LSHIFT, VK_SHIFT); 0: the key at `scan`
  uint32_t scan = 0;  // set-1; 0: the key's in the foreground thread's layout
  bool extended = false;
  bool up = false;
  // The desktop's characters for a key-down, released by translate_message
  // instead of the layout's (at most 16 units; longer text goes as
  // send_text_input after the key).
  bool has_text = false;
  std::u16string_view text;
  // This right Alt key is AltGr on the desktop's layout (it brings the left
  // Ctrl key with it, as on a thread layout with AltGr).
  bool altgr = false;
};

// Any thread.
void send_input(const MouseInput& input);
void send_input(const KeyInput& input);
// The hot-key service (os/hotkey) sees each key-down after the devices'
// state took it (the key without its side, whether it was down already)
// and answers whether it took the key for a hot key: a taken key-down
// becomes no key message. Null: none.
using KeyDownFilter = bool (*)(uint32_t vk, bool repeat);
void set_key_down_filter(KeyDownFilter filter);
// The pointer left our windows for another program's or the desktop's: the
// window it was over hears of it (a tracked leave).
void send_pointer_left();
// Characters typed without a key (an input method's result): WM_CHAR per
// UTF-16 unit to the foreground thread's focus window.
void send_text_input(std::u16string_view text);

// Activates the window's top-level window and makes it the foreground
// window; false for a handle that is not a window.
bool set_foreground_window(Hwnd hwnd);
// Any thread: the foreground window, which may belong to no thread of ours
// (testing::kForeignWindow), or none.
Hwnd get_foreground_window();

// The calling thread's capture. set_capture answers the previous one; it
// and release_capture send WM_CAPTURECHANGED (lParam the new capture or
// null) to the window losing it.
Hwnd set_capture(Hwnd hwnd);
bool release_capture();
Hwnd get_capture();

// TME_LEAVE (with TME_NONCLIENT: for the non-client area): one
// WM_MOUSELEAVE (WM_NCMOUSELEAVE) is posted when the pointer leaves the
// window's client (non-client) area, at once when it is not over it, and
// tracking ends with it. TME_CANCEL ends it without a message. One window
// is tracked per thread; hover tracking is not offered (TME_HOVER is
// ignored). False for a handle that is not a window of this thread.
bool track_mouse_event(Hwnd hwnd, uint32_t flags, uint32_t hover_ms);

// The IDC_* cursors; null for another id.
Hcursor load_system_cursor(uint32_t idc);
// Answers the previous cursor; every call is recorded
// (testing::cursor_records). A null cursor hides it.
Hcursor set_cursor(Hcursor cursor);
Hcursor get_cursor();
// The IDC_* id of a system cursor, 0 for another handle.
uint32_t system_cursor_id(Hcursor cursor);

// Any thread: where the pointer is.
Point get_cursor_pos();
// The window under a screen point: top-level windows front to back, then
// their children; hidden, disabled and click-through (WS_EX_LAYERED with
// WS_EX_TRANSPARENT) top-level windows are skipped, and so are this
// thread's windows answering WM_NCHITTEST with HTTRANSPARENT (windows of
// other threads are not asked).
Hwnd window_from_point(Point screen);

}  // namespace os::window
