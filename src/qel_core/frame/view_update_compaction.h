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
void record_view_position(state::CoreState& core, records::NodeId id);

// One walk over the queue, in place; answers how many updates it dropped.
std::size_t drop_superseded(std::vector<records::ViewUpdate>& updates, const state::ViewUpdateIndex& index);

// The phase: compacts when the index exists and records something, then
// drops the index.
void compact_view_updates(state::CoreState& core);

// Reveal attaching: for each queued reveal request, in order, the text
// element that lays out an inline element on the way from the revealed
// element to the top is attached (with its detached ancestors) when it is
// not mounted, so that the reveal finds the element's view later in the
// frame update. The walk ends at the first such text element.
void attach_revealed_text(state::CoreState& core);

}  // namespace qel_core::frame
