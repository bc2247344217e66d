/*
 * Turns rows into node ids and anchors. A row can hold a node itself or stand for a nested flow,
 * the owner's children or a slot's fill, so row_first_node and flow_first_node call each other,
 * and append_row_nodes recurses in the same way. Nested flows are looked up in state.flows, and
 * their rows are read with the flow's own owner. anchor_after and link_flow_anchors record where a
 * flow's nodes belong, and resolve_anchor later turns such an anchor into a node.
 */
#include "qel_core/components/rows/row_walks.h"

#include "qel_core/components/instances/host_bookkeeping.h"

namespace qel_core::components::inline rows {

namespace {

const ComponentInstance* flow_owner(ComponentState& state, const FlowEntry& entry) {
  return state.find(entry.owner_host);
}

// A fill for the name wins even when it is empty; the slotted nodes count only when the instance
// has no such fill.
std::optional<NodeId> first_fill_node(ComponentState& state, const ComponentInstance* instance, const StrRef& name) {
  if (!instance) return std::nullopt;
  const Fill* fill = instance->fill(name.view());
  std::vector<NodeId> nodes;
  if (fill) {
    nodes = fill_nodes(state, *fill, 0, instance);
  } else {
    instance->append_slotted(name.view(), nodes);
  }
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

// Appends in content order. A forwarded fill is resolved on the host that owns the content, and a
// host or fill that is not found adds nothing.
void append_fill_nodes(ComponentState& state, const Fill& fill, NodeId owner_filter, const ComponentInstance* instance,
                       std::vector<NodeId>& out, int depth) {
  // Forwarding never loops back in a sound tree; the depth only guards the
  // walk against a cycle of names.
  if (depth > 64) return;
  for (const ContentAnchor& anchor : fill.content) {
    switch (anchor.kind) {
      case ContentAnchor::Kind::Node: out.push_back(anchor.id); break;
      case ContentAnchor::Kind::Flow:
        // The flow is the content host's: while that host updates it is out
        // of the table, and `instance` stands for it.
        collect_placed_ids(state, anchor.id, owner_filter, instance, out);
        break;
      case ContentAnchor::Kind::ForwardedFill: {
        const ComponentInstance* host =
            fill.content_host == owner_filter && instance ? instance : state.find(fill.content_host);
        if (!host) break;
        if (const Fill* inner = host->fill(anchor.name.view())) {
          append_fill_nodes(state, *inner, owner_filter, instance, out, depth + 1);
        }
        break;
      }
    }
  }
}

}  // namespace

// Gives nothing for a row that has no node at present, such as an empty outlet or an empty flow,
// so callers can go on to the next row. `instance` may be null, and the outlets then count as
// empty.
std::optional<NodeId> row_first_node(ComponentState& state, const ViewRow& row, const ComponentInstance* instance) {
  switch (row.kind) {
    case RowKind::ChildrenOutlet:
      if (instance && instance->children.size() > 0) return instance->children.ids().front();
      return std::nullopt;
    case RowKind::Flow: return flow_first_node(state, row.flow_id);
    case RowKind::SlotOutlet: return first_fill_node(state, instance, row.name);
    case RowKind::SlotFill:
    case RowKind::ChildrenHolder: return std::nullopt;
    default: break;
  }
  if (row.node == 0) return std::nullopt;
  return row.node;
}

std::optional<NodeId> flow_first_node(ComponentState& state, uint32_t flow_id) {
  FlowEntry* entry = state.flows.find(flow_id);
  if (!entry) return std::nullopt;
  // Outlets inside a nested flow mean the children and fills of that flow's owner, which need not
  // be the instance the caller holds.
  const ComponentInstance* owner = flow_owner(state, *entry);
  for (const ViewRow& row : entry->rows) {
    if (std::optional<NodeId> first = row_first_node(state, row, owner)) return first;
  }
  return std::nullopt;
}

std::optional<NodeId> resolve_anchor(ComponentState& state, Anchor anchor) {
  // An empty flow passes the question on to its own anchor. If flow 7 is empty and anchored to
  // flow 8, which is empty and anchored to node 40, the result is 40. A flow that is not in the
  // table ends the search without a node.
  while (anchor.kind == Anchor::Kind::Flow) {
    if (std::optional<NodeId> first = flow_first_node(state, anchor.id)) return first;
    FlowEntry* entry = state.flows.find(anchor.id);
    if (!entry) return std::nullopt;
    anchor = entry->anchor;
  }
  if (anchor.kind == Anchor::Kind::Node) return anchor.id;
  return std::nullopt;
}

// Rows that have no node now are passed over, except a nested flow, which is returned even when
// empty because it can be followed further when the anchor is resolved.
Anchor anchor_after(ComponentState& state, const std::vector<ViewRow>& rows, size_t from,
                    const ComponentInstance* instance) {
  for (size_t j = from; j < rows.size(); ++j) {
    const ViewRow& next = rows[j];
    switch (next.kind) {
      case RowKind::Flow: return {Anchor::Kind::Flow, next.flow_id};
      case RowKind::ChildrenOutlet:
        if (instance && instance->children.size() > 0) return {Anchor::Kind::Node, instance->children.ids().front()};
        continue;
      case RowKind::SlotOutlet:
        if (std::optional<NodeId> first = first_fill_node(state, instance, next.name)) {
          return {Anchor::Kind::Node, *first};
        }
        continue;
      case RowKind::SlotFill:
      case RowKind::ChildrenHolder: continue;
      default:
        if (next.node != 0) return {Anchor::Kind::Node, next.node};
        continue;
    }
  }
  // No later row offers a place, which link_flow_anchors answers with its fallback.
  return {};
}

// For the rows flow 7, an empty outlet and node 40, flow 7 is anchored to node 40. A flow in the
// last row gets `fallback`, so its nodes still land before what follows these rows.
void link_flow_anchors(ComponentState& state, const std::vector<ViewRow>& rows, const ComponentInstance* instance,
                       Anchor fallback) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind != RowKind::Flow) continue;
    Anchor anchor = anchor_after(state, rows, i + 1, instance);
    if (anchor.kind == Anchor::Kind::End) anchor = fallback;
    if (FlowEntry* entry = state.flows.find(rows[i].flow_id)) entry->anchor = anchor;
  }
}

