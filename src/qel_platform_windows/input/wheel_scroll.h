// Native scrolling by the wheel: a wheel turn or touchpad scroll that no
// host and no Wheel handler took scrolls the innermost scroll view (or
// multi-line text field) under the pointer that can still move its way.
//
// A notched wheel scrolls in short animated steps; notches less than
// 200 ms apart on one axis keep going to the view that took the first, so a
// turn is not split between nested views. A precise device scrolls at once
// and counts as a drag of the scroll view: ScrollDragStart at its first
// event, ScrollDragEnd once no event came for 150 ms (the sequence's idle
// timer, re-armed for the rest of the 150 ms while events keep coming).
// When that timer cannot be set, the next wheel event ends a sequence that
// was idle for 150 ms, so a failed timer never leaves a drag running.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {
struct TextField;
}

namespace qel_platform_windows::input {

// How long a latch holds and a precise sequence stays idle (ms).
inline constexpr double kWheelLatchMs = 200;
inline constexpr double kPreciseIdleMs = 150;
// How long a notch's scroll animation runs.
inline constexpr double kWheelAnimationMs = 150;
// One 60 Hz frame: how far back a notch's animation starts.
inline constexpr double kWheelFrameMs = 1000.0 / 60;
// A vertical view's pull while it refreshes when it sets no refresh height.
inline constexpr float kWheelRefreshPull = 56;

enum class WheelScrollPhase : std::uint8_t { Notched = 0, Precise = 1, End = 2 };

// x, y window DIPs, dx, dy DIPs, time ms of surface time; End ignores them.
void wheel_scroll(surface::Surface& surface, float x, float y, float dx, float dy, double time,
                  WheelScrollPhase phase);

// The innermost view on the hit path (through a built-in bar, its field's
// path) that takes the delta: views on the wheel's axis first when there
// are any.
view::ViewRef wheel_target_at(surface::Surface& surface, float x, float y, float dx, float dy);

// Scrolls a scroll view or a multi-line text field at once.
void scroll_view_by(surface::Surface& surface, view::View& view, float dx, float dy);

// A text field's vertical position and the largest it can take; none
// without its service.
struct FieldScroll {
  std::int32_t position = 0;
  std::int32_t largest = 0;
};
std::optional<FieldScroll> text_field_scroll_state(const text_input::TextField& field);

// kAxisVertical or kAxisHorizontal for a scroll view (by its orientation)
// and vertical for a multi-line field; kAxisNone for any other view.
std::uint8_t scroll_axis(const view::View& view);

// The view is still shown in a window and neither it nor an ancestor is
// hidden from hit testing.
bool latched_view_usable(view::View& view);

// The native scroll latch holds for a wheel on this axis at `now` (ms).
bool scroll_latch_holds(const surface::Surface& surface, bool horizontal, double now);

// A precise sequence holds a scroll view: it stops moving by itself and the
// script hears ScrollDragStart.
void start_precise_drag(surface::Surface& surface, view::View& view);

// Sets the sequence's idle timer to fire in `delay_ms`; answers whether it
// could.
bool arm_sequence_timer(surface::Surface& surface, double delay_ms);
void sequence_timer_fired(std::uint64_t surface_key);

}  // namespace qel_platform_windows::input
