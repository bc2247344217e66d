// Focus moves, the frame update's phase before the node request dispatch:
// a modal shown this turn moves the focus to its first focusable element,
// and a component's pending focus move (to the next or previous focusable
// element of its scope, wrapping at both ends, or back when a scope
// closes) becomes a `Focus` or `Blur` request. Nothing here changes the
// focus itself; the queued requests leave in the same frame.
#pragma once

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::requests {

void move_focus(state::CoreState& core);

}  // namespace qel_core::frame::requests
