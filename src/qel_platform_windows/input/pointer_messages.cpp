#include "qel_platform_windows/input/pointer_messages.h"

#include <cstdlib>

#include "os/window/input.h"
#include "os/window/metrics.h"
#include "os/window/pointer.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

// Mouse messages the system promoted from pen or touch input carry this
// signature in the upper 24 bits of their extra info.
constexpr std::uint32_t kPromotedMask = 0xFFFF'FF00u;

std::int32_t low_word(w::LParam v) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFF); }
std::int32_t high_word(w::LParam v) { return static_cast<std::int16_t>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFF); }

std::uint8_t buttons_of(w::WParam wparam) {
  std::uint8_t b = 0;
  if (wparam & w::MK_LBUTTON) b |= 1;
  if (wparam & w::MK_RBUTTON) b |= 2;
  if (wparam & w::MK_MBUTTON) b |= 4;
  if (wparam & w::MK_XBUTTON1) b |= 8;
  if (wparam & w::MK_XBUTTON2) b |= 16;
  return b;
}

// The button of a button message, or none.
std::optional<std::uint8_t> button_of(std::uint32_t message, w::WParam wparam) {
  switch (message) {
    case w::WM_LBUTTONDOWN: case w::WM_LBUTTONUP: case w::WM_LBUTTONDBLCLK: return kLeftButton;
    case w::WM_RBUTTONDOWN: case w::WM_RBUTTONUP: case w::WM_RBUTTONDBLCLK: return kRightButton;
    case w::WM_MBUTTONDOWN: case w::WM_MBUTTONUP: case w::WM_MBUTTONDBLCLK: return kMiddleButton;
    case w::WM_XBUTTONDOWN: case w::WM_XBUTTONUP: case w::WM_XBUTTONDBLCLK:
      return ((wparam >> 16) & 0xFFFF) == w::XBUTTON2 ? kForwardButton : kBackButton;
    default: return std::nullopt;
  }
}

bool is_press(std::uint32_t m) {
  return m == w::WM_LBUTTONDOWN || m == w::WM_LBUTTONDBLCLK || m == w::WM_RBUTTONDOWN || m == w::WM_RBUTTONDBLCLK ||
         m == w::WM_MBUTTONDOWN || m == w::WM_MBUTTONDBLCLK || m == w::WM_XBUTTONDOWN || m == w::WM_XBUTTONDBLCLK;
}

bool is_release(std::uint32_t m) {
  return m == w::WM_LBUTTONUP || m == w::WM_RBUTTONUP || m == w::WM_MBUTTONUP || m == w::WM_XBUTTONUP;
}

void dispatch(surface::Surface& surface, PointerInput input) { dispatch_pointer_event(surface, input); }

bool pen_or_touch(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                  w::LParam lparam, float scale) {
  const std::uint32_t id = static_cast<std::uint32_t>(wparam & 0xFFFF);
  const auto info = w::get_pointer_info(id);
  const bool touch = info && info->type == w::PT_TOUCH;
  const w::Point client = w::screen_to_client(hwnd, w::Point{low_word(lparam), high_word(lparam)});
  PointerPhase phase = PointerPhase::Move;
  if (message == w::WM_POINTERDOWN) phase = PointerPhase::Down;
  if (message == w::WM_POINTERUP) phase = PointerPhase::Up;
  if (message == w::WM_POINTERCAPTURECHANGED) phase = PointerPhase::Cancel;
  // Hovering pen updates are no contact: nothing is down.
  if (message == w::WM_POINTERUPDATE && info && (info->flags & w::POINTER_FLAG_INCONTACT) == 0) return true;
  PointerInput input = make_pointer_input(phase, static_cast<float>(client.x) / scale,
                                          static_cast<float>(client.y) / scale, 0, 0, 1, surface.origin);
  input.pointer_id = id;
  input.touch = touch ? 1 : 0;
  input.pen = touch ? 0 : 1;
  if (phase == PointerPhase::Cancel) input.x = input.y = -1;
  dispatch(surface, input);
  return true;
}

}  // namespace

