/*
 * Puts the nodes of a component's slot fills where their outlets stand, and takes them away again.
 * A fill is found by name on its host, its nodes are collected, and its placement decides the
 * path: 1 orders them under a plain parent, 3 inserts them among another host's children. A
 * forwarded fill is first placed through the host it is forwarded to. Calls into the state can
 * change its tables, so instances and fills are looked up again after such steps. Removal from a
 * host updates its child list and follows children that were handed on.
 */
#include "qel_core/components/props/fills.h"

#include <algorithm>
#include <vector>

#include "qel_core/components/flow/children_update.h"
#include "qel_core/components/instances/host_bookkeeping.h"
#include "qel_core/components/rows/row_walks.h"

namespace qel_core::components::inline props {

namespace {

// The anchor as a node under the parent, or none.
std::optional<NodeId> anchor_under(ComponentState& state, Anchor anchor, NodeId parent) {
  std::optional<NodeId> node = resolve_anchor(state, anchor);
  if (!node) return std::nullopt;
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(*node);
  std::optional<uint32_t> parent_key = d.key_of(parent);
  // Element lookups need a mapped key, so both keys are tested first. An anchor under some other
  // parent counts as none.
  if (!key || !parent_key || d.tree().element(*key).parent != *parent_key) return std::nullopt;
  return node;
}

// Sends the nodes into a plain parent from the last backwards, each before
// its successor, skipping those already in place.
void order_under_plain(ComponentState& state, NodeId parent, const std::vector<NodeId>& nodes,
                       std::optional<NodeId> anchor) {
  place_node_by_node(state, parent, nodes, anchor, 0);
}

void remove_once(ComponentState& state, NodeId parent, NodeId child, int depth);

}  // namespace

bool is_child_in_place(ComponentState& state, NodeId parent, NodeId child, bool has_anchor, NodeId anchor,
                       std::optional<size_t> hint) {
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> parent_key = d.key_of(parent);
  std::optional<uint32_t> child_key = d.key_of(child);
  if (!parent_key || !child_key || d.tree().element(*child_key).parent != *parent_key) return false;
  const auto& children = d.tree().element(*parent_key).children;
  // Children lists may hold stale keys until compacted; only live children
  // of this parent count.
  auto live = [&](uint32_t k) { return d.tree().contains(k) && d.tree().element(k).parent == *parent_key; };
  size_t at = children.size();
  // The hint may be out of date, so it counts only if this child really stands there; otherwise
  // the list is searched.
  if (hint && *hint < children.size() && children[*hint] == *child_key) {
    at = *hint;
  } else {
    at = static_cast<size_t>(std::find(children.begin(), children.end(), *child_key) - children.begin());
  }
  if (at == children.size()) return false;
  size_t next = at + 1;
  while (next < children.size() && !live(children[next])) ++next;
  // Without an anchor the child must be the last live one. With live children 5 and 7 and a stale
  // key between them, 5 is in place before anchor 7, and 7 is in place with no anchor.
  if (!has_anchor) return next == children.size();
  return next < children.size() && d.tree().element(children[next]).id == anchor;
}

void send_insert_child(ComponentState& state, bool has_anchor, NodeId anchor, NodeId parent, NodeId child) {
  state.send_through_host(
      {messages::InsertChild{has_anchor ? 1u : 0u, has_anchor ? anchor : records::kNoNode, parent, child}});
}

void insert_into_host_children(ComponentState& state, NodeId host, std::span<const NodeId> ids, bool has_anchor,
                               NodeId d) {
  if (ids.empty()) return;
  ComponentInstance* instance = state.find(host);
  if (instance) {
    const ChildIdList& ring = instance->children;
    std::optional<size_t> target;
    if (!has_anchor) {
      target = ring.size();
    } else {
      target = ring.position(d);
    }
    // Nothing is sent when the ids already stand right before the target. With ring 1, 2, 3, 4,
    // ids 2, 3 and anchor 4 the target is 3, and the slice from 1 matches.
    if (target && *target >= ids.size() && ring.slice_equals(*target - ids.size(), ids)) return;
    // The new tail: ids not in the ring, mapped, without parent.
    size_t tail = 0;
    const commands::Dispatcher& disp = state.dispatcher();
    for (size_t i = ids.size(); i-- > 0;) {
      std::optional<uint32_t> key = disp.key_of(ids[i]);
      // Counting from the back, the first id that is in the ring, unmapped or already under a
      // parent ends the tail, so new ids further forward are not counted.
      if (ring.contains(ids[i]) || !key || disp.tree().element(*key).parent != layout::kNoNode) break;
      ++tail;
    }
    const bool anchor_in_ring = has_anchor && ring.contains(d);
    // All ids are new. Sending them in order before one fixed anchor keeps their order: 7 and then
    // 8 before 4 gives 7, 8, 4. An anchor outside the ring is not used.
    if (tail == ids.size()) {
      for (NodeId id : ids) send_insert_child(state, anchor_in_ring, d, host, id);
      return;
    }
    if (target && tail > 0) {
      const size_t head = ids.size() - tail;
      // The ids ahead of the tail must already end at the target. With ring 1, 2, 3, ids 2, 3, 8
      // and no anchor, the target is 3 and the head is 2, so only 8 is sent.
      if (*target >= head && ring.slice_equals(*target - head, ids.first(head))) {
        std::span<const NodeId> fresh = ids.last(tail);
        // Both branches ask for the same order. Three or more go forwards, each before the anchor;
        // of two, the last goes first and the other is put before it.
        if (tail > 2) {
          for (NodeId id : fresh) send_insert_child(state, has_anchor, d, host, id);
        } else {
          send_insert_child(state, has_anchor, d, host, fresh.back());
          if (tail == 2) send_insert_child(state, true, fresh.back(), host, fresh.front());
        }
        return;
      }
    }
  }
  // From the last id backwards, each before its wanted successor.
  bool successor_present = has_anchor;
  NodeId successor = d;
  for (size_t i = ids.size(); i-- > 0;) {
    const NodeId id = ids[i];
    bool in_place = false;
    // An id is skipped only if the ring shows it directly before its successor, or last when there
    // is none. Without an instance there is no ring to ask, so every id is sent.
    if (instance) {
      const ChildIdList& ring = instance->children;
      std::optional<size_t> at = ring.position(id);
      if (at) {
        if (successor_present) {
          in_place = *at + 1 < ring.size() && ring.ids()[*at + 1] == successor;
        } else {
          in_place = *at + 1 == ring.size();
        }
      }
    }
    if (!in_place) send_insert_child(state, successor_present, successor, host, id);
    successor_present = true;
    successor = id;
  }
}

// An unknown host or fill name is ignored, and a placement other than 1 or 3 puts the nodes
// nowhere itself, though a forward is still followed.
void place_fill(ComponentState& state, NodeId host, std::string_view name, NodeId owner_filter,
                const ComponentInstance* instance) {
  ComponentInstance* owner = state.find(host);
  if (!owner) return;
  Fill* fill = owner->fill(name);
  if (!fill) return;
  std::vector<NodeId> nodes = fill_nodes(state, *fill, owner_filter, instance);
  if (fill->forward_name.present()) {
    const NodeId forward = fill->forward_host;
    // Copied, because the recursion may change the fill that the name would otherwise be viewed
    // from.
    const std::string forward_name(fill->forward_name.view());
    state.queue_instance(forward);
    place_fill(state, forward, forward_name, owner_filter, instance);
    // The recursion may have changed the table; look the fill up again.
    owner = state.find(host);
    fill = owner ? owner->fill(name) : nullptr;
    if (!fill) return;
    // Placed into the very host it is forwarded to (its outlet stands in a
    // flow of that host's fill): the forward is where it goes.
    if (fill->placement == 3 && fill->placement_parent == forward) return;
  }
  if (fill->placement == 1) {
    const NodeId parent = fill->placement_parent;
    order_under_plain(state, parent, nodes, anchor_under(state, fill->anchor, parent));
    // A slot's wrapping element is refreshed by the slot records once they
    // exist; nothing else keeps state about its content.
  } else if (fill->placement == 3) {
    // This anchor is not checked against the parent here; insert_into_host_children looks it up in
    // the host's ring. The 0 for a missing anchor is not used as a node, since the flag beside it
    // is false.
    std::optional<NodeId> anchor = resolve_anchor(state, fill->anchor);
    insert_into_host_children(state, fill->placement_parent, nodes, anchor.has_value(), anchor.value_or(0));
  }
}

void withdraw_fill_node(ComponentState& state, uint32_t placement, NodeId parent, NodeId node) {
  // Children of a component host are removed through the host operation; all other cases go by the
  // parent that the tree shows now.
  if (placement == 3 && state.is_host(parent)) {
    (void)state.host_op({messages::RemoveChild{parent, node}});
    return;
  }
  // A node still under the outlet's parent leaves it: the slot's content
  // goes with its outlet. One that another outlet placed meanwhile stays
  // there; its layout is redone.
  commands::Dispatcher& d = state.dispatcher();
  const std::optional<uint32_t> key = d.key_of(node);
  // An unmapped or parentless node has nothing to leave, so withdrawing it twice does no harm.
  if (!key || d.tree().element(*key).parent == layout::kNoNode) return;
  const std::optional<uint32_t> parent_key = d.key_of(parent);
  if (parent_key && d.tree().element(*key).parent == *parent_key) {
    (void)state.send({messages::RemoveChild{parent, node}});
    return;
  }
  d.tree_mut().invalidate_node(*key, kStyleAndLayoutBits);
}

void withdraw_slot_outlets(ComponentState& state, const ViewRow& row, ComponentInstance* instance) {
  if (!instance || instance->fills.empty()) return;
  if (row.kind == RowKind::Flow) {
    FlowEntry* entry = state.flows.find(row.flow_id);
    if (!entry) return;
    // The walk runs over its own list, so it does not depend on the entry staying where it is. The
    // entry has no rows meanwhile, and they are put back only if the flow still exists.
    std::vector<ViewRow> rows = std::move(entry->rows);
    entry->rows.clear();
    for (const ViewRow& r : rows) withdraw_slot_outlets(state, r, instance);
    if (FlowEntry* again = state.flows.find(row.flow_id)) again->rows = std::move(rows);
    return;
  }
  if (row.kind == RowKind::SlotOutlet) {
    Fill* fill = instance->fill(row.name.view());
    if (!fill) return;
    // Cleared before the nodes are withdrawn, so a second visit to the same outlet finds 0 and
    // stops.
    const uint32_t placement = std::exchange(fill->placement, 0);
    const NodeId parent = fill->placement_parent;
    if (placement == 0) return;
    Fill* again = instance->fill(row.name.view());
    if (!again) qel_util::invariant_stop(kFillMessage);
    for (NodeId node : fill_nodes(state, *again, 0, instance)) withdraw_fill_node(state, placement, parent, node);
    return;
  }
  for (const ViewRow& child : row.child_rows) withdraw_slot_outlets(state, child, instance);
}

void refresh_slot_assignment(ComponentState& state, NodeId host, const StrRef& name, NodeId owner,
                             std::vector<Fill>& fills) {
  std::vector<StrRef> forwarded;
  const ComponentInstance* target = state.find(host);
  // Collects the slot names that the shown fill passes on, either through outlets inside its flows
  // or directly as forwarded fills. With no such fill the list stays empty, and the loop below
  // only clears old forwards.
  if (const Fill* shown = target ? target->fill(name.view()) : nullptr) {
    for (const ContentAnchor& anchor : shown->content) {
      if (anchor.kind == ContentAnchor::Kind::Flow) collect_flow_slot_outlets(state, anchor.id, owner, forwarded);
      if (anchor.kind == ContentAnchor::Kind::ForwardedFill) forwarded.push_back(anchor.name);
    }
  }
  for (Fill& fill : fills) {
    const bool named = std::any_of(forwarded.begin(), forwarded.end(),
                                   [&](const StrRef& n) { return n.view() == fill.name.view(); });
    // If the content forwards only "a", fill "a" now points at this host and name, while a fill
    // "b" that pointed there loses its forward. Forwards to other places stay as they are.
    if (named) {
      fill.forward_host = host;
      fill.forward_name = name;
    } else if (fill.forward_host == host && fill.forward_name.present() && fill.forward_name.view() == name.view()) {
      // Clearing the name is enough to end the forward, since place_fill tests the name and not
      // the host.
      fill.forward_name = StrRef();
    }
  }
}

void hand_over_fill(ComponentState& state, NodeId host, const StrRef& name, NodeId owner) {
  (void)with_host_taken(state, owner, [&](ComponentInstance& taken) {
    refresh_slot_assignment(state, host, name, owner, taken.fills);
    return true;
  });
  refresh_fill_instances(state, host, name.view(), owner, state.find(owner));
  state.mark_node_pending(host);
  state.queue_instance(host);
  place_fill(state, host, name.view(), owner, state.find(owner));
}

void mark_subtree_instances(ComponentState& state, NodeId node) {
  const commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> top = d.key_of(node);
  if (!top) return;
  std::vector<uint32_t> stack{*top};
  while (!stack.empty()) {
    const uint32_t key = stack.back();
    stack.pop_back();
    const tree::ElementNode& element = d.tree().element(key);
    if (ComponentInstance* instance = state.find(element.id)) instance->needs_refresh = true;
    for (uint32_t child : element.children) {
      // Child lists can hold stale keys, and looking one up needs it to exist. The parent test
      // also keeps the walk from following a child that has moved elsewhere.
      if (d.tree().contains(child) && d.tree().element(child).parent == key) stack.push_back(child);
    }
  }
}

void refresh_fill_instances(ComponentState& state, NodeId host, std::string_view name, NodeId owner_filter,
                            const ComponentInstance* instance) {
  ComponentInstance* owner = state.find(host);
  const Fill* fill = owner ? owner->fill(name) : nullptr;
  if (!fill) return;
  for (NodeId node : fill_nodes(state, *fill, owner_filter, instance)) mark_subtree_instances(state, node);
}

namespace {

void remove_once(ComponentState& state, NodeId parent, NodeId child, int depth) {
  // The entry goes in either case, but only a node with a name stops here. One with a null name
  // continues as an ordinary child.
  if (auto named = state.named_nodes.find(child); named != state.named_nodes.end()) {
    const bool has_name = named->second != nullptr;
    state.named_nodes.erase(named);
    if (has_name) {
      // Unbound as a slot target: it leaves its host's slot targets.
      if (auto bound = state.slot_target_hosts.find(child); bound != state.slot_target_hosts.end()) {
        const NodeId bound_host = bound->second;
        state.slot_target_hosts.erase(bound);
        if (ComponentInstance* h = state.find(bound_host)) {
          std::erase_if(h->slot_targets, [&](const auto& entry) { return entry.second == child; });
          state.queue_instance(bound_host);
        }
      }
      return;
    }
  }
  ComponentInstance* instance = state.find(parent);
  if (!instance) return;
  // A child that is not in the ring ends the removal, so repeating it neither signals a change nor
  // reaches the next host.
  if (!instance->children.remove(child)) return;
  instance->child_versions.erase(child);
  // The record is dropped only if it still names this parent; a child already recorded under
  // another host keeps its entry there.
  if (state.host_children.contains(child) && state.host_children[child] == parent) state.host_children.erase(child);
  // The flag keeps a parent from being listed again while it is set, however many children leave.
  if (instance->children_signal.present() && !instance->children_changed) {
    instance->children_changed = true;
    state.children_changed.push_back(parent);
  }
  if (instance->children.size() == 0) state.queue_instance(parent);
  if (instance->children_placement == ChildrenPlacement::OwnView) {
    if (instance->children.size() > 0) state.mark_node_pending(parent);
  } else if (instance->children_placement == ChildrenPlacement::HandedOn && depth < 64) {
    // Children handed on are also in the target host's list, so the removal follows them. The
    // depth limit ends a ring of hosts: calls run from depth 0 to 64, 65 at most.
    const NodeId next = instance->children_target;
    if (state.is_host(next)) remove_once(state, next, child, depth + 1);
  }
}

}  // namespace

void remove_child_from_host(ComponentState& state, NodeId parent, NodeId child) { remove_once(state, parent, child, 0); }

}  // namespace qel_core::components::props
