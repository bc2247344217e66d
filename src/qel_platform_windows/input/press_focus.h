// The keyboard focus a press gives. A press that no text field takes walks
// from the hit view up through its window; the first view that can take
// the keyboard focus takes it (its window's entry of the focused-view map),
// and a text field focused in that window loses its text focus, since a
// window has one keyboard focus. With no such view on the path, the press
// only takes the text focus away from the window's focused field: a click
// beside a field ends its editing. A view that loses the keyboard focus
// this way has its focused state cleared and reported and hears Blur; the
// one that takes it has the state set and hears Focus.
#pragma once

#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::input {

// Whether the view can take the keyboard focus of its window: it has a
// positive size, neither it nor an ancestor is hidden or disabled, and its
// `focusable` says so; without `focusable` it is an input view with a
// field or handles Press (pressable elements are focusable unless the
// script says otherwise).
bool can_focus(const view::View& view);

// Gives the view the keyboard focus of its window: the view that had it
// is blurred, the window's focused field loses its text focus.
void focus_view(surface::Surface& surface, view::View& view);

// Takes the keyboard focus of a window (its id in the focused-view map)
// from the view that holds it, with that view's Blur; nothing when none
// holds it.
void clear_window_focus(surface::Surface& surface, qel_core::records::NodeId window);

// The focus step of a press that no text field took, over the hit path
// (the hit view first, then its ancestors).
void press_focus_step(surface::Surface& surface, const std::vector<view::ViewRef>& path);

}  // namespace qel_platform_windows::input
