// The layout stage and the root layout of the frame update, and the
// geometry refresh that turns stored layouts into the frames the UI thread
// gets (SetFrame), snapped to device pixels.
#pragma once

#include <array>
#include <cstdint>

#include "qel_core/geometry/snap.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame {


// Pointer-event modes, the dirty-node flush and, when anything asked for
// layout, the relayout of the queued relayout boundaries.
void layout_stage(state::CoreState& core);

// Lays the root out against the window size when nothing kept its layout,
// then refreshes the geometry of what changed. A main window that sizes to
// its content lays the root out at its content's size along those axes and
// is sent that size (`send_content_size`).
void root_layout(state::CoreState& core);

// The main window's mode in force: its override when set, else the mode it
// opened with; a value outside the four counts as none, and so does a core
// without a main window record.
std::uint8_t size_to_content_mode(const state::CoreState& core);

// After a root layout: a main window that sizes to its content is sent a
// `SetContentSize` request with the ceiling of the root's laid-out size
// along its content-sized axes, unless it was sent that size last; a window
// that no longer sizes to its content forgets what it was sent.
void send_content_size(state::CoreState& core);

// Places a layer root laid out on its own (frame/layer_roots.h) and gives
// its subtree frames: a screen in its stack's box, the others at their own
// origin. Unless it was just laid out (`laid_out`), a root already in place
// is left alone.
void place_layer_root(state::CoreState& core, std::uint32_t key, bool laid_out);

// Lays each built-in scroll bar out as a root of its own, sized to its
// view's box less the view's bar insets and placed at the top-left inset,
// and refreshes its geometry. A bar whose view and size did not change is
// not laid out again.
void layout_scroll_bars(state::CoreState& core);

// The element's frame in its parent view's coordinates; queues SetFrame
// when it differs from the one sent, and an onLayout event with the new
// frame when the element listens for it.
void set_node_frame(state::CoreState& core, std::uint32_t key, const std::array<float, 4>& frame);

// What an element hands its children: for one the commit walk placed, its
// unsnapped window position (the parent position it was committed with
// plus its layout location) and the carries of its edges, so that children
// committed again land where that walk put them; for one its caller placed
// (an attachment in its text, a separately laid out root), its window
// rectangle's position without carries.
geometry::ParentOrigin snapped_position(const state::CoreState& core, std::uint32_t key);

// The frames of an element's children from its window rectangle, for an
// element its caller placed on whole device pixels (an attachment placed
// in its text, a separately laid out root), through `commit_geometry`.
void refresh_children_geometry(state::CoreState& core, std::uint32_t key);

// The frames of an element's children from `snapped_position`, for a
// subtree mounted again where the commit walk had placed it: they land on
// the pixels that walk gave them.
void recommit_children(state::CoreState& core, std::uint32_t key);

// The geometry commit: turns the layout results of an element and of the
// elements laid out in its flow into window boxes and frames. `position` is
// what the parent hands it: the parent's window position, unsnapped, and
// per axis whether the parent's near edge was pulled back a device pixel.
// An element whose layout did not change and whose parent moved by whole
// device pixels (the same carries, the same scale) keeps its subtree's
// frames: only their window boxes move. A hidden element (`hidden`: below
// display none) or one with display none gets the empty frame, and its
// next showing commits it in full. A text input's content box (its frame
// less borders and paddings) goes out as `SetTextInputState` when it
// changed; an element without its input record stops the thread with
// "input state".
void commit_geometry(state::CoreState& core, std::uint32_t key, bool hidden, const geometry::ParentOrigin& position);

// Whether an element's committed frames stay valid under `parent` at
// `scale`: its layout did not change, a parent position is stored with the
// same carries and scale, and the parent moved by whole device pixels.
bool geometry_unchanged(const tree::ElementTree& tree, std::uint32_t key, const geometry::ParentOrigin& parent,
                        const std::array<float, 2>& scale);

// What an element at window position (x, y) with this size hands its
// children: the position and, per axis, whether snapping pulled its near
// edge back a device pixel.
geometry::ParentOrigin child_position(float x, float y, float width, float height, const std::array<float, 2>& scale);

// The overflow extents (HitRect) of the mounted elements whose frames or
// whose children's frames changed; an element whose extent changed has its
// parent looked at again.
void update_overflow_extents(state::CoreState& core);
// The content bounds step: each live, mounted element of the tree's
// `bounds_dirty` list has its extent worked out again, and so has each
// ancestor while its extent changes. The list is emptied.
void update_content_bounds(state::CoreState& core);

// A coordinate snapped to whole device pixels through a 1/64 grid.
using geometry::snap_to_device;

}  // namespace qel_core::frame
