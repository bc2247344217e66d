// Element flows: children of a view whose content follows reactive state.
//
// A flow is placed once by the component runtime, which gives it an id in
// the flow table and a `ChildSink` for that id, and starts it with `start`.
// From then on the flow is an effect of the reactive runtime. Each run
// builds a new child list under a fresh owner, a child of the effect that
// is disposed by the effect's cleanup, so everything one run made lives
// exactly until the next run or the disposal of the flow; the list goes to
// the sink, which queues it as a `ViewOp` kind 3 for the component update
// passes. Nothing here touches the node tree.
//
//   Dynamic   tracks what its render function reads;
//   Show      tracks only a memo of its condition (notifying when the bool
//             changes); its children and fallback render untracked;
//   Boundary  tracks its failure signal; while the signal holds none, the
//             boundary is registered in the runtime's boundary table under
//             its effect, so a failure reported below it finds it; its
//             children and fallback render untracked;
//   Custom    starts its flow object with the sinks.
//
// Engine thread only, inside the thread's reactive runtime.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/view_op.h"
#include "qel_core/components/flow/child_entry.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::element::flow {

inline constexpr std::string_view kMemoWord = "a memo";
inline constexpr std::string_view kSignalWord = "a signal";

// A builder of the flow kind carrying `payload`; every other part empty.
::qel_core::core::components::ElementBuilder make_builder(FlowChild payload);

// Starts a placed flow with the sink of its flow id (and, for a `Custom`
// flow in a culled subtree, a patch sink; else null). The effects are made
// under the current owner and live as long as it does.
reactive::Done start(FlowChild payload, ::qel_core::core::components::ChildSinkRef sink,
                     ::qel_core::core::components::RowPatchSinkRef patch_sink);

// Hands a failure to the nearest boundary that shows its children, walking
// up from `owner` (the owner of the component in which a task failed): the
// record replaces the boundary signal's value and notifies, so the boundary
// renders its fallback. Answers false when no owner up the chain is
// registered; the caller then only logs the failure.
bool report_to_boundary(reactive::OptionalHandle owner, FailureRecord failure);

}  // namespace qel_core::element::flow
