// The input state of views that leave the tree.
//
// Pointer trackers, the two-finger gesture, native grabs, the wheel's
// latches, touchpad scroll and zoom, the hovered list, the mouse and host
// targets, the file drag and the chrome view set all hold views. When mounting
// detaches a view from its parent or a node is destroyed, nothing of that
// state may go on acting on the view's subtree: `forget_subtree` ends or
// trims whatever touches it and sends the closing events the script
// expects: PanEnd for a pan it drove (and no Press), PressUp for a press
// whose PressDown went out, a touch cancel, FileDragLeave, PinchEnd (a wheel zoom too). A
// hovered view that leaves loses its hovered bit without MouseLeave.
//
// Mounting cannot reach the surface while it applies a batch, so it lists
// the views that left (`WindowTables::left_tree`); `forget_left_views` runs
// once the batch is applied, and after a view's exit animation unmounts it.
#pragma once

#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

// Ends or trims the surface's input state that touches the subtree of
// `removed` (the view itself and its descendants).
void forget_subtree(surface::Surface& surface, view::View& removed);

// `forget_subtree` for every view mounting listed as having left the tree,
// in the order they left.
void forget_left_views(surface::Surface& surface);

}  // namespace qel_platform_windows::input
