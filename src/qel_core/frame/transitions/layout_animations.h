// Layout animations, the first commit step of the watch step: the frame
// changes of the elements that the turn's layout-animation requests cover
// are wrapped in animated groups (a `Transaction` carrying the request's
// timing before them, one without timing after), so that the UI thread
// moves those elements instead of letting them jump. A frame in which a
// shared-element transition already queued a group animates nothing else.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::transitions {

void apply_layout_animations(state::CoreState& core);

// The turn's transition for list row motion, taken once a watch step: the
// timing of the first waiting layout-animation request that has one, as
// the animated group it opens; left none while no request carries one.
void take_turn_transition(state::CoreState& core);

}  // namespace qel_core::frame::transitions
