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

// The engine hears that the user now works with a pointer (`pointer`) or
// the keyboard, once for each change of the two.
void note_input_modality(surface::Surface& surface, bool pointer);

// A right press at window point (x, y) asks for a context menu
// (input/context_menu.cpp). Walking the hit path outwards, the first view
// that can answer does: one that handles ContextMenu hears it (its local
// point, the window point and the modifiers), a text field shows its edit
// menu, selected text (or a view that declares a selection menu) shows the
// built-in menu: copy, select all, then the declared entries, each of which
// tells node 1 Menu {id}. When a view on the path declares a selection
// menu and a ContextMenu handler comes before any text field, only
// handlers answer. When only the outermost view listens for presses
// outside, it hears ContextMenu at the window point. Answers whether
// anything was shown or sent.
bool context_menu(surface::Surface& surface, float x, float y, const std::array<std::uint8_t, 4>& modifiers);

}  // namespace qel_platform_windows::input
