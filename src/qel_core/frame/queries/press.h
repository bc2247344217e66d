// The press-at-point requests, a phase of the frame update after the
// reveal requests: each press handed over as a point of a window goes to
// the innermost element under it that takes presses (an enabled element
// that listens to `Press`), as a `Press` element event for the script in
// the element's own coordinates; the reply cell is told whether an
// element took it. Requests are answered in queue order, each once.
// Engine thread only.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::queries {

void answer_press_queries(state::CoreState& core);

}  // namespace qel_core::frame::queries
