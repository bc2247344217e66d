// The message queues: one per thread that touches a window.
//
// get_message and peek_message hand out, in this order:
//   1. messages sent from other threads: dispatched inside the call, never
//      returned;
//   2. posted messages, first in first out;
//   3. input messages (from the display backend);
//   4. WM_QUIT once post_quit_message set the flag and no posted message
//      waits (wParam the exit code; get_message answers 0);
//   5. WM_PAINT for a visible window with a non-empty update region;
//   6. WM_TIMER for a due timer (os/window/timers.h).
// The window and message-range filters (0, 0: everything) apply to 2, 3, 5
// and 6. WH_GETMESSAGE hooks (os/window/hooks.h) see each message about to
// be returned and may change it; the caller gets the changed message.
//
// The queue allocates nothing per message: nodes come from a pool that
// grows and never shrinks. A blocked get_message sleeps (on the display
// backend, headless: the installed clock source) until something arrives or
// the next timer is due; a post from any thread wakes it.
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"
#include "os/window/window_values.h"

namespace os::window {

inline constexpr os::testing::FaultPoint kFaultPostMessage{"os::window::post_message"};
inline constexpr os::testing::FaultPoint kFaultSendNotifyMessage{"os::window::send_notify_message"};

// Any thread. ERROR_INVALID_WINDOW_HANDLE (1400) for a destroyed or unknown
// window; ERROR_NOT_ENOUGH_QUOTA (1816) while the owner's posted list holds
// the quota (10,000). The fault point's filter is the window handle in
// hexadecimal ("0x...") or the message id in decimal. On failure the caller
// keeps whatever lParam points at.
Result<void> post_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// Any thread. On the owner's thread the procedure runs at once (nested); from
// another thread the call blocks until the owner's get_message, peek_message
// or own blocked send dispatches it, and answers the procedure's result (0
// when the window is gone first). While blocked the caller dispatches
// messages sent to its own thread.
LResult send_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// Any thread. At once on the owner's thread; from another thread queued with
// the sent messages without waiting, and not counted against the quota.
Result<void> send_notify_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// Any thread. Runs call(context) on the thread that owns hwnd, as a sent
// message that no procedure sees: at once on the owner's thread; from another
// thread when the owner serves its sent messages, the caller waiting as in
// send_message (and serving sends to its own thread meanwhile). False, with
// nothing run, when hwnd is not a window or is destroyed (or its thread ends)
// before the call runs. The layer's own cross-thread calls use it (the
// automation client calls a window's providers on the window's thread).
bool send_call(Hwnd hwnd, void (*call)(void* context), void* context);

// > 0 for a message, 0 for WM_QUIT.
int get_message(Msg& msg, Hwnd filter, uint32_t first, uint32_t last);
bool peek_message(Msg& msg, Hwnd filter, uint32_t first, uint32_t last, uint32_t remove);
// Posts WM_CHAR / WM_SYSCHAR (or WM_DEADCHAR / WM_SYSDEADCHAR for a dead
// key) for a key-down, one message per UTF-16 unit, through the thread's
// keyboard layout (os/window/keyboard.h); a key-down that came with the
// desktop's characters (the SDL backend's text) posts those instead.
// Answers whether it was a key message.
bool translate_message(const Msg& msg);
// Calls the procedure of msg.hwnd, or for WM_TIMER with a non-zero lParam
// that timer procedure.
LResult dispatch_message(const Msg& msg);
void post_quit_message(int exit_code);

// The tick_count() stamp and the cursor position of the message last
// retrieved on this thread.
uint32_t get_message_time();
Point get_message_pos();
// The extra info of the message last retrieved: 0, or for a mouse message
// the system made from pen or touch input MI_WP_SIGNATURE in the upper three
// bytes (test with SIGNATURE_MASK) and MI_WP_TOUCH for touch.
LParam get_message_extra_info();

// The key state as of the message being processed: high bit (0x8000) down,
// low bit toggled (Caps Lock). Updated as key and mouse button messages are
// retrieved from the input list, before the hooks see them.
int16_t get_key_state(int vk);

}  // namespace os::window
