// The frame update's first phase: the pointer queries queued since the last
// frame, in arrival order. Each query hit-tests its window's tree, answers
// the `cursor` style of the innermost element under the pointer that sets
// one (0 when none does), and brings the window's hovered elements up to
// date: the elements that the pointer left get their hover state cleared
// and a mouse-leave event, those it entered (outermost first) their hover
// state and a mouse-enter event, and while anything is hovered the elements
// under the pointer that listen get a mouse-move event. Engine thread only.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

// Answers and releases every queued pointer query; nothing when none is
// queued.
void answer_pointer_queries(state::CoreState& core);

}  // namespace qel_core::frame
