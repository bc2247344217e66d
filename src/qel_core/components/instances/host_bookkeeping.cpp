#include "qel_core/components/instances/host_bookkeeping.h"

#include <algorithm>

#include "qel_core/components/rows/row_walks.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

AncestorSteps steps_to_ancestor(const tree::ElementTree& tree, uint32_t ancestor, uint32_t start) {
  AncestorSteps out;
  uint32_t at = start;
  while (true) {
    if (!tree.contains(at)) qel_util::invariant_stop("invalid key");
    if (at == ancestor) {
      out.found = true;
      return out;
    }
    const uint32_t parent = tree.element(at).parent;
    if (parent == layout::kNoNode) return out;
    at = parent;
    ++out.steps;
  }
}

void collect_placed_ids(ComponentState& state, uint32_t flow, NodeId owner, const ComponentInstance* owner_instance,
                        std::vector<NodeId>& out) {
  FlowEntry* entry = state.flows.find(flow);
  if (!entry) return;
  const ComponentInstance* instance = entry->owner_host == owner ? owner_instance : state.find(entry->owner_host);
  for (const ViewRow& row : entry->rows) {
    if (row.kind == RowKind::Flow) {
      collect_placed_ids(state, row.flow_id, owner, owner_instance, out);
    } else {
      append_row_nodes(state, row, instance, out);
    }
  }
}

bool owns_element(const ComponentState& state, NodeId host, NodeId node) {
  if (node == host) return true;
  if (auto made = state.owner_hosts.find(node); made != state.owner_hosts.end() && made->second == host) return true;
  if (auto placed = state.host_children.find(node); placed != state.host_children.end() && placed->second == host) {
    return true;
  }
  if (state.slot_target_slots.empty()) return false;
  auto target = state.slot_target_slots.find(node);
  if (target == state.slot_target_slots.end()) return false;
  auto record = state.slot_records.find(target->second);
  return record != state.slot_records.end() && record->second.owner_host == host;
}

void prune_hosts(ComponentState& state) {
  if (state.instances_to_prune.empty()) return;
  std::unordered_set<NodeId> hosts = std::exchange(state.instances_to_prune, {});
  for (NodeId host : hosts) {
    ComponentInstance* instance = state.find(host);
    if (instance == nullptr) continue;
    auto gone = [&](NodeId node) { return !state.dispatcher().is_live(node) || !owns_element(state, host, node); };
    std::erase_if(instance->handler_table, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->parked_prop_states, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->node_prop_blocks, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(instance->component_handlers, [&](const ComponentHandler& h) { return gone(h.node); });
    std::erase_if(instance->flows, [&](uint32_t flow) { return state.flows.find(flow) == nullptr; });
  }
}

}  // namespace qel_core::components::instances
