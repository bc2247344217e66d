// The pointer on a text field: a press focuses the field and places the
// caret, a drag selects, a double click takes a word. The pointer road
// (input/press.cpp) keeps the field as the pointer's text target from its
// press on and gives it every later phase; the field's service receives
// them as left-button mouse messages in its client coordinates, with the
// keyboard state's Shift, Ctrl and Alt made to match the event for the one
// call (a pen's shift-click extends the selection like the mouse's).
#pragma once

#include <array>
#include <cstdint>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::text_input {

enum class FieldPointerPhase : std::uint8_t { Down = 0, Move = 1, Up = 2, Cancel = 3, Leave = 4 };

// One phase of the pointer at window DIPs (x, y) for the field of `view`;
// `modifiers` are shift, control, alt, meta (each 0 or 1). Answers whether
// the field took it: false for a view without a text field or out of its
// window's tree (its press is then over), a move, release or cancel
// without the press, and a leave.
bool field_pointer_event(surface::Surface& surface, view::View& view, FieldPointerPhase phase, float x, float y,
                         std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers);

}  // namespace qel_platform_windows::text_input
