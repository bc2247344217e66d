// Presses outside the application's popups: when the application loses
// activation, or the pointer presses a window's frame, the engine hears of
// it (EngineEvent PopupPressPosition, the pointer in the owner window's
// logical pixels) so that it can dismiss the popups that window owns. A
// press in the client area of a window that owns popups (or in one of the
// popups, whose presses are hit-tested in the owner's tree) tells the
// engine the pressed node with the position (NodePointerPosition): the
// engine leaves the node's ancestors alone, so a press inside a popup, or
// on the element that opened it, is not one outside it; its end follows
// when the pointer comes up (NodePressEnd), so that the engine knows where
// the gesture it began stops. Windows without popups report nothing. UI
// thread only.
#pragma once

#include <cstdint>

#include "os/window/types.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::popup {

// Whether the message counts as a press outside the window's popups:
// WM_ACTIVATEAPP losing activation, the frame's press and double-click
// messages and MSG_OUTSIDE_PRESS.
bool is_outside_press(std::uint32_t message, os::window::WParam wparam);

// Reports the press for the first popup `hwnd` owns; nothing without one
// or without an engine.
void report_outside_press(surface::Surface& surface, os::window::Hwnd hwnd);

// Reports a press on `hit` at (x, y), the window's logical pixels, when
// `root` (the root of the tree the press was hit-tested in) owns a popup;
// answers whether it did. A reported press is ended with
// `report_press_end` once its release's press events went out.
bool report_press_on_node(surface::Surface& surface, const view::View& root, const view::View& hit, float x, float y);

// Tells the engine that the reported press on `node` ended (NodePressEnd).
void report_press_end(surface::Surface& surface, std::uint32_t node);

}  // namespace qel_platform_windows::popup
