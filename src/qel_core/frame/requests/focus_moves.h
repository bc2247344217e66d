// Focus moves, the frame update's phase before the node request dispatch:
// a modal shown this turn moves the focus to its first focusable element,
// and a component's pending focus move (to the next or previous focusable
// element of its scope, wrapping at both ends, or back when a scope
// closes) becomes a `Focus` or `Blur` request. Nothing here changes the
// focus itself; the queued requests leave in the same frame.
#pragma once

#include <cstddef>

#include "qel_core/records/node_id.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

void move_focus(state::CoreState& core);

// The remember-focus request: records which element has focus now, for a
// later return of focus to `node`'s scope. The core's list of recent
// nodes (`requests.saved_focus`) loses the entry kept for `node` and those
// of nodes that are gone; then, while an element other than the root has
// focus, an entry for `node` names that element (its key and id). Answers
// the list's new length.
std::size_t touch_recent_node(state::CoreState& core, records::NodeId node);

}  // namespace qel_core::frame::requests
