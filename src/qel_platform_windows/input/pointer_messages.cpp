#include "qel_platform_windows/input/pointer_messages.h"

#include <cstdlib>

#include "os/window/input.h"
#include "os/window/keyboard.h"
#include "os/window/metrics.h"
#include "os/window/pointer.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/touch_entries.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

// The signature sits in the upper 24 bits of the extra info.
constexpr std::uint32_t kPromotedMask = 0xFFFF'FF00u;
// Device pressure runs from 0 to 1024.
constexpr float kPressureScale = 1.0f / 1024.0f;

// What the pen or touch message says of its pointer beyond the point: the
// pressure, tilt and pen buttons, and for a pen the frames the message
// stands for, oldest first (`now` is the message's time on the surface's
// clock, seconds).
std::optional<PointerSamples> read_samples(std::uint32_t id, bool touch, w::Hwnd hwnd, float scale, double now) {
  PointerSamples out;
  if (touch) {
    const auto info = w::get_pointer_touch_info(id);
    if (!info) return std::nullopt;
    out.pressure_present = (info->touch_mask & w::TOUCH_MASK_PRESSURE) != 0;
    out.pressure = static_cast<float>(info->pressure) * kPressureScale;
    return out;
  }
  const auto info = w::get_pointer_pen_info(id);
  if (!info) return std::nullopt;
  const auto pen_sample = [&](const w::PointerPenInfo& p) {
    PointerSample s;
    s.pressure_present = (p.pen_mask & w::PEN_MASK_PRESSURE) != 0;
    s.pressure = static_cast<float>(p.pressure) * kPressureScale;
    s.tilt_x = (p.pen_mask & w::PEN_MASK_TILT_X) != 0 ? static_cast<float>(p.tilt_x) : 0.0f;
    s.tilt_y = (p.pen_mask & w::PEN_MASK_TILT_Y) != 0 ? static_cast<float>(p.tilt_y) : 0.0f;
    return s;
  };
  const PointerSample own = pen_sample(*info);
  out.pen = true;
  out.pressure_present = own.pressure_present;
  out.pressure = own.pressure;
  out.tilt_x = own.tilt_x;
  out.tilt_y = own.tilt_y;
  out.eraser = (info->pen_flags & w::PEN_FLAG_ERASER) != 0;
  out.barrel = (info->pen_flags & w::PEN_FLAG_BARREL) != 0;
  if (const auto history = w::get_pointer_pen_info_history(id)) {
    // The history is newest first; the samples go oldest first.
    for (auto it = history->rbegin(); it != history->rend(); ++it) {
      PointerSample s = pen_sample(*it);
      const w::Point client = w::screen_to_client(hwnd, it->info.pixel_location);
      s.x = static_cast<float>(client.x) / scale;
      s.y = static_cast<float>(client.y) / scale;
      s.time = now - static_cast<double>(info->info.time - it->info.time) / 1000.0;
      out.coalesced.push_back(s);
    }
  }
  return out;
}


}  // namespace

bool is_promoted_mouse_message() {
  return (static_cast<std::uint32_t>(w::get_message_extra_info()) & kPromotedMask) == w::MI_WP_SIGNATURE;
}

std::uint8_t mouse_buttons_held(w::WParam wparam) {
  // MK_LBUTTON and MK_RBUTTON are bits 0 and 1; MK_MBUTTON, MK_XBUTTON1 and
  // MK_XBUTTON2 sit two bits above their button bits, past MK_SHIFT and
  // MK_CONTROL.
  const auto v = static_cast<std::uint32_t>(wparam);
  return static_cast<std::uint8_t>((v & 3u) | ((v >> 2) & 0x1Cu));
}

std::uint8_t mouse_buttons_now() {
  const bool swapped = w::get_system_metrics(w::SM_SWAPBUTTON) != 0;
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
  const bool again = series.count > 0 && series.button == button && time - series.time <= w::get_double_click_time() &&
                     std::abs(x - series.x) <= w::get_system_metrics(w::SM_CXDOUBLECLK) / 2 &&
                     std::abs(y - series.y) <= w::get_system_metrics(w::SM_CYDOUBLECLK) / 2;
  series = ClickSeries{button, x, y, time, again ? series.count + 1 : 1};
  return series.count;
}

bool is_pointer_message(std::uint32_t m) {
  return m == w::WM_POINTERDOWN || m == w::WM_POINTERUPDATE || m == w::WM_POINTERUP ||
         m == w::WM_POINTERCAPTURECHANGED;
}

bool handle_pointer_message(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                            w::LParam lparam, float scale) {
  const std::uint32_t id = static_cast<std::uint32_t>(wparam & 0xFFFF);
  const auto info = w::get_pointer_info(id);
  const bool touch = info && info->type == w::PT_TOUCH;
  const w::Point client = w::screen_to_client(hwnd, w::Point{w::low_word(lparam), w::high_word(lparam)});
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
  store_pointer_samples(id, read_samples(id, touch, hwnd, scale, input.time));
  if (phase == PointerPhase::Cancel) input.x = input.y = -1;
  dispatch_pointer_event(surface, input);
  return true;
}

}  // namespace qel_platform_windows::input
