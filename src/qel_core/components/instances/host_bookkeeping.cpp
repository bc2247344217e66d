/*
 * Answers who owns an element and what a flow places, and keeps a host's own tables in step with
 * those answers. `owns_element` reads the node tables of the shared state, and `prune_hosts` uses
 * it to decide which entries of a queued instance go. `collect_placed_ids` walks flow rows
 * recursively, and `compose_target_props` folds a host's props into the description of the element
 * that shows it. Apart from the prune, which changes instances and empties its queue, nothing here
 * writes to the component state.
 */
#include "qel_core/components/instances/host_bookkeeping.h"

#include <algorithm>

#include "qel_core/commands/prop_forms.h"
#include "qel_core/components/props/host_props.h"
#include "qel_core/components/rows/row_walks.h"
#include "qel_core/messages/value_copy.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

AncestorSteps steps_to_ancestor(const tree::ElementTree& tree, uint32_t ancestor, uint32_t start) {
  AncestorSteps out;
  uint32_t at = start;
  while (true) {
    // Checked before the comparison, so a dead `start` stops the thread even when it equals
    // `ancestor`.
    if (!tree.contains(at)) qel_util::invariant_stop("invalid key");
    if (at == ancestor) {
      out.found = true;
      return out;
    }
    const uint32_t parent = tree.element(at).parent;
    // Past the top there is nothing to climb: `steps` then holds the links from `start` to its
    // root, and `found` stays false.
    if (parent == layout::kNoNode) return out;
    at = parent;
    ++out.steps;
  }
}

void collect_placed_ids(ComponentState& state, uint32_t flow, NodeId owner, const ComponentInstance* owner_instance,
                        std::vector<NodeId>& out) {
  FlowEntry* entry = state.flows.find(flow);
  if (!entry) return;
  // A host that is updating may be missing from the table, so its instance comes from the caller.
  // For another owner the lookup can answer null, and that null is passed on to
  // `append_row_nodes`.
  const ComponentInstance* instance = entry->owner_host == owner ? owner_instance : state.find(entry->owner_host);
  for (const ViewRow& row : entry->rows) {
    if (row.kind == RowKind::Flow) {
      // `owner` and `owner_instance` go down unchanged, because a nested flow may belong to a
      // different host than the flow around it, and each level chooses its instance anew.
      collect_placed_ids(state, row.flow_id, owner, owner_instance, out);
    } else {
      append_row_nodes(state, row, instance, out);
    }
  }
}

namespace {

namespace prop = messages;

// Sub-kinds of the accessibility group a component host passes on that
// the element record keeps as entries.
namespace target_sub {
constexpr uint8_t kActions = 13, kActiveDescendant = 15, kControls = 16;
}  // namespace target_sub

using ActionList = std::vector<prop::AccessibilityAction>;

bool is_unset(const prop::PropValue& value) { return std::holds_alternative<std::monostate>(value.payload); }

// The given actions merged into the ones already stored, by name.
prop::PropValue merged_actions(const prop::PropValue* stored, const prop::PropValue& given) {
  const ActionList* before = stored ? commands::record_of<ActionList>(*stored) : nullptr;
  const ActionList* added = commands::record_of<ActionList>(given);
  prop::PropValue value = messages::clone_prop_value(given);
  // With no stored list, or a given payload that is not an action list, the given value is used as
  // it came.
  if (!before || !added) return value;
  // Stored lists are shared and read as const, so the merge works on a copy and other holders of
  // the old list see no change. Stored activate=Open, dismiss=Close with given activate=Show,
  // longpress=More becomes activate=Show, dismiss=Close, longpress=More.
  auto out = std::make_shared<ActionList>(*before);
  for (const prop::AccessibilityAction& action : *added) {
    auto same = std::find_if(out->begin(), out->end(), [&](const prop::AccessibilityAction& a) {
      // An action without a name matches nothing and is appended. The search covers actions added
      // in this loop too, so of two given actions with one name the later stays.
      return a.name && action.name && *a.name == *action.name;
    });
    if (same != out->end()) {
      *same = action;
    } else {
      out->push_back(action);
    }
  }
  value.payload = std::shared_ptr<const void>(std::move(out));
  return value;
}

}  // namespace

