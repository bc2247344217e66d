// Mounting: applies the engine's view updates to a surface's views.
//
// The surface hands each `ViewUpdate` of a frame's batch, in the order the
// engine emitted them, to `apply_update`, which finds the view(s) the update
// names, changes them through the mount handlers and marks what must be
// repainted. After the batch the surface calls `finish_batch`. An update for
// a node without a view is logged at Debug ("mount: no view 42") and has no
// effect.
//
// Updates are applied in place: no allocation per update beyond the views
// and the table entries that a CreateView makes.
#pragma once

#include <span>
#include <string_view>

#include "qel_core/records/view_update.h"
#include "qel_platform_windows/mount/mount_state.h"

namespace qel_platform_windows::mount {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::mount";

void apply_update(MountState& state, WindowTables& tables, const qel_core::records::ViewUpdate& update);
// The same for a list applied once: the update's paint record is moved to
// its view rather than shared with it (the update keeps none).
void take_update(MountState& state, WindowTables& tables, qel_core::records::ViewUpdate& update);

// Ends a batch: the stale-value list is emptied and the batch's layout
// animation cleared.
void finish_batch(MountState& state);

// Applies a whole batch and finishes it.
void apply_batch(MountState& state, WindowTables& tables, std::span<const qel_core::records::ViewUpdate> updates);

// The view of `node`, or null after logging "mount: no view {node}".
view::View* view_for_missing_node(const MountState& state, NodeId node);
inline view::View* view_for_node(const MountState& state, NodeId node) {
  if (view::View* v = state.views.get(node)) return v;
  return view_for_missing_node(state, node);
}

// Whether an update since the last call inserted, removed, deleted, moved,
// repainted or re-texted a view (the surface refreshes an open text
// selection then); reading clears it. One flag per UI thread.
bool take_tree_changed();

}  // namespace qel_platform_windows::mount
