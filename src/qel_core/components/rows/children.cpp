// Placing an element's children for an instance (declared in placement.h).
#include <algorithm>
#include <utility>

#include "qel_core/components/flow/children_update.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/rows/row_walks.h"

namespace qel_core::components::inline rows {

namespace {

// Under a plain parent: the node tree follows the collected ids.
void order_plain_children(ComponentState& state, NodeId parent, const std::vector<ViewRow>& rows,
                          const ComponentInstance* instance) {
  // The parent decides the route: a list gets only its unattached rows, a parent without children
  // gets simple inserts, and the rest, including a parent without a key, goes through
  // `place_under_element`.
  std::vector<NodeId> ids = rows_node_ids(state, rows, instance);
  commands::Dispatcher& d = state.dispatcher();
  if (std::optional<uint32_t> key = d.key_of(parent)) {
    if (d.list_state(parent)) {
      // A list element orders its rows itself: only new rows go in.
      for (const ViewRow& row : rows) {
        if (row.node == 0) continue;
        std::optional<uint32_t> child = d.key_of(row.node);
        // A row that has a parent already stays where it is, so a new row order alone sends
        // nothing to a list.
        if (child && d.tree().element(*child).parent != layout::kNoNode) continue;
        (void)state.send({messages::InsertChild{0, records::kNoNode, parent, row.node}});
      }
      return;
    }
    std::vector<NodeId> current = d.child_ids(parent);
    if (current == ids) return;
    if (current.empty()) {
      for (NodeId id : ids) (void)state.send({messages::InsertChild{0, records::kNoNode, parent, id}});
      return;
    }
  }
  // An empty id list removes nothing here: children still under the parent are left as they are.
  if (ids.empty()) return;
  (void)place_under_element(state, parent, ids, std::nullopt);
}

// Under another component's host: its fills follow the slot fill rows, the
// rest becomes its children.
void place_into_host(ComponentState& state, NodeId host, const std::vector<ViewRow>& rows, NodeId owner_host,
                     ComponentInstance* instance) {
  auto groups = fill_scope_contents(rows);
  ComponentInstance* target = state.find(host);
  // Also entered when the rows fill nothing but the host still has fills, so that the nodes of
  // dropped fills are withdrawn.
  if (target && (!groups.empty() || !target->fills.empty())) {
    // The count catches a fill that went away without changing another: from header and footer to
    // header alone, no content differs, but 2 is not 1.
    bool changed = target->fills.size() != groups.size();
    std::vector<Fill> old = std::move(target->fills);
    target->fills.clear();
    std::vector<std::string> changed_names;
    for (auto& [name, anchors] : groups) {
      Fill fresh;
      auto before = std::find_if(old.begin(), old.end(), [&](const Fill& f) { return f.name.view() == name.view(); });
      if (before != old.end()) {
        // The placement comes from the host's own view, not from these rows, so it is carried
        // over; otherwise the new fill would count as unplaced.
        fresh.placement = before->placement;
        fresh.placement_parent = before->placement_parent;
        fresh.anchor = before->anchor;
        fresh.forward_host = before->forward_host;
        fresh.forward_name = before->forward_name;
      }
      if (before == old.end() || !content_anchors_equal(before->content, anchors)) {
        changed_names.emplace_back(name.view());
        changed = true;
      }
      fresh.content = std::move(anchors);
      fresh.name = name;
      fresh.content_host = owner_host;
      target->fills.push_back(std::move(fresh));
    }
    if (changed) {
      std::vector<std::pair<NodeId, Fill>> leaving;
      for (const Fill& o : old) {
        // The placement in effect: followed through forwards until placed.
        const Fill* effective = target->fill(o.name.view());
        const Fill* step = effective;
        // A fill with placement 0 and a forward name passes the search on to the host it is
        // forwarded to. The limit of 64 hops ends a circle of forwards.
        for (int hops = 0; step && step->placement == 0 && step->forward_name.present() && hops < 64; ++hops) {
          ComponentInstance* next = state.find(step->forward_host);
          step = next ? next->fill(step->forward_name.view()) : nullptr;
        }
        // When the chain breaks off at a missing host or fill, the host's own fill is used.
        const Fill* placed = step ? step : effective;
        std::vector<NodeId> now = effective ? fill_nodes(state, *effective, owner_host, instance) : std::vector<NodeId>{};
        for (NodeId node : fill_nodes(state, o, owner_host, instance)) {
          // Nodes that the new fill still shows stay: going from a, b to b, c, only a leaves.
          if (std::find(now.begin(), now.end(), node) != now.end()) continue;
          if (!state.dispatcher().is_live(node)) continue;
          Fill where;
          // `placed` is null when the name is gone from the new set; the old fill still knows
          // where its nodes were put.
          if (placed) {
            where.placement = placed->placement;
            where.placement_parent = placed->placement_parent;
          } else {
            where.placement = o.placement;
            where.placement_parent = o.placement_parent;
          }
          leaving.emplace_back(node, std::move(where));
        }
      }
      // Withdrawn in a second pass, so no pointer into an instance's fills is in use while the
      // tree changes.
      for (const auto& [node, where] : leaving) withdraw_fill_node(state, where.placement, where.placement_parent, node);
      for (const std::string& name : changed_names) refresh_fill_instances(state, host, name, owner_host, instance);
      state.mark_node_pending(host);
      std::vector<std::string> names;
      // The host is looked up again and the names are copied, so the loop below holds nothing
      // inside `fills` while it places them.
      if (ComponentInstance* again = state.find(host)) {
        for (const Fill& f : again->fills) names.emplace_back(f.name.view());
      }
      for (const std::string& name : names) place_fill(state, host, name, owner_host, instance);
    }
  }

  if (instance) {
    // The owner's own fills learn which of the host's fills forward them;
    // one forwarded to a fill the host no longer gets is forwarded nowhere.
    for (Fill& fill : instance->fills) {
      if (fill.forward_host != host || !fill.forward_name.present()) continue;
      const bool kept = std::any_of(groups.begin(), groups.end(),
                                    [&](const auto& group) { return group.first.view() == fill.forward_name.view(); });
      if (!kept) fill.forward_name = StrRef();
    }
    for (const auto& group : groups) refresh_slot_assignment(state, host, group.first, owner_host, instance->fills);
  }

  std::vector<NodeId> named, other;
  for (const ViewRow& row : rows) {
    std::vector<NodeId> ids;
    switch (row.kind) {
      case RowKind::ChildrenOutlet:
        if (instance) ids = instance->children.to_vec();
        break;
      case RowKind::SlotOutlet:
        if (instance) {
          // A fill of that name comes first; only without one are the children slotted under the
          // name used.
          if (const Fill* fill = instance->fill(row.name.view())) {
            ids = fill_nodes(state, *fill, owner_host, instance);
          } else {
            instance->append_slotted(row.name.view(), ids);
          }
        }
        break;
      // These nodes reach the host through `groups`; collected here, they would become its
      // ordinary children too.
      case RowKind::SlotFill:
      case RowKind::ChildrenHolder: break;
      default: append_row_nodes(state, row, instance, ids); break;
    }
    split_known_ids(std::move(ids), state.named_nodes, named, other);
  }
  for (NodeId id : named) {
    // A named node already bound to this host as a slot target is not inserted a second time.
    if (auto bound = state.slot_target_hosts.find(id); bound != state.slot_target_hosts.end() && bound->second == host) {
      continue;
    }
    send_insert_child(state, false, 0, host, id);
  }
  insert_into_host_children(state, host, other, false, 0);
}

}  // namespace

// Stores the parent and the anchor that follows for the instance's children and for the fills its
// slot outlets show. `place_into_host` reads the fills' placement back when nodes leave.
void record_view_placements(ComponentState& state, const std::vector<ViewRow>& rows, ChildrenPlaced placed,
                            NodeId parent, bool plain, ComponentInstance* instance, Anchor fallback) {
  if (!instance) return;
  if (placed.placed == 1) {
    Anchor after = fallback;
    // Rows without a node are passed over: with an outlet, an empty row and a text, the anchor is
    // the text's node. A flow row ends the search with its own id, whatever it shows.
    for (size_t j = placed.row_index + 1; j < rows.size(); ++j) {
      if (rows[j].kind == RowKind::Flow) {
        after = {Anchor::Kind::Flow, rows[j].flow_id};
        break;
      }
      if (std::optional<NodeId> first = row_first_node(state, rows[j], instance)) {
        after = {Anchor::Kind::Node, *first};
        break;
      }
    }
    instance->children_placement = plain ? ChildrenPlacement::Plain : ChildrenPlacement::HandedOn;
    instance->children_target = parent;
    instance->children_anchor = after;
  }
  if (instance->fills.empty()) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind != RowKind::SlotOutlet) continue;
    Anchor after = anchor_after(state, rows, i + 1, instance);
    // `End` means that nothing follows among these rows, so the caller's fallback decides.
    if (after.kind == Anchor::Kind::End) after = fallback;
    if (Fill* fill = instance->fill(rows[i].name.view())) {
      // 1 stands for a plain parent and 3 for another component's host; 0 is what
      // `place_into_host` reads as not placed.
      fill->placement = plain ? 1 : 3;
      fill->placement_parent = parent;
      fill->anchor = after;
    }
  }
}

