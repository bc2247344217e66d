// A press: a mouse's left button, a pen or a finger touching. `begin_press`
// hit-tests the view tree and decides what the pointer will do until it is
// released: which element is pressed (Press, LongPress, PressDown,
// PressUp), which gestures may take it when it moves (pans, touch drags of
// scroll views, a scroll bar's thumb, a pinch with a second finger), which
// views show their pressed style and whether the script hears its raw
// Touch events. It records them in a PointerTracker and starts the press
// timers.
#pragma once

#include <array>
#include <cstdint>

#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// The view that hit testing starts from: the override when set, else the
// root view.
view::ViewRef hit_test_root(surface::Surface& surface);

// Starts the press of a pointer at window point (x, y).
void begin_press(surface::Surface& surface, bool pointer_record, std::uint32_t pointer_id, float x, float y,
                 double time_ms, std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers);

// The selection steps that run before a press: a text view's selection
// of this window ends when the press lands outside that view, and the
// window's selection gesture ends (its highlights go) when the press lands
// outside its container; inside, the press continues the gesture. A point
// that the view's window transform cannot map back counts as outside.
void end_selection_outside(surface::Surface& surface, float x, float y);
void continue_selection_gesture(surface::Surface& surface, float x, float y);

// Adds a tracker to the surface's list.
void push_tracker(surface::Surface& surface, PointerTracker tracker);

// A press timer's delay: the long-press delay clamped to 0 ... 2^32 - 1 ms,
// fractions dropped.
std::uint32_t timer_delay(float ms);

}  // namespace qel_platform_windows::input
