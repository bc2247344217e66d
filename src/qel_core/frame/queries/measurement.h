// The measurement queries, a phase of the frame update after the window
// phases: every queued question about an element is answered from the
// current layout, in the order frames, list positions, transition lengths,
// subtree texts, each queue in arrival order. The reply cell takes the
// answer and its waiter is woken. The script's `measure` and
// `measureScrollPosition` requests (view commands 52 and 53, and the ones
// the dispatcher answers at once for elements that are gone) are answered
// here too, as JSON under their call ids. Engine thread only.
#pragma once

#include <string>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/state/query_records.h"
#include "qel_util/json.h"

namespace qel_core::frame::queries {

// Where the element stands: its frame and window origin, when it is live,
// mounted, laid out (all four frame values are numbers) and below the
// root.
state::FrameAnswer measure_frame(const state::CoreState& core, records::NodeId id);

// The item that starts the row at a list's scroll position, for a live
// list element below the root with at least one item and a viewport of
// positive length; an inverted list counts from its end, an end-aligned
// list's short content from the space before it. A dead key on the parent
// chain stops the thread.
state::ListPosition list_position(const state::CoreState& core, records::NodeId id);

// A length in milliseconds as a duration, rounded to the nanosecond; NaN
// and lengths of 0 or less are none, and lengths beyond the largest
// duration (an infinite one among them) give the largest.
records::Duration saturating_duration_from_millis(double ms);

// The element's transition length with its delay: a timed transition's
// duration, a spring's settling time (uncapped), none without a
// transition. Negative and NaN durations and delays count as 0.
records::Duration transition_length(const state::CoreState& core, records::NodeId id);

// The text of the element's subtree, depth first in child order: plain text
// nodes and the current text of text inputs; a branch whose layout
// displays none is left out. Empty for an id that names no element.
std::string subtree_text(const state::CoreState& core, records::NodeId id);

// The script's answers: {"bounds": {"origin", "size"}, "pagePosition"} for
// a measure, {"index", "offset"} for a scroll position; null when the
// element cannot be measured (or the offset is not finite).
qel_util::JsonValue measure_answer(const state::CoreState& core, records::NodeId id);
qel_util::JsonValue scroll_position_answer(const state::CoreState& core, records::NodeId id);

// The phase: answers and releases every queued question.
void answer_measurement_queries(state::CoreState& core);

}  // namespace qel_core::frame::queries
