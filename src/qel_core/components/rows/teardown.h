// Taking down rows that a view no longer places, and releasing the
// elements they made.
//
// By row kind: an element, list or bare-text row releases its node (and
// the text node it made) after its nested rows; a slot row and a single
// child keep their element alive and only take it out of its parent; a
// flow row takes its flow out of the flow table and takes down its rows; a
// slot fill and a children-holder group take down their members in order;
// a children outlet and a slot outlet own nothing. Every teardown and every
// release moves `disposal_count`, so the component passes see that
// something went even when a row held no element.
#pragma once

#include <vector>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline rows {

// Takes the row down (consumes it).
void dispose_row(ComponentState& state, ViewRow row);

// Forgets the id in every component table and releases its element, except
// for an id that names another element's node (an alias), which only loses
// the id.
void release_node(ComponentState& state, NodeId id);
// The table part of `release_node`, without the release.
void drop_node_extras(ComponentState& state, NodeId id);
// Takes an element out of where it hangs (a deferred text out of its
// holder, an element out of its parent) without releasing it.
void detach_element(ComponentState& state, NodeId id);

// Disposes the instances hosted in the node's subtree, except those of
// `kept` ids: their root rows are taken down and their flows dropped.
void dispose_subtree_instances(ComponentState& state, NodeId node, const std::vector<NodeId>& kept);

// The node and its subtree are about to be freed without passing the host
// filter (an orphan of a release that nothing took in again): the
// instances hosted in the subtree are disposed with their owners, and
// every element of the subtree leaves the slot tables (a slot goes, a
// target gives its slot back) and the component tables, so that nothing
// the runtime keeps names a freed id.
void free_subtree(ComponentState& state, NodeId node);

// Forgets a slotted child: its entry goes, its host's instance drops it from
// its slotted children and is queued once.
void forget_slotted_child(ComponentState& state, NodeId child);
// Forgets a list node's row count, disposing the count signal it owns;
// answers whether there was one.
bool forget_list(ComponentState& state, NodeId list);
// The row-count signal of a list node, made under no owner with the
// initial count when there is none.
reactive::ReactiveHandle list_count_signal(ComponentState& state, NodeId list, uint64_t initial);
// What a list node leaves behind: its slotted-child entry and row count.
void remove_virtual_list(ComponentState& state, NodeId list);

// The element ids a row stands for, in document order: flows through
// their rows, slot fills and children-holder groups through their members;
// outlets stand for none.
std::vector<NodeId> nodes_of(ComponentState& state, const ViewRow& row);

}  // namespace qel_core::components::rows