std::uint32_t click_count(ClickSeries& series, std::uint8_t button, std::int32_t x, std::int32_t y,
                          std::uint32_t time) {
  const bool again = series.count > 0 && series.button == button && time - series.time <= w::get_double_click_time() &&
                     std::abs(x - series.x) <= w::get_system_metrics(w::SM_CXDOUBLECLK) / 2 &&
                     std::abs(y - series.y) <= w::get_system_metrics(w::SM_CYDOUBLECLK) / 2;
  series = ClickSeries{button, x, y, time, again ? series.count + 1 : 1};
  return series.count;
}

bool is_pointer_message(std::uint32_t m) {
  return m == w::WM_MOUSEMOVE || m == w::WM_MOUSELEAVE || m == w::WM_CAPTURECHANGED || is_press(m) || is_release(m) ||
         m == w::WM_POINTERDOWN || m == w::WM_POINTERUPDATE || m == w::WM_POINTERUP ||
         m == w::WM_POINTERCAPTURECHANGED;
}

bool handle_pointer_message(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                            w::LParam lparam, float scale) {
  if (message == w::WM_POINTERDOWN || message == w::WM_POINTERUPDATE || message == w::WM_POINTERUP ||
      message == w::WM_POINTERCAPTURECHANGED) {
    return pen_or_touch(surface, hwnd, message, wparam, lparam, scale);
  }
  if (message == w::WM_CAPTURECHANGED) {
    if (surface.pointer.mouse_buttons != 0) {
      dispatch(surface, make_pointer_input(PointerPhase::Cancel, -1, -1, 0, 0, 0, surface.origin));
    }
    return false;
  }
  if (message == w::WM_MOUSELEAVE) {
    surface.pointer.tracking_leave = false;
    dispatch(surface, make_pointer_input(PointerPhase::Leave, -1, -1, 0, 0, 0, surface.origin));
    return true;
  }
  if ((static_cast<std::uint32_t>(w::get_message_extra_info()) & kPromotedMask) == w::MI_WP_SIGNATURE) return true;
  const std::int32_t px = low_word(lparam);
  const std::int32_t py = high_word(lparam);
  const float x = static_cast<float>(px) / scale;
  const float y = static_cast<float>(py) / scale;
  const std::uint8_t held = buttons_of(wparam);
  if (message == w::WM_MOUSEMOVE) {
    const w::Rect client = w::get_client_rect(hwnd);
    const bool outside = px < client.left || py < client.top || px >= client.right || py >= client.bottom;
    if (outside && held == 0) {
      dispatch(surface, make_pointer_input(PointerPhase::Leave, -1, -1, 0, 0, 0, surface.origin));
      return true;
    }
    if (!surface.pointer.tracking_leave) {
      surface.pointer.tracking_leave = w::track_mouse_event(hwnd, w::TME_LEAVE, 0);
    }
    dispatch(surface, make_pointer_input(PointerPhase::Move, x, y, 0, held, 1, surface.origin));
    return true;
  }
  const std::uint8_t button = *button_of(message, wparam);
  if (is_press(message)) {
    const std::uint32_t clicks = click_count(surface.pointer.clicks, button, px, py, w::get_message_time());
    // The first held button takes the capture.
    if (held == (1u << button) && w::get_capture() != hwnd) (void)w::set_capture(hwnd);
    dispatch(surface, make_pointer_input(PointerPhase::Down, x, y, button, held, clicks, surface.origin));
    return true;
  }
  dispatch(surface, make_pointer_input(PointerPhase::Up, x, y, button, held, 1, surface.origin));
  // The last released button gives the capture back.
  if (held == 0 && w::get_capture() == hwnd) (void)w::release_capture();
  return true;
}

}  // namespace qel_platform_windows::input
