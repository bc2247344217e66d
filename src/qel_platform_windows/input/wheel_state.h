// What the wheel code keeps per surface between wheel messages: the native
// scroll's latch and precise sequence, the latch of a view whose Wheel
// handler owns a wheel turn, and the Control-wheel zoom.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

// Scroll axes: a wheel's, a scroll view's, a latch's.
inline constexpr std::uint8_t kAxisVertical = 0;
inline constexpr std::uint8_t kAxisHorizontal = 1;
inline constexpr std::uint8_t kAxisNone = 2;

// A view that took a wheel turn on an axis at a time (ms of surface time).
struct WheelLatch {
  view::ViewRef view;
  std::uint8_t axis = kAxisNone;
  double time = 0;
};

// A touchpad's (or high-resolution wheel's) scroll in progress: its view and
// the time of its last event (ms).
struct PreciseSequence {
  view::ViewRef view;
  double time = 0;
};

// A Control-wheel zoom and the notch that last moved it.
struct WheelZoom {
  PinchGesture gesture;
  std::uint64_t notch = 0;
};

struct WheelState {
  // The view the last notch scrolled natively.
  std::optional<WheelLatch> scroll_latch;
  std::optional<PreciseSequence> sequence;
  // The sequence's idle timer is pending.
  bool sequence_timer_armed = false;
  // The view whose Wheel handler owns the turn.
  std::optional<WheelLatch> event_latch;
  std::optional<WheelZoom> zoom;
  // Control-wheel notches so far; a notch's number names its zoom timer.
  std::uint64_t notches = 0;
};

}  // namespace qel_platform_windows::input
