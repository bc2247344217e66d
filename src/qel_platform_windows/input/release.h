// The end of a pointer: its release or cancel finishes the gesture it drove
// (a press becomes Press or only PressUp, a pan ends with PanEnd, a scroll
// drag turns into momentum or a refresh, a pinch ends), and the two press
// timers that fire while the pointer is still down (the long press and the
// delayed PressDown).
#pragma once

#include <cstdint>

#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// The release step of a tracker the list no longer holds.
void release_pointer(surface::Surface& surface, PointerTracker& tracker, bool cancelled);

// After the view's text was set: each pointer whose press is aimed at a
// span of it that stopped listening for presses (onPress, onLongPress,
// onPressIn, onPressOut) leaves the list, its press delivered first
// (PressUp when PressDown went out) and then released as cancelled, so
// that its release presses nothing. Presses on the view itself and on
// spans that still listen go on.
void refresh_text_regions(surface::Surface& surface, const view::View& text_view);

// Ends a touch drag of a scroll view with the pointer's velocity (DIPs per
// second): ScrollDragEnd, a Refresh when the list was pulled past its
// threshold, then momentum.
void end_scroll_drag(surface::Surface& surface, view::View& scroll_view, float vx, float vy);

// What a press timer's closure knows of its press: its surface by key (a
// closed window does not live on through a pending timer), its pointer and
// the press's serial.
struct PressTimer {
  std::uint64_t surface_key = 0;
  std::uint32_t pointer_flag = 0;
  std::uint32_t pointer_id = 0;
  std::uint32_t serial = 0;
};

void long_press_fired(const PressTimer& timer);
void press_in_fired(const PressTimer& timer);

}  // namespace qel_platform_windows::input
