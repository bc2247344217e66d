#include "qel_platform_windows/input/wheel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "os/clock/source.h"
#include "os/window/metrics.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

thread_local std::optional<std::uint32_t> cached_lines;

// Where the offset of `view` goes for the delta, or none when its range
// keeps it where it is.
std::optional<view::Vec2> wheel_target(const view::View& view, float dx, float dy) {
  const view::ScrollState& s = *view.scroll;
  const scroll::Range range = scroll::scroll_range(view);
  // A running wheel animation goes on from where it is heading.
  view::Vec2 base = s.offset;
  if (const auto* animation = std::get_if<view::ScrollAnimationPhase>(&s.phase_data)) base = animation->to;
  const view::Vec2 target{std::clamp(base[0] + dx, range.min_x, range.max_x),
                          std::clamp(base[1] + dy, range.min_y, range.max_y)};
  if (std::abs(target[0] - s.offset[0]) < 0.5f && std::abs(target[1] - s.offset[1]) < 0.5f) return std::nullopt;
  return target;
}

}  // namespace

std::uint32_t wheel_scroll_lines() {
  if (!cached_lines) {
    w::SystemParameter p;
    const std::uint32_t lines = w::system_parameters(w::SPI_GETWHEELSCROLLLINES, p) ? p.value : 3;
    cached_lines = lines == w::WHEEL_PAGESCROLL ? kMostWheelLines : std::clamp(lines, 1u, kMostWheelLines);
  }
  return *cached_lines;
}

void reset_wheel_lines_for_testing() { cached_lines.reset(); }

WheelInput make_wheel_input(const surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                            w::LParam lparam, float scale) {
  const w::Point client = w::screen_to_client(hwnd, {w::low_word(lparam), w::high_word(lparam)});
  const std::int32_t delta = w::high_word(static_cast<w::LParam>(wparam));
  const float amount = static_cast<float>(delta) / kWheelNotch * static_cast<float>(wheel_scroll_lines()) *
                       kWheelLinePixels;
  const auto now = os::clock::source().now();
  WheelInput input{.time = now > surface.origin ? std::chrono::duration<double>(now - surface.origin).count() : 0.0,
                   .x = static_cast<float>(client.x) / scale,
                   .y = static_cast<float>(client.y) / scale,
                   .modifiers = keyboard_modifiers(),
                   .precise = static_cast<std::uint8_t>(delta % kWheelNotch != 0 ? 1 : 0)};
  if (message == w::WM_MOUSEHWHEEL) {
    input.dx = amount;
  } else {
    input.dy = -amount;
  }
  return input;
}

void wheel_input(surface::Surface& surface, const WheelInput& input) {
  surface.pointer.last_pointer = view::Vec2{input.x, input.y};
  float dx = input.dx;
  float dy = input.dy;
  if (input.precise == 0 && input.modifiers[0] != 0 && dx == 0) std::swap(dx, dy);
  if (dx == 0 && dy == 0) return;
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return;
  const view::HitResult hit = view::hit_test(*root, input.x, input.y, true);
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    // A native component under the point may take the wheel itself.
    if (v->kind == view::ViewKind::NativeComponent && native::offer_wheel(surface, *v, input)) return;
    if (v->kind != view::ViewKind::Scroll || !v->scroll || v->scroll->config.enabled == 0) continue;
    // A line of this view may be longer or shorter than the system's.
    const float line = v->scroll->config.wheel_line_height;
    const float factor = input.precise == 0 && line > 0 ? line / kWheelLinePixels : 1.0f;
    const std::optional<view::Vec2> target = wheel_target(*v, dx * factor, dy * factor);
    if (!target) continue;
    if (input.precise != 0) {
      scroll::settle_scroll(surface, *v);
      scroll::set_offset(surface, *v, (*target)[0], (*target)[1]);
    } else {
      scroll::animate_to(surface, *v, (*target)[0], (*target)[1], kWheelAnimationMs, false, false);
    }
    return;
  }
}

}  // namespace qel_platform_windows::input
