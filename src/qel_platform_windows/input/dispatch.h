// The pointer dispatch: every PointerInput of a window goes, by its phase,
// to the press (`begin_press`), the tracker steps of moves and releases
// (`move_pointer`, `finish_pointer`), MouseUp of the views under a mouse
// release, and back navigation on the mouse's back button. Mouse, pen and
// touch take different roads: only the mouse sends MouseUp and navigates
// back, and its right button starts no press.
#pragma once

#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

void dispatch_pointer_event(surface::Surface& surface, const PointerInput& input);

}  // namespace qel_platform_windows::input
