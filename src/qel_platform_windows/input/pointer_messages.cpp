/*
 * Reads Windows mouse messages into button numbers, held-button bits and click counts, and passes
 * pen and touch messages on to handle_pen_touch_message. The only state kept between messages is
 * the caller's ClickSeries, which click_count overwrites, so it has to be called once per press
 * and in message order.
 */
#include "qel_platform_windows/input/pointer_messages.h"

#include <cstdlib>

#include "os/window/input.h"
#include "os/window/keyboard.h"
#include "os/window/metrics.h"
#include "os/window/pointer.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pen_touch.h"
#include "qel_platform_windows/input/pointer_input.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

// The signature sits in the upper 24 bits of the extra info.
constexpr std::uint32_t kPromotedMask = 0xFFFF'FF00u;


}  // namespace

bool is_promoted_mouse_message() {
  return (static_cast<std::uint32_t>(w::get_message_extra_info()) & kPromotedMask) == w::MI_WP_SIGNATURE;
}

std::uint8_t mouse_buttons_held(w::WParam wparam) {
  // MK_LBUTTON and MK_RBUTTON are bits 0 and 1; MK_MBUTTON, MK_XBUTTON1 and
  // MK_XBUTTON2 sit two bits above their button bits, past MK_SHIFT and
  // MK_CONTROL.
  const auto v = static_cast<std::uint32_t>(wparam);
  // Left and middle held with control give 0x19: the first term is 1, the second shifts to 6 and
  // masks to 4, so the result is 5, bits 0 and 2. The 0x1C mask is what drops shift and control.
  return static_cast<std::uint8_t>((v & 3u) | ((v >> 2) & 0x1Cu));
}

std::uint8_t mouse_buttons_now() {
  const bool swapped = w::get_system_metrics(w::SM_SWAPBUTTON) != 0;
  // The async key state speaks of physical buttons, so with swapped buttons the right key has to
  // fill bit 0. The order of this array is the bit order of the result.
  const std::uint32_t keys[] = {swapped ? w::VK_RBUTTON : w::VK_LBUTTON, swapped ? w::VK_LBUTTON : w::VK_RBUTTON, w::VK_MBUTTON,
                      w::VK_XBUTTON1, w::VK_XBUTTON2};
  std::uint8_t held = 0;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (w::get_async_key_state(static_cast<int>(keys[i])) < 0) held |= static_cast<std::uint8_t>(1u << i);
  }
  return held;
}

std::optional<std::uint8_t> mouse_button_of(std::uint32_t message, w::WParam wparam) {
  switch (message) {
    case w::WM_LBUTTONDOWN: case w::WM_LBUTTONUP: case w::WM_LBUTTONDBLCLK: return kLeftButton;
    case w::WM_RBUTTONDOWN: case w::WM_RBUTTONUP: case w::WM_RBUTTONDBLCLK: return kRightButton;
    case w::WM_MBUTTONDOWN: case w::WM_MBUTTONUP: case w::WM_MBUTTONDBLCLK: return kMiddleButton;
    case w::WM_XBUTTONDOWN: case w::WM_XBUTTONUP: case w::WM_XBUTTONDBLCLK:
      return ((wparam >> 16) & 0xFFFF) == w::XBUTTON1 ? kBackButton : kForwardButton;
    default: return std::nullopt;
  }
}

std::uint32_t click_count(ClickSeries& series, std::uint8_t button, std::int32_t x, std::int32_t y,
                          std::uint32_t time) {
  // Message times are the tick count, which wraps: the time between two
  // presses is their signed 32-bit difference.
  const auto elapsed = static_cast<std::int32_t>(time - series.time);
  // A press is compared with the one just before it, not with the first of the series, so a slow
  // drift over several clicks still counts up. A press at 0xFFFFFFF0 followed by one at 0x10 is 32
  // ms later.
  const bool again = series.count > 0 && series.button == button &&
                     static_cast<std::int64_t>(elapsed) <= static_cast<std::int64_t>(w::get_double_click_time()) &&
                     std::abs(x - series.x) <= w::get_system_metrics(w::SM_CXDOUBLECLK) / 2 &&
                     std::abs(y - series.y) <= w::get_system_metrics(w::SM_CYDOUBLECLK) / 2;
  // The series is replaced even when the count restarts, so this press becomes the one the next is
  // measured against.
  series = ClickSeries{button, x, y, time, again ? series.count + 1 : 1};
  return series.count;
}

bool is_pointer_message(std::uint32_t m) {
  return m == w::WM_POINTERDOWN || m == w::WM_POINTERUPDATE || m == w::WM_POINTERUP ||
         m == w::WM_POINTERCAPTURECHANGED;
}

bool handle_pointer_message(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                            w::LParam lparam, float scale) {
  (void)lparam;
  return handle_pen_touch_message(surface, hwnd, scale, message, wparam);
}

}  // namespace qel_platform_windows::input
