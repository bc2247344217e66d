// The batched reorder of a long child list under a plain view or scroll
// parent: the parent's child array and layout children are rewritten at
// once, the longest run of nodes that kept their relative order stays
// untouched, and only the other nodes go through the attach steps of the
// child insertion, in batch mode.
//
// Every precondition that fails sends the caller to its per-node path,
// which alone gives the right order; so nothing depends on the batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::core::components::inline flow {


// The index of the key in a child array, scanning from the front and the
// back at once.
std::optional<size_t> find_child_index(std::span<const uint32_t> children, uint32_t key);

// Puts the nodes, in order, before the anchor (none: at the end) under the
// element `parent` with one rewrite of its children; false, with nothing
// changed, when a precondition fails.
bool batched_reorder(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                     std::optional<NodeId> anchor);

}  // namespace qel_core::core::components::flow
