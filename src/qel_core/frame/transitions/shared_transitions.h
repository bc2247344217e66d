// Shared-element transitions of the watch step. An element with a shared
// name leaves a departure record when it leaves the tree; when an element of
// the same name is mounted in the same turn, it travels from the departed
// element's rectangle to its own: its frame is set to the old rectangle and
// then, inside an animated group under the transition's timing, to the new
// one. The element and the ancestors that do not already contain both
// rectangles are raised above their siblings until the transition's end
// timer runs.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state.h"
#include "qel_core/executor/task.h"

namespace qel_core::frame::transitions {

// The stacking order of a raised element.
inline constexpr std::int32_t kRaisedOrder = 2147483646;

// Matches the turn's mounted named elements with the departures of the same
// name and starts their transitions; drops what is left of both lists.
void run_shared_transitions(core::CoreState& core);

// Ends an element's running transition: its timer is cancelled, the
// elements it raised get their saved order back once no transition raises
// them, and the views it held back are released. Nothing without one.
void end_transition(core::CoreState& core, node_id::NodeId id);

// Sets an element's stacking order, keeping its parent's list of children
// that stack on their own.
void set_stacking(core::CoreState& core, std::uint32_t key, std::int32_t order);

// The core's record runner for the end timers: true when it took the record.
bool run_transition_record(core::CoreState& core, const element::task::TaskRecord& record);

}  // namespace qel_core::frame::transitions
