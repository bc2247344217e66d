// Focus moves, the frame update's phase before the node request dispatch:
// a modal shown this turn moves the focus to its first focusable element,
// and a component's pending focus move (to the next or previous focusable
// element of its scope, wrapping at both ends, or back when a scope
// closes) becomes a `Focus` or `Blur` request. Nothing here changes the
// focus itself; the queued requests leave in the same frame.
#pragma once

#include "qel_core/records/node_id.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

void move_focus(state::CoreState& core);

// Records which element has focus now, for a later return of focus to
// `node`'s scope: the entries kept for `node`, and those whose node is
// gone, are dropped; then, while an element other than the root has
// focus, an entry for `node` names it.
void remember_focus(state::CoreState& core, records::NodeId node);

}  // namespace qel_core::frame::requests
