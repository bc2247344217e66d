/*
 * Turns a window's mouse messages into pointer events and wheel input, and moves the mouse capture
 * and keyboard focus along with them. handle_mouse_message picks the handler, while the tracking
 * timer comes in separately through on_tracking_timer. The button handlers share a mask of pressed
 * buttons in data.pointer.captured, which decides when the capture is taken, when it is given back
 * and whether losing it cancels a press. Moves, leaves and timer polls all ask track_pointer,
 * whose answer selects a Move, a Leave or no event.
 */
#include "qel_platform_windows/app_window/pointer.h"

#include <utility>

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/app_window/pointer_tracking.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/input/popup_hover.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/input/wheel.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::app_window::pointer {

namespace w = os::window;
using input::PointerPhase;

namespace {


// To a window class with CS_DBLCLKS, Windows sends the double-click message in place of the second
// button-down, so without it every second quick press would be lost.
bool is_press(uint32_t m) {
  return m == w::WM_LBUTTONDOWN || m == w::WM_LBUTTONDBLCLK || m == w::WM_RBUTTONDOWN || m == w::WM_RBUTTONDBLCLK ||
         m == w::WM_MBUTTONDOWN || m == w::WM_MBUTTONDBLCLK || m == w::WM_XBUTTONDOWN || m == w::WM_XBUTTONDBLCLK;
}

bool is_release(uint32_t m) {
  return m == w::WM_LBUTTONUP || m == w::WM_RBUTTONUP || m == w::WM_MBUTTONUP || m == w::WM_XBUTTONUP;
}

// Positions arrive here already divided by the scale; phases that have no position, Leave and
// Cancel, pass (-1, -1).
void send(surface::Surface& surface, PointerPhase phase, float x, float y, std::uint8_t button, std::uint8_t held,
          std::uint32_t clicks) {
  input::dispatch_pointer_event(surface, input::make_pointer_input(phase, x, y, button, held, clicks, surface.origin));
}

void send_leave(surface::Surface& surface) { send(surface, PointerPhase::Leave, -1, -1, 0, 0, 0); }

// The pointer left the window: unless it went onto one of the window's
// overlay popups, which takes the hover over at once, the window's views
// hear it leave.
void left_window(surface::Surface& surface, w::Hwnd hwnd) {
  if (!input::forward_move_to_popup(surface, hwnd)) send_leave(surface);
}

// A press at the window point leaves the keyboard focus where it is: the
// hosted content that claims the point keeps it (a native component that
// takes the focus itself).
bool pointer_keeps_focus(surface::Surface& surface, float x, float y) {
  // Without a root there is nothing to hit, and the window takes the focus as usual.
  const view::ViewRef root = input::hit_test_root(surface);
  if (!root) return false;
  const view::HitResult hit = view::hit_test(*root, x, y, true);
  // A hit on a plain view, or on a host that does not keep the focus, answers false.
  return hit.content && hit.content->content && hit.content->content->keeps_focus();
}

}  // namespace

// Has to match the branches of handle_mouse_message, which treats whatever it does not recognise
// as a button release.
bool is_mouse_message(uint32_t m) {
  return m == w::WM_MOUSEMOVE || m == w::WM_MOUSELEAVE || m == w::WM_CAPTURECHANGED || m == w::WM_MOUSEWHEEL ||
         m == w::WM_MOUSEHWHEEL || is_press(m) || is_release(m);
}

Answer on_mouse_move(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, w::WParam wparam, w::LParam lparam,
                     float scale) {
  // Tested before the tracking is touched, so a promoted move changes no hover state either.
  if (input::is_promoted_mouse_message()) return handled(0);
  // The pointer left the app-drawn caption buttons for the content.
  if (std::exchange(data.hovered_caption_button, 0) != 0) repaint_caption_buttons(hwnd);
  const std::int32_t px = w::low_word(lparam);
  const std::int32_t py = w::high_word(lparam);
  const w::Rect client = w::get_client_rect(hwnd);
  // The right and bottom edges are exclusive: in a client area 400 pixels wide, x 399 is inside
  // and x 400 is not.
  const bool inside = px >= client.left && py >= client.top && px < client.right && py < client.bottom;
  // While this window holds the capture, a point outside the client area is still passed as
  // inside, so a drag beyond the edge keeps sending moves.
  const TrackAnswer answer = track_pointer(data, hwnd, TrackEvent::ClientMove, inside || w::get_capture() == hwnd);
  if (answer.result == TrackResult::Inside) {
    // At a scale of 1.5, client pixel 150 becomes position 100.
    send(surface, PointerPhase::Move, static_cast<float>(px) / scale, static_cast<float>(py) / scale, 0,
         input::mouse_buttons_held(wparam), 1);
  } else if (answer.result == TrackResult::Left) {
    left_window(surface, hwnd);
  }
  return kNotHandled;
}

Answer on_button_down(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message, w::WParam wparam,
                      w::LParam lparam, float scale) {
  if (input::is_promoted_mouse_message()) return handled(0);
  // Dereferenced without a test, so this handler may be given button messages only. The wparam
  // goes along because both X buttons share one message and are told apart there.
  const std::uint8_t button = *input::mouse_button_of(message, wparam);
  const std::int32_t px = w::low_word(lparam);
  const std::int32_t py = w::high_word(lparam);
  // Only the first button takes the capture; a further one just adds its bit below.
  if (data.pointer.captured == 0) (void)w::set_capture(hwnd);
  data.pointer.captured |= static_cast<std::uint8_t>(1u << button);
  // Counted in unscaled client pixels and with the time of the message itself, so a delay in
  // handling it does not break up a double click.
  const std::uint32_t clicks = input::click_count(data.pointer.last_press, button, px, py, w::get_message_time());
  const float x = static_cast<float>(px) / scale, y = static_cast<float>(py) / scale;
  // The window takes the keyboard from whatever had it (a failure leaves
  // the focus where it is), unless the content pressed keeps it.
  if (w::get_focus() != hwnd && !pointer_keeps_focus(surface, x, y)) (void)w::set_focus(hwnd);
  // Sent after the focus has moved, so a handler that puts the focus elsewhere in answer to the
  // press has the last word.
  send(surface, PointerPhase::Down, x, y, button, input::mouse_buttons_held(wparam), clicks);
  return handled(0);
}

Answer on_button_up(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message, w::WParam wparam,
                    w::LParam lparam, float scale) {
  (void)hwnd;
  if (input::is_promoted_mouse_message()) return handled(0);
  const std::uint8_t button = *input::mouse_button_of(message, wparam);
  // Kept to tell the last release from one whose press was never recorded: that one goes from 0 to
  // 0 and must not give back a capture held by another window.
  const std::uint8_t before = data.pointer.captured;
  // With buttons 0 and 1 down the mask is 3; releasing button 0 leaves 2, so the capture stays
  // until button 1 is released too.
  data.pointer.captured &= static_cast<std::uint8_t>(~(1u << button));
  // The capture goes back before the release is heard, so the capture
  // change it makes finds no button left to cancel.
  if (before != 0 && data.pointer.captured == 0) (void)w::release_capture();
  // The Up goes out whether or not a press was recorded, for instance after a lost capture has
  // cancelled it.
  send(surface, PointerPhase::Up, static_cast<float>(w::low_word(lparam)) / scale,
       static_cast<float>(w::high_word(lparam)) / scale, button, input::mouse_buttons_held(wparam), 1);
  return handled(0);
}

Answer on_wheel(surface::Surface& surface, w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam,
                float scale) {
  // The lparam of a wheel message holds screen coordinates, not client ones, so it is handed on
  // whole with the window and scale instead of being divided here.
  input::wheel_input(surface, input::make_wheel_input(surface, hwnd, message, wparam, lparam, scale));
  return handled(0);
}

Answer on_capture_changed(surface::Surface& surface, WindowData& data) {
  if (data.pointer.captured != 0) {
    // Zeroed before the Cancel is sent, so another capture change during its handling cancels
    // nothing twice, and the button-up that follows finds no capture to give back.
    data.pointer.captured = 0;
    send(surface, PointerPhase::Cancel, -1, -1, 0, 0, 0);
  }
  return kNotHandled;
}

Answer on_mouse_leave(surface::Surface& surface, WindowData& data, w::Hwnd hwnd) {
  // A leave towards a title bar the app draws is no leave of the window.
  if (track_pointer(data, hwnd, TrackEvent::ClientLeave, false).result == TrackResult::Left) left_window(surface, hwnd);
  return kNotHandled;
}

Answer on_tracking_timer(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, float scale) {
  const TrackAnswer answer = track_pointer(data, hwnd, TrackEvent::Poll, false);
  if (answer.result == TrackResult::Inside) {
    // A timer message carries neither position nor buttons: the point comes from the tracking
    // answer and the held buttons from the surface.
    send(surface, PointerPhase::Move, static_cast<float>(answer.client.x) / scale,
         static_cast<float>(answer.client.y) / scale, 0, surface.pointer.mouse_buttons, 1);
  } else if (answer.result == TrackResult::Left) {
    left_window(surface, hwnd);
  }
  return handled(0);
}

Answer handle_mouse_message(surface::Surface& surface, WindowData& data, w::Hwnd hwnd, uint32_t message,
                            w::WParam wparam, w::LParam lparam, float scale) {
  if (message == w::WM_MOUSEMOVE) return on_mouse_move(surface, data, hwnd, wparam, lparam, scale);
  if (message == w::WM_MOUSEWHEEL || message == w::WM_MOUSEHWHEEL) {
    return on_wheel(surface, hwnd, message, wparam, lparam, scale);
  }
  if (message == w::WM_CAPTURECHANGED) return on_capture_changed(surface, data);
  if (message == w::WM_MOUSELEAVE) return on_mouse_leave(surface, data, hwnd);
  if (is_press(message)) return on_button_down(surface, data, hwnd, message, wparam, lparam, scale);
  // Reached by elimination, which is why the caller has to filter with is_mouse_message first.
  return on_button_up(surface, data, hwnd, message, wparam, lparam, scale);
}

}  // namespace qel_platform_windows::app_window::pointer