// Appends nodes in row order without clearing `out`, which lets the recursion and several rows
// share one list.
void append_row_nodes(ComponentState& state, const ViewRow& row, const ComponentInstance* instance,
                      std::vector<NodeId>& out) {
  switch (row.kind) {
    case RowKind::ChildrenOutlet:
      if (instance) instance->children.append_to(out);
      return;
    case RowKind::Flow:
      if (FlowEntry* entry = state.flows.find(row.flow_id)) {
        // As in flow_first_node, the nested rows are read with their own flow's owner and not with
        // `instance`.
        const ComponentInstance* owner = flow_owner(state, *entry);
        for (const ViewRow& r : entry->rows) append_row_nodes(state, r, owner, out);
      }
      return;
    case RowKind::SlotOutlet:
      if (instance) {
        if (const Fill* fill = instance->fill(row.name.view())) {
          append_fill_nodes(state, *fill, 0, instance, out, 0);
        } else {
          instance->append_slotted(row.name.view(), out);
        }
      }
      return;
    // These stand for nothing in the parent: their node field is 0.
    case RowKind::SlotFill:
    case RowKind::ChildrenHolder: return;
    default:
      if (row.node != 0) out.push_back(row.node);
      return;
  }
}

std::vector<NodeId> rows_node_ids(ComponentState& state, const std::vector<ViewRow>& rows,
                                  const ComponentInstance* instance) {
  std::vector<NodeId> out;
  // One node per row is only a starting size: a flow or outlet may add several, and an empty one
  // adds none.
  out.reserve(rows.size());
  for (const ViewRow& row : rows) append_row_nodes(state, row, instance, out);
  return out;
}

std::vector<NodeId> fill_nodes(ComponentState& state, const Fill& fill, NodeId owner_filter,
                               const ComponentInstance* instance) {
  std::vector<NodeId> out;
  append_fill_nodes(state, fill, owner_filter, instance, out, 0);
  return out;
}

// Gives one group per SlotFill row, in row order. A fill without usable rows still yields its name
// with an empty list, and two rows with the same name yield two groups.
std::vector<std::pair<StrRef, std::vector<ContentAnchor>>> fill_scope_contents(const std::vector<ViewRow>& rows) {
  std::vector<std::pair<StrRef, std::vector<ContentAnchor>>> groups;
  for (const ViewRow& row : rows) {
    if (row.kind != RowKind::SlotFill) continue;
    std::vector<ContentAnchor> anchors;
    anchors.reserve(4);
    for (const ViewRow& child : row.child_rows) {
      if (child.kind == RowKind::Flow) {
        anchors.push_back({ContentAnchor::Kind::Flow, child.flow_id, {}});
      } else if (child.kind == RowKind::SlotOutlet) {
        anchors.push_back({ContentAnchor::Kind::ForwardedFill, 0, child.name});
      } else if (child.node != 0) {
        anchors.push_back({ContentAnchor::Kind::Node, child.node, {}});
      }
    }
    groups.emplace_back(row.name, std::move(anchors));
  }
  return groups;
}

// Nested flows are entered whoever owns them, but a name is taken only from a flow owned by
// `owner_host`. Names are not made unique, so a slot with two outlets appears twice.
void collect_flow_slot_outlets(ComponentState& state, uint32_t flow_id, NodeId owner_host,
                               std::vector<StrRef>& names) {
  FlowEntry* entry = state.flows.find(flow_id);
  if (!entry) return;
  for (const ViewRow& row : entry->rows) {
    if (row.kind == RowKind::Flow) collect_flow_slot_outlets(state, row.flow_id, owner_host, names);
    if (row.kind == RowKind::SlotOutlet && entry->owner_host == owner_host) names.push_back(row.name);
  }
}

}  // namespace qel_core::components::rows
