// The keyboard focus a press gives. A press that no text field takes walks
// from the hit view up through its window; the first view that can take
// the keyboard focus takes it (keyboard::focus_view), and a text field
// focused in that window loses its text focus, since a window has one
// keyboard focus. With no such view on the path, the press only takes the
// text focus away from the window's focused field: a click beside a field
// ends its editing.
#pragma once

#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::input {

// Whether a press gives the view the keyboard focus: an input view with a
// field (or `focusable` set) that can be focused, or any other view that
// can take the keyboard focus (keyboard::can_take_focus).
bool can_focus(view::View& view);

// The focus step of a press that no text field took, over the hit path
// (the hit view first, then its ancestors).
void press_focus_step(surface::Surface& surface, const std::vector<view::ViewRef>& path);

}  // namespace qel_platform_windows::input
