// The mouse leaving a window for one of its overlays' popup windows: the
// popup under the cursor hears a move at once, and the window reports no
// leave, so the views hovered in both (the root, a card around the
// overlay's anchor) stay hovered while the pointer crosses over.
#pragma once

#include "os/window/types.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// When the window under the cursor is a popup window of `surface` owned by
// `window`, posts it a WM_MOUSEMOVE at the cursor's client position (no
// key state) and answers true; otherwise false.
bool forward_move_to_popup(surface::Surface& surface, os::window::Hwnd window);

}  // namespace qel_platform_windows::input
