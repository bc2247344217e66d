// Fills and host children: moving the nodes that a component receives from
// the view that uses it. A fill goes where the component's view places the
// slot outlet of its name (forwarded on when that outlet stands in a slot
// fill of a nested component); runs of nodes go into a component host's
// children; a fill's nodes are withdrawn when its outlet goes away; a node
// leaves a component host and every host it was forwarded to.
//
// Inserting is skipped for every node that already stands before its
// wanted successor, so re-placing unchanged content sends nothing.
#pragma once

#include <optional>
#include <span>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline props {

// Places the nodes of the fill `name` of the instance of `host` at the
// fill's placement.
void place_fill(ComponentState& state, NodeId host, std::string_view name, NodeId owner_filter,
                const ComponentInstance* instance);

// Whether the child stands under the parent as its last child (no anchor)
// or right before the anchor.
bool is_child_in_place(ComponentState& state, NodeId parent, NodeId child, bool has_anchor, NodeId anchor,
                       std::optional<size_t> position_hint = std::nullopt);

// Brings the ids into the host's children, in order, before the anchor or
// at the end, sending as few insert-child commands as it can.
void insert_into_host_children(ComponentState& state, NodeId host, std::span<const NodeId> ids, bool has_anchor,
                               NodeId anchor);

// One insert-child command through the component host path.
void send_insert_child(ComponentState& state, bool has_anchor, NodeId anchor, NodeId parent, NodeId child);

// Takes the fills placed at the slot outlets inside the row back out.
void withdraw_slot_outlets(ComponentState& state, const ViewRow& row, ComponentInstance* instance);
void withdraw_fill_node(ComponentState& state, uint32_t placement, NodeId placement_parent, NodeId node);

// Tells the fills of `owner` (the content it was given for its own slots)
// which of them the fill `name` of `host` shows now, the fill being content
// that `owner`'s view gives `host`: a fill whose name that content forwards
// (one of `owner`'s slot outlets, standing in the fill or inside one of
// `owner`'s flows there) is assigned to (`host`, `name`); a fill assigned
// exactly there that is no longer forwarded loses its assignment. A host
// that the table does not hold, or that has no fill of that name, forwards
// nothing. Assignments to other fills are left alone.
void refresh_slot_assignment(ComponentState& state, NodeId host, const StrRef& name, NodeId owner,
                             std::vector<Fill>& fills);

// The content that the view of `owner` gives the fill `name` of `host`
// changed: with the owner out of the table, its own fills learn whether
// that content forwards them (`refresh_slot_assignment`); then the
// instances under the fill's nodes are flagged, the host is marked pending
// and queued (once), and the fill is placed again.
void hand_over_fill(ComponentState& state, NodeId host, const StrRef& name, NodeId owner);

// Sets `needs_refresh` on every instance hosted under the fill's nodes.
void refresh_fill_instances(ComponentState& state, NodeId host, std::string_view name, NodeId owner_filter,
                            const ComponentInstance* instance);
void mark_subtree_instances(ComponentState& state, NodeId node);

// Takes a child out of a component host's children (and out of every host
// the children were handed on to), or unbinds it as a slot target.
void remove_child_from_host(ComponentState& state, NodeId parent, NodeId child);

}  // namespace qel_core::components::props
