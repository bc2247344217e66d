// The view-update compaction of the frame update: after the component
// work, the updates that create (tag 3) or insert (tag 6) an element's view
// and stand before the position the component runtime recorded for that
// element are superseded and dropped; the others keep their order.
#pragma once

#include <cstddef>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::frame {

// Records the current queue length for the element: its creating and
// inserting updates queued so far are superseded. Makes the index on first
// use in a frame.
void record_view_position(core::CoreState& core, node_id::NodeId id);

// One walk over the queue, in place; answers how many updates it dropped.
std::size_t drop_superseded(std::vector<view_update::ViewUpdate>& updates, const core::ViewUpdateIndex& index);

// The phase: compacts when the index exists and records something, then
// drops the index.
void compact_view_updates(core::CoreState& core);

}  // namespace qel_core::frame
