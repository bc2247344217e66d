// Pointer gestures of component elements: an element whose prop block has
// the gesture flag and callbacks (`components::PointerGesture`) can take
// the gesture of a pointer that goes down on it or inside it. At the
// pointer's start the elements of its path are asked to claim it, target
// first, so the innermost claimer wins; the winner hears start with the
// press point in its own coordinates, move with the displacement since
// the start on each move of that pointer, and end when it lifts or cancel
// when the system cancels it. One gesture at a time per window; other
// pointers are left to the responders. Engine thread only.
#pragma once

#include "qel_core/input/touch.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::events {

void route_pointer_gesture(state::CoreState& core, const input::TouchEvent& touch);

}  // namespace qel_core::events