// Values are applied in the order given. Each `continue` below either keeps what the description
// already has or, for actions, ends a value that was handled on the spot.
void compose_target_props(ElementProps& description, std::span<const prop::PropValue> props) {
  for (const prop::PropValue& value : props) {
    const bool accessibility = value.kind == messages::to_byte(messages::PropKind::AccessibilityGroup);
    if (accessibility) {
      // A text or `accessible` the host leaves unset keeps the showing
      // element's own; a set one goes to its field.
      const auto* text = std::get_if<prop::SharedText>(&value.payload);
      // The payload can hold the text alternative with a null pointer in it, which counts as
      // unset.
      const bool has_text = text && *text;
      const bool text_field = value.sub_kind == field_sub::kLabel || value.sub_kind == field_sub::kHint ||
                              value.sub_kind == field_sub::kDescription;
      if (text_field && !has_text) continue;
      if (value.sub_kind == field_sub::kAccessible && !std::holds_alternative<int64_t>(value.payload) &&
          !std::holds_alternative<bool>(value.payload)) {
        continue;
      }
      if (value.sub_kind == target_sub::kActiveDescendant && is_unset(value)) continue;
      if (value.sub_kind == target_sub::kControls) {
        const auto* ids = commands::record_of<std::vector<uint32_t>>(value);
        // A payload of another form counts as an empty list here.
        if (!ids || ids->empty()) continue;
      }
      if (value.sub_kind == target_sub::kActions) {
        const PropKey key = PropKey::of(value);
        // The stored entry is read while the merge builds its argument, before `apply_host_prop`
        // can change `entries` and invalidate `same`.
        auto same = std::find_if(description.entries.begin(), description.entries.end(),
                                 [&](const PropEntry& entry) { return key_eq(entry.key, key); });
        (void)props::apply_host_prop(
            description, merged_actions(same != description.entries.end() ? &same->value : nullptr, value));
        // Without this the unmerged value would be applied again below, over the merged list.
        continue;
      }
    }
    if (value.kind == messages::to_byte(messages::PropKind::TestId) && is_unset(value)) continue;
    (void)props::apply_host_prop(description, messages::clone_prop_value(value));
  }
}

bool owns_element(const ComponentState& state, NodeId host, NodeId node) {
  if (node == host) return true;
  if (auto made = state.owner_hosts.find(node); made != state.owner_hosts.end() && made->second == host) return true;
  if (auto placed = state.host_children.find(node); placed != state.host_children.end() && placed->second == host) {
    return true;
  }
  if (state.slot_target_slots.empty()) return false;
  // Two lookups lead from a target to its host: target to slot, then slot to the record that names
  // the owner. A slot that targets itself has no entry in the first table, so it counts as owned
  // only through the checks above.
  auto target = state.slot_target_slots.find(node);
  if (target == state.slot_target_slots.end()) return false;
  auto record = state.slot_records.find(target->second);
  return record != state.slot_records.end() && record->second.owner_host == host;
}

void prune_hosts(ComponentState& state) {
  if (state.instances_to_prune.empty()) return;
  // The queue is emptied before the walk, so hosts the table no longer holds are dropped from it
  // as well.
  std::unordered_set<NodeId> hosts = std::exchange(state.instances_to_prune, {});
  for (NodeId host : hosts) {
    ComponentInstance* instance = state.find(host);
    if (instance == nullptr) continue;
    // Liveness is asked first: a released node is gone even if an ownership table still names it.
    auto gone = [&](NodeId node) { return !state.dispatcher().is_live(node) || !owns_element(state, host, node); };
    std::erase_if(instance->handler_table, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->parked_prop_states, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->node_prop_blocks, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->component_handlers, [&](const ComponentHandler& h) { return gone(h.node); });
    // Flows are kept by another test than nodes: an id stays as long as the flow table has an
    // entry for it.
    std::erase_if(instance->flows, [&](uint32_t flow) { return state.flows.find(flow) == nullptr; });
  }
}

}  // namespace qel_core::components::instances
