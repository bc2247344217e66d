// Small operations of the component runtime on the core's tables: node ids
// of element keys, switching a node's host name off, and whether a node
// belongs to an owner.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::core {

// Queues a live element with a layout node to be attached and laid out
// again.
void reattach_node(CoreState& core, std::uint32_t key);

}  // namespace qel_core::core

namespace qel_core::core::components::inline services {

// The node ids of the keys, in order; a dead key stops the thread.
std::vector<node_id::NodeId> node_ids_of(const CoreState& core, std::span<const std::uint32_t> keys);

// Switches the node's host name off: with `remove` its registration goes;
// the name's entry is cleared when it is active for this node. Without
// `remove` the node keeps its name and, when it has a parent, is attached
// again.
void deactivate_host_name(CoreState& core, node_id::NodeId id, bool remove);

// (found, owner key): the owner of the nearest element from `key` up that
// the ownership map names.
std::pair<bool, std::uint32_t> resolve_owner(const CoreState& core, std::uint32_t key);

// Whether the node is the owner itself, always accepted, owned by it
// directly, or resolved to it.
bool key_belongs_to(const CoreState& core, std::uint32_t owner, std::uint32_t key);

}  // namespace qel_core::core::components::services
