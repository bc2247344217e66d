// Walks over placed rows: the first node a row stands for in its parent,
// all nodes of a run of rows, the content of slot fills, the nodes of a
// fill, and the anchors before which flows insert their nodes.
//
// A children outlet stands for the component's children, a flow for what
// its rows hold now, a slot outlet for the nodes of the fill of its name;
// a slot fill and a children-holder group stand for nothing in the parent.
// Only `link_flow_anchors` writes: the anchors of the flow table.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::core::components::inline rows {

std::optional<NodeId> row_first_node(ComponentState& state, const ViewRow& row, const ComponentInstance* instance);
std::optional<NodeId> flow_first_node(ComponentState& state, uint32_t flow_id);
// Follows flow anchors through empty flows outward until a node, or none.
std::optional<NodeId> resolve_anchor(ComponentState& state, Anchor anchor);
// Writes each flow row's anchor: what the rows after it give first, else
// the fallback.
void link_flow_anchors(ComponentState& state, const std::vector<ViewRow>& rows, const ComponentInstance* instance,
                       Anchor fallback);
// The anchor that the rows from `from` on give first; {0, none} at the end.
Anchor anchor_after(ComponentState& state, const std::vector<ViewRow>& rows, size_t from,
                    const ComponentInstance* instance);

// Appends the nodes a row stands for in its parent, in order.
void append_row_nodes(ComponentState& state, const ViewRow& row, const ComponentInstance* instance,
                      std::vector<NodeId>& out);
std::vector<NodeId> rows_node_ids(ComponentState& state, const std::vector<ViewRow>& rows,
                                  const ComponentInstance* instance);

// The nodes of a fill from its content anchors, in order; forwarded fills
// are looked up in `instance` when the fill's content host is `owner_filter`,
// else in the instances table.
std::vector<NodeId> fill_nodes(ComponentState& state, const Fill& fill, NodeId owner_filter,
                               const ComponentInstance* instance);

// One group per slot fill row: its name and the content anchors of its
// child rows.
std::vector<std::pair<StrRef, std::vector<ContentAnchor>>> fill_scope_contents(const std::vector<ViewRow>& rows);

// Appends the names of the slot outlets inside a flow (its nested flows
// included) when the flow belongs to `owner_host`.
void collect_flow_slot_outlets(ComponentState& state, uint32_t flow_id, NodeId owner_host,
                               std::vector<StrRef>& names);

// Splits ids into those the table holds and the others, keeping order.
template <class Table>
void split_known_ids(std::vector<NodeId> ids, const Table& table, std::vector<NodeId>& in, std::vector<NodeId>& other) {
  for (NodeId id : ids) (table.contains(id) ? in : other).push_back(id);
}

}  // namespace qel_core::core::components::rows
