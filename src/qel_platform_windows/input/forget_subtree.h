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

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// Whether a node lies in the subtree of `root`, for state that keeps nodes
// by id (a long press's node, a touch's nodes, a file drag's target): true
// for the root's own id (whether or not `views` still has it) and for a
// node whose view in `views` lies under the root; a node that `views` does
// not have is not in it.
bool node_in_subtree(const mount::ViewTable& views, const View& root, NodeId node);

}  // namespace qel_platform_windows::view

namespace qel_platform_windows::input {

// A pointer tracker's pointer: its flag (0 the mouse, 1 a pen or touch
// pointer) and id, as `take_tracker` finds it.
using PointerIds = std::pair<std::uint32_t, std::uint32_t>;
using ViewTableCell = qel_js::borrow::BorrowCell<mount::MountState>;

// The pointers, in list order, of the trackers that hold a view of the
// subtree of `removed` (the view itself and its descendants): as the view
// it hit, its press target (or, for a long press that goes elsewhere, that
// node), the text field, text or hosted content that took the press, the
// view its gesture drives, a view it pressed or may pan, the view a second
// finger would pinch, or a node its touch stream reports.
std::vector<PointerIds> subtree_record_ids(std::span<const PointerTracker> records, view::View& removed,
                                           const ViewTableCell& views);

// Ends or trims the surface's input state that touches the subtree of
// `removed` (the view itself and its descendants).
void forget_subtree(surface::Surface& surface, view::View& removed);

// `forget_subtree` for every view mounting listed as having left the tree,
// in the order they left.
void forget_left_views(surface::Surface& surface);

}  // namespace qel_platform_windows::input
