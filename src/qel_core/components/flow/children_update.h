// Applying a flow's new child list (view op kind 3) and the batched reorder
// of long child lists.
//
// A flow hands over the complete list of its children: builders to make,
// and keep markers naming children it placed before. The update skips the
// unchanged prefix, places the rest with the row placement (reusing kept
// rows, building new ones, withdrawing the others), records where the owner
// instance's children and fills now go, and brings the nodes into their
// parent in order, reusing every kept node: a node is moved, never made
// again.
//
// Under an element parent the nodes go in one insert-child command each,
// from the last to the first, skipping those already in place. More than
// `kPerNodeLimit` nodes under a plain view or scroll parent take the
// batched reorder instead: the parent's child array and layout children are
// rewritten at once, the longest run of nodes that kept their relative
// order stays untouched, and only the others go through the attach steps of
// the child insertion.
#pragma once

#include <cstdint>
#include <span>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/flow/child_entry.h"

namespace qel_core::core::components::inline flow {

// Up to this many nodes are placed one insert-child command at a time.
inline constexpr size_t kPerNodeLimit = 32;

// Applies view op kind 3 for the flow `flow_id`: consumes the child list.
// A flow that is not in the flow table, or whose owner instance is gone
// (the flow is then forgotten), drops the list.
void apply_children_update(ComponentState& state, uint32_t flow_id, element::flow::ChildList children);

// Puts the nodes, in order, into the element `parent` before `anchor` (none:
// at the end): the in-place check, fresh nodes, the per-node path or the
// batched reorder. Answers the parent's child index of the anchor when the
// nodes were fresh and the anchor was found (the caller's position hint).
std::optional<size_t> place_under_element(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                                          std::optional<NodeId> anchor);

// Whether a builder's owner scope is present and still alive (not being
// disposed).
bool owner_alive(const element::reactive::OptionalHandle& owner);

// The per-node path of `place_under_element`: from the last node to the
// first, one insert-child command for each node that does not already stand
// right before the node that follows it (the last: before the anchor).
// `position` is the anchor's index when known, the first check's hint.
void place_node_by_node(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                        std::optional<NodeId> anchor, size_t position);

// Sends one insert-child command and logs a refusal as the op batch does;
// the caller goes on either way.
void insert_logged(ComponentState& state, NodeId parent, NodeId child, std::optional<NodeId> anchor);

}  // namespace qel_core::core::components::flow
