// The tree watches of the watch step's settle cycles, evaluated right after
// a frame update in this order: order watches (the tree order of a
// component's items), focus watches (whether focus is inside an element)
// and scroll watches (how an element is scrolled), then the set of text
// inputs that report their scroll because a scroll watch targets them.
//
// Every callback runs under the core's reactive runtime with dependency
// tracking suspended, so reading signals inside a watch subscribes nothing.
// The queued core tasks run after each callback that reported a change. A
// callback that fails ends only its own watch for the cycle: the failure is
// logged under "js" and the next watch runs.
#pragma once

#include <string_view>
#include <vector>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/records/node_id.h"

namespace qel_core::frame::watches {

inline constexpr std::string_view kOrderWatchFailed = "an order watch failed: ";
inline constexpr std::string_view kFocusWatchFailed = "a focus watch failed: ";
inline constexpr std::string_view kScrollWatchFailed = "a scroll watch failed: ";

// Marks the order watches whose scope holds an element touched by the
// structural changes since the last cycle (every watch when a touched
// element is gone), and empties the change list.
void mark_order_watches(state::CoreState& core);
// Evaluates the dirty order watches; true when one was handed a new order.
bool run_order_watches(state::CoreState& core);
// Evaluates new focus watches, and every focus watch when the focus chain
// changed; true when one reported a change.
bool run_focus_watches(state::CoreState& core);
// Evaluates every scroll watch and updates the reporting inputs; true when
// one reported new metrics or the set of reporting inputs changed.
bool run_scroll_watches(state::CoreState& core);
// Makes `ids` (sorted, without repeats) the text inputs that report their
// scroll; true when an input was updated.
bool set_scroll_reporting_inputs(state::CoreState& core, std::vector<records::NodeId> ids);

// The tree watches of one settle cycle; true when any reported a change.
bool run_tree_watches(state::CoreState& core);

}  // namespace qel_core::frame::watches
