// The pointer dispatch: every PointerInput of a window goes, by its phase,
// to the press (`begin_press`), the tracker steps of moves and releases
// (`move_pointer`, `finish_pointer`), MouseUp of the views under a mouse
// release, and back navigation on the mouse's back button. Mouse, pen and
// touch take different roads: only the mouse sends MouseUp and navigates
// back, and its right button starts no press: it asks for a context menu.
#pragma once

#include <array>
#include <cstdint>

#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

void dispatch_pointer_event(surface::Surface& surface, const PointerInput& input);

// A right press at window point (x, y): the nearest view on the hit path
// that handles ContextMenu hears it (its local point, the window point and
// the modifiers), or, when a text field comes first, the field shows its
// edit menu. Answers whether either happened.
bool context_menu(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers);

}  // namespace qel_platform_windows::input
