// The pressed and hovered states of the spans inside a text block. A span
// has no box of its own, so neither the hit test nor the press records
// reach it: the platform's text view reports presses and hover on the
// span's text, and this step turns those reports into the span's state
// bits, so that `active:` and `hover:` classes on a span follow them.
#pragma once

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::events {

// For PressIn and PressOut (active) and MouseEnter and MouseLeave (hover)
// on an inline span (a text element laid out inside its text block) whose
// classes test that state: sets or clears the state and restyles the span
// when it changed. Every other event and node is left alone.
void update_span_state(state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::events
