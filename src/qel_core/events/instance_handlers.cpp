/*
 * Finds the component instances concerned with a node and runs the handlers they registered. Two
 * chains are walked through the instance table: `root_component` leads inward to the instance that
 * finally renders, and `parent_view` leads outward to the enclosing ones. Dispatch along the
 * outward chain first copies the matching handlers and then runs them, draining the core's queued
 * tasks after each. Handlers and tasks may change the tables, so an owner is looked up again just
 * before its handler is called.
 */
#include "qel_core/events/instance_handlers.h"

#include <utility>
#include <vector>

#include "qel_core/services/calls.h"
#include "qel_core/state/component_delivery.h"

namespace qel_core::events {

namespace {

using records::NodeId;

// The instance table never forwards in a circle; a bound keeps a broken
// table from hanging the thread.
constexpr int kMaxForwarding = 1024;

bool has_entry_of(const std::vector<components::HandlerEntry>& list, std::uint8_t kind) {
  // An entry without a callable does not count, the same test the collecting loop uses.
  for (const components::HandlerEntry& entry : list) {
    if (entry.event_kind == kind && entry.handler) return true;
  }
  return false;
}

}  // namespace

// If A's root component is B and B's is C, A gives C. A node that is no instance, or has no root
// component, gives itself; at the bound, the node reached so far is returned.
NodeId follow_forwarding(const state::CoreState& core, NodeId node) {
  const auto& instances = core.components.instances;
  for (int step = 0; step < kMaxForwarding; ++step) {
    const auto found = instances.find(node);
    if (found == instances.end() || !found->second->root_component) return node;
    node = *found->second->root_component;
  }
  return node;
}

std::optional<NodeId> find_host(const state::CoreState& core, NodeId node) {
  const auto& owners = core.components.owner_hosts;
  auto found = owners.find(node);
  // The node's own entry wins; the forwarded node is tried only when there is none.
  if (found == owners.end()) found = owners.find(follow_forwarding(core, node));
  if (found == owners.end()) return std::nullopt;
  return found->second;
}

std::optional<NodeId> parent_node_id(const state::CoreState& core, NodeId node) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  if (!key) return std::nullopt;
  const std::uint32_t parent = tree.element(*key).parent;
  // A root has no parent key, and a key the tree no longer holds is treated the same way.
  if (parent == layout::kNoNode || !tree.contains(parent)) return std::nullopt;
  return tree.element(parent).id;
}

std::optional<NodeId> resolve_handler_instance(const state::CoreState& core, NodeId node) {
  if (!core.components.instances.contains(node)) return std::nullopt;
  return node;
}

bool dispatch_to_handlers(state::CoreState& core, NodeId host, NodeId node, records::EventKind kind,
                          const records::EventPayload& payload) {
  if (!resolve_handler_instance(core, host)) return false;
  // The task drain is passed in as a function, so the state layer can run it without depending on
  // the services.
  return state::run_host_handlers(core, host, node, records::to_byte(kind), payload, services::run_queued_core_tasks);
}

bool dispatch_instance_handlers(state::CoreState& core, NodeId node, records::EventKind kind,
                                const records::EventPayload& payload) {
  const std::uint8_t byte = records::to_byte(kind);
  const auto& instances = core.components.instances;
  const auto& owners = core.components.owner_hosts;
  // Collect: nothing is allocated while no instance of the chain handles
  // the kind.
  std::vector<std::pair<NodeId, components::HandlerEntry>> collected;
  NodeId at = node;
  for (int step = 0; step < kMaxForwarding; ++step) {
    const auto found = instances.find(at);
    if (found == instances.end()) break;
    const components::ComponentInstance& instance = *found->second;
    // An instance without a recorded owner adds no handlers, but the walk still goes on to its
    // enclosing instance.
    if (const auto owner = owners.find(at); owner != owners.end() && has_entry_of(instance.event_handlers, byte)) {
      for (const components::HandlerEntry& entry : instance.event_handlers) {
        // The entry is copied together with its owner, so a handler that changes or removes the
        // instance's list does not disturb the ones still to run.
        if (entry.event_kind == byte && entry.handler) collected.emplace_back(owner->second, entry);
      }
    }
    if (!instance.parent_view) break;
    at = *instance.parent_view;
  }
  bool resolved = false;
  for (auto& [tag, entry] : collected) {
    // Checked right before each call, as an earlier handler or a task it queued may have removed
    // this owner.
    if (!resolve_handler_instance(core, tag)) continue;
    resolved = true;
    (void)state::call_handler(entry, payload);
    // Drained inside the loop, so the next handler sees the effects of what this one requested.
    services::run_queued_core_tasks(core);
  }
  return resolved;
}

bool script_also_handles(const state::CoreState& core, NodeId node, records::EventKind kind) {
  const std::uint8_t byte = records::to_byte(kind);
  const auto& instances = core.components.instances;
  NodeId at = node;
  for (int step = 0; step < kMaxForwarding; ++step) {
    const auto found = instances.find(at);
    if (found == instances.end()) return false;
    // The nearest listening instance settles it; a missing instance or the outermost one ends the
    // walk with false.
    if (found->second->listened_events.has(byte)) return true;
    if (!found->second->parent_view) return false;
    at = *found->second->parent_view;
  }
  return false;
}

}  // namespace qel_core::events