std::vector<ViewRow> place_children(ComponentState& state, NodeId parent, std::vector<ViewRow> previous,
                                    std::vector<ElementBuilder> children, NodeId owner_host,
                                    ComponentInstance* instance) {
  // Both have to be empty: without new children, the previous rows still need to be taken down.
  if (children.empty() && previous.empty()) return {};
  std::vector<ViewItem> items;
  items.reserve(children.size());
  for (ElementBuilder& b : children) items.emplace_back(BuilderItem{std::move(b), OwnerScope{}});
  Placement placed = place_rows(state, parent, std::move(previous), std::move(items), owner_host, instance);
  std::vector<ViewRow>& rows = placed.rows;
  link_flow_anchors(state, rows, instance, Anchor{});

  // The instance's own host counts as plain although it is a host, because these children are its
  // own view and not content for another component.
  const bool plain = parent == owner_host || !state.is_host(parent);
  record_view_placements(state, rows, placed.children, parent, plain, instance, Anchor{});
  if (plain) {
    order_plain_children(state, parent, rows, instance);
  } else {
    place_into_host(state, parent, rows, owner_host, instance);
  }
  // `rows` is a reference to a member of `placed`, so without the move the return would copy the
  // vector.
  return std::move(rows);
}

}  // namespace qel_core::components::rows
