/*
 * Takes view rows apart and clears what the component tables still hold about their nodes. A row
 * enters at `dispose_row`, which handles its nested rows first and then releases its node, merely
 * unhooks it, or does nothing more, depending on the kind. Instances hosted below a node go
 * through `dispose_subtree_instances`, which hands their root rows back to `dispose_row`, so the
 * two recurse into each other. `release_node` and `free_subtree` share `drop_node_extras` for the
 * tables, but only the former sends a release message. The state is the passed `ComponentState`
 * and the element tree behind its dispatcher.
 */
#include "qel_core/components/rows/teardown.h"

#include "qel_core/reactive/owner.h"

#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/props/slots.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/props/prop_records.h"

namespace qel_core::components::inline rows {

namespace {

// The rows are moved out one at a time while the vector is being iterated, so nothing reached from
// `dispose_row` may touch this same vector. Clearing it afterwards drops the moved-from shells.
void take_down_children(ComponentState& state, std::vector<ViewRow>& rows) {
  for (ViewRow& child : rows) dispose_row(state, std::move(child));
  rows.clear();
}

// Depth first, so the order of the rows becomes the order of the ids. A flow holding element 20
// and a slot fill of 22 yields 20, 22. An element contributes just its own id; its nested rows are
// not followed.
void append_nodes(ComponentState& state, const ViewRow& row, std::vector<NodeId>& out) {
  switch (row.kind) {
    case RowKind::SlotOutlet:
    case RowKind::ChildrenHolder: return;
    case RowKind::Flow:
      if (FlowEntry* entry = state.flows.find(row.flow_id)) {
        for (const ViewRow& child : entry->rows) append_nodes(state, child, out);
      }
      return;
    case RowKind::SlotFill:
      for (const ViewRow& child : row.child_rows) append_nodes(state, child, out);
      return;
    default:
      if (row.node != 0) out.push_back(row.node);
      return;
  }
}

}  // namespace

std::vector<NodeId> nodes_of(ComponentState& state, const ViewRow& row) {
  std::vector<NodeId> out;
  append_nodes(state, row, out);
  return out;
}

void forget_slotted_child(ComponentState& state, NodeId child) {
  auto it = state.slotted_children.find(child);
  if (it == state.slotted_children.end()) return;
  // Copied before the erase, which invalidates `it`.
  const NodeId host = it->second;
  state.slotted_children.erase(it);
  ComponentInstance* instance = state.find(host);
  if (!instance) return;
  // Matches by child, not by slot name, so a child listed under two names loses both entries.
  std::erase_if(instance->slotted_children, [&](const auto& entry) { return entry.second == child; });
  std::erase_if(instance->slot_targets, [&](const auto& entry) { return entry.second == child; });
  // The binding goes only if it belongs to this host; one that another host has made for the same
  // child stays.
  if (auto bound = state.slot_target_hosts.find(child); bound != state.slot_target_hosts.end() && bound->second == host)
    state.slot_target_hosts.erase(bound);
  state.queue_instance(host);
}

bool forget_list(ComponentState& state, NodeId list) {
  auto it = state.list_counts.find(list);
  if (it == state.list_counts.end()) return false;
  // A copy, because the entry is erased before its signal is dealt with. Kinds 0 and 2 leave the
  // signal alone: with kind 2 it may be shared, and disposing it here would take it from its other
  // users.
  const ComponentState::ListCount count = it->second;
  state.list_counts.erase(it);
  if (count.kind != 0 && count.kind != 2) {
    reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
    // Without a runtime, or with a signal already disposed, there is nothing left to dispose; the
    // entry still counts as forgotten.
    if (rt && rt->alive(count.signal)) {
      reactive::untracked([&] { reactive::dispose_node(count.signal.index); });
    }
  }
  return true;
}

reactive::ReactiveHandle list_count_signal(ComponentState& state, NodeId list, uint64_t initial) {
  namespace r = reactive;
  // An existing signal wins and `initial` is ignored: asking with 3 and then with 9 returns the
  // same signal, still reading 3.
  if (auto it = state.list_counts.find(list); it != state.list_counts.end()) return it->second.signal;
  // With no owner the signal is not tied to whatever computation happens to be running. Its end
  // comes from `forget_list`, which disposes it because it is stored below with kind 1. The
  // previous owner has to be restored before returning.
  r::EnterOwnerGuard none = r::enter_owner(r::OptionalHandle{});
  r::ReactiveHandle signal = r::create_signal(r::make_value<uint64_t>(initial), r::Equality::Custom, r::equal_as<uint64_t>);
  r::restore_owner(none);
  state.list_counts.emplace(list, ComponentState::ListCount{1, signal});
  return signal;
}

void remove_virtual_list(ComponentState& state, NodeId list) {
  forget_list_record(state, list);
  forget_slotted_child(state, list);
  (void)forget_list(state, list);
}

void drop_node_extras(ComponentState& state, NodeId id) {
  // A slot that goes gives its target back; a target that goes leaves its
  // slot showing its props on itself.
  if (state.slot_records.contains(id)) remove_slot(state, id);
  if (!state.slot_target_slots.empty()) forget_target(state, id);
  if (!state.place_containers.empty()) components::leave_place_container(state, id);
  state.parked_values.erase(id);
  state.registered_hosts.erase(id);
  state.named_nodes.erase(id);
  // The host's instance lists the target too, so that list is cleaned through this reverse entry
  // before the entry itself is erased.
  if (auto it = state.slot_target_hosts.find(id); it != state.slot_target_hosts.end()) {
    if (ComponentInstance* host = state.find(it->second)) {
      std::erase_if(host->slot_targets, [&](const auto& entry) { return entry.second == id; });
    }
    state.slot_target_hosts.erase(it);
  }
  state.host_children.erase(id);
  state.view_handlers.erase(id);
  std::erase_if(state.pending_handlers, [&](const auto& entry) { return entry.first == id; });
  // The set tells whether the id is in `pending_nodes`, which saves the linear search when it is
  // not. Both must be changed together.
  if (state.pending_set.erase(id) != 0) std::erase(state.pending_nodes, id);
}

void release_node(ComponentState& state, NodeId id) {
  ++state.disposal_count;
  if (auto it = state.owner_hosts.find(id); it != state.owner_hosts.end()) {
    state.instances_to_prune.insert(it->second);
    state.owner_hosts.erase(it);
  }
  drop_node_extras(state, id);
  commands::Dispatcher& d = state.dispatcher();
  // An alias is recognised by its element carrying a different id. If 9 is mapped onto the element
  // of 20, releasing 9 unmaps 9 and returns, and element 20 lives on. An id without a key does not
  // stop here and is sent on for release.
  if (std::optional<uint32_t> key = d.key_of(id); key && d.tree().element(*key).id != id) {
    d.tree_mut().unmap_id(id);
    return;
  }
  state.slot_nodes.erase(id);
  (void)state.send({messages::ReleaseNodeRecord{id}});
}

void detach_element(ComponentState& state, NodeId id) {
  commands::Dispatcher& d = state.dispatcher();
  // Pending text is checked first because its place is recorded as a holder, not as a tree parent.
  // Without a holder it hangs nowhere and no message is sent.
  if (auto pending = d.pending_text().find(id); pending != d.pending_text().end()) {
    if (pending->second.holder != layout::kNoNode) {
      (void)state.send({messages::RemoveChild{d.tree().element(pending->second.holder).id, id}});
    }
    return;
  }
  std::optional<uint32_t> key = d.key_of(id);
  if (!key) return;
  const uint32_t parent = d.tree().element(*key).parent;
  // An element already out of its parent sends nothing, so detaching twice is harmless.
  if (parent == layout::kNoNode) return;
  (void)state.send({messages::RemoveChild{d.tree().element(parent).id, id}});
}

namespace {

// Calls `visit` with the key of every element of the subtree under `top`,
// top first, each parent before its children.
template <class Visit>
void teardown_walk_subtree(const tree::ElementTree& tree, uint32_t top, Visit&& visit) {
  // Siblings come off the stack last first: a top 1 with children 2 and 3 is visited as 1, 3, 2.
  // Children are read after `visit` returns, so a visitor that changes the tree would change the
  // walk; both callers just collect ids.
  std::vector<uint32_t> stack{top};
  while (!stack.empty()) {
    const uint32_t key = stack.back();
    stack.pop_back();
    visit(key);
    for (uint32_t child : tree.element(key).children) {
      // Follows a listed child only if it still exists and names this element as its parent.
      if (tree.contains(child) && tree.element(child).parent == key) stack.push_back(child);
    }
  }
}

}  // namespace

void dispose_subtree_instances(ComponentState& state, NodeId node, const std::vector<NodeId>& kept) {
  commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> top = d.key_of(node);
  if (!top) return;
  std::vector<NodeId> hosts;
  teardown_walk_subtree(d.tree(), *top, [&](uint32_t key) {
    // The top is taken by the row's own id: a root component's id names its
    // host's element, whose instance is not the row's.
    const NodeId id = key == *top ? node : d.tree().element(key).id;
    // `kept` spares exact ids; the walk still goes below them. Hosts are collected before any is
    // disposed, since disposal changes the tree being walked.
    if (state.is_host(id) && std::find(kept.begin(), kept.end(), id) == kept.end()) hosts.push_back(id);
  });
  for (NodeId host : hosts) {
    // Looked up afresh, as disposing an earlier host may have removed this one already. The
    // callback below can change the map too, hence the second lookup after it.
    auto it = state.instances.find(host);
    if (it == state.instances.end()) continue;
    if (state.on_instance_disposed) {
      state.on_instance_disposed(host);
      it = state.instances.find(host);
      if (it == state.instances.end()) continue;
    }
    // Leaves the map before its rows go, so code reached from the root row's teardown does not
    // find it there. The local pointer keeps the object alive until its owners are disposed.
    std::unique_ptr<ComponentInstance> instance = std::move(it->second);
    state.instances.erase(it);
    if (instance->root_row) dispose_row(state, std::move(*instance->root_row));
    // Drops the entries by id without taking down their rows; flows reached from the root row have
    // already been through `dispose_row`.
    for (uint32_t flow : instance->flows) state.flows.erase(flow);
    std::erase(state.queued_instances, host);
    std::erase(state.deferred_instances, host);
    // The effects the instance's rows and children ran under go with it.
    reactive::dispose_owner_handle(instance->update_owner);
    reactive::dispose_owner_handle(instance->children_owner);
  }
}

void free_subtree(ComponentState& state, NodeId node) {
  commands::Dispatcher& d = state.dispatcher();
  if (!d.key_of(node)) return;
  if (!state.instances.empty()) dispose_subtree_instances(state, node, {});
  // A root row on the node itself releases it with the instance; its
  // children are orphans of that release and come here on their own.
  const std::optional<uint32_t> top = d.key_of(node);
  if (!top) return;
  // The elements that are left, top first; each leaves the tables.
  std::vector<NodeId> ids;
  teardown_walk_subtree(d.tree(), *top, [&](uint32_t key) { ids.push_back(d.tree().element(key).id); });
  // Stands in for `release_node` without its message or its count: the elements are freed by
  // whoever called, so here they only leave the tables.
  for (NodeId id : ids) {
    if (auto made = state.owner_hosts.find(id); made != state.owner_hosts.end()) {
      state.instances_to_prune.insert(made->second);
      state.owner_hosts.erase(made);
    }
    drop_node_extras(state, id);
    forget_slotted_child(state, id);
    (void)forget_list(state, id);
    state.slot_nodes.erase(id);
    if (!state.modal_scopes.empty()) drop_modal_scope(state, id);
  }
}

namespace {

// What an outlet placed in the element stays the script's: the host's
// children (while their host lives) and the application's named slot
// content leave the element before it goes, so that a view made again (a
// conditional branch shown again, a later outlet of the slot) places them
// anew; released with it, they would be gone for good.
void give_back_placed_children(ComponentState& state, NodeId node) {
  if (state.host_children.empty() && state.slotted_children.empty()) return;
  commands::Dispatcher& d = state.dispatcher();
  const std::optional<uint32_t> key = d.key_of(node);
  // An alias names someone else's element, whose children must not be pulled out.
  if (!key || d.tree().element(*key).id != node) return;
  std::vector<NodeId> placed;
  for (uint32_t child : d.tree().element(*key).children) {
    if (!d.tree().contains(child)) continue;
    const NodeId id = d.tree().element(child).id;
    const auto host = state.host_children.find(id);
    // A host child counts only while its host has an instance; otherwise it goes down with the
    // element. A slotted child needs just its table entry.
    const bool host_child = host != state.host_children.end() && state.find(host->second);
    if (host_child || state.slotted_children.contains(id)) placed.push_back(id);
  }
  // Detached after the loop, because detaching edits the child list being iterated.
  for (NodeId id : placed) detach_element(state, id);
}

}  // namespace

void dispose_row(ComponentState& state, ViewRow row) {
  // Counted before the switch, so outlets count too. An element with its own text node and no
  // nested rows moves the count by 3: the row, the text release and the element release.
  ++state.disposal_count;
  const NodeId text_node = row.state && row.state->text ? row.state->text->node : 0;
  switch (row.kind) {
    case RowKind::Element:
    case RowKind::List:
    case RowKind::Component:
      if (row.kind == RowKind::List) remove_virtual_list(state, row.node);
      if (row.kind == RowKind::Component) {
        // Ids of the nested rows are kept out of the instance sweep, because those rows are taken
        // down further on and a nested component disposes its own instances then.
        std::vector<NodeId> nested;
        for (const ViewRow& child : row.child_rows) {
          std::vector<NodeId> ids = nodes_of(state, child);
          nested.insert(nested.end(), ids.begin(), ids.end());
        }
        dispose_subtree_instances(state, row.node, nested);
      }
      state.slot_nodes.erase(row.node);
      // The record's handle no longer names the element.
      if (row.state && row.state->props.extras && row.state->props.extras->node_handle) {
        // A cell that already names another node is left alone, so a handle taken over by a
        // different element is not wiped.
        if (NodeId* cell = node_handle_cell(row.state->props.extras->node_handle);
            cell && *cell == row.node) {
          *cell = 0;
        }
      }
      take_down_children(state, row.child_rows);
      // Has to sit between the nested rows and the release: the view's own children are gone by
      // now, and what was placed here must be out before the element goes.
      if (row.node != 0) give_back_placed_children(state, row.node);
      if (text_node != 0) release_node(state, text_node);
      if (row.node != 0) release_node(state, row.node);
      return;
    case RowKind::Slot:
      take_down_children(state, row.child_rows);
      detach_element(state, row.node);
      return;
    case RowKind::SingleChild: detach_element(state, row.node); return;
    case RowKind::BareText: release_node(state, row.node); return;
    case RowKind::Flow: {
      FlowEntry* entry = state.flows.find(row.flow_id);
      if (!entry) return;
      // The rows are moved out and the entry erased first, so nested teardown may change the flow
      // table without leaving `entry` or its rows dangling.
      std::vector<ViewRow> rows = std::move(entry->rows);
      state.flows.erase(row.flow_id);
      take_down_children(state, rows);
      return;
    }
    case RowKind::SlotFill:
    case RowKind::ChildrenHolder: take_down_children(state, row.child_rows); return;
    case RowKind::ChildrenOutlet:
    case RowKind::SlotOutlet: return;
  }
}

}  // namespace qel_core::components::rows
