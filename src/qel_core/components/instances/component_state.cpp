/*
 * Holds the instances, work queues and node id counter of the component runtime and passes its
 * tree commands on to the dispatcher. Commands go out either directly or by way of the host
 * elements, which may consume or replace them; on both ways the `on_send` hook sees the command
 * first. Instances are looked up by host id, and the queueing methods keep repeated requests from
 * adding an entry twice.
 */
#include "qel_core/components/instances/component_state.h"

#include "qel_core/tree/child_index.h"
#include "qel_core/components/instances/host_elements.h"

#include <utility>

#include "qel_util/panic.h"

namespace qel_core::components::inline instances {

ComponentState::ComponentState(commands::Dispatcher& dispatcher)
    : view_ops(ViewOpQueueRef::make()), dispatcher_(&dispatcher) {}

ComponentState::~ComponentState() = default;

NodeId ComponentState::take_node_id() {
  NodeId id = next_node_id_;
  // The step of 2 keeps every id handed out here at the same parity as the first one.
  next_node_id_ += 2;
  return id;
}

commands::OpResult ComponentState::send(messages::OpRecord command) {
  if (on_send) on_send(command);
  // A parent whose children change forgets their cached positions.
  if (child_index_cache) {
    std::optional<NodeId> parent;
    if (const auto* insert = command.get_if<messages::InsertChild>()) parent = insert->parent;
    if (const auto* remove = command.get_if<messages::RemoveChild>()) parent = remove->parent;
    // This must come before the command is moved into `apply_op` below. A parent the dispatcher
    // has no key for is skipped.
    if (parent) {
      if (std::optional<uint32_t> key = dispatcher_->key_of(*parent))
        tree::forget_child_index(*child_index_cache, *key);
    }
  }
  return dispatcher_->apply_op(std::move(command));
}

std::optional<messages::OpRecord> ComponentState::host_op(messages::OpRecord command) {
  if (on_send) on_send(command);
  commands::HostOpOutcome outcome = apply_host_op(*this, command);
  // Nullopt tells the caller that nothing is left to apply; otherwise it gets the replacement
  // command if there is one, or else its own.
  if (outcome.kind != commands::HostOpOutcome::Kind::Apply) return std::nullopt;
  if (outcome.command) return std::move(outcome.command);
  return command;
}

void ComponentState::send_through_host(messages::OpRecord command) {
  // A handed-back command was seen once already.
  if (std::optional<messages::OpRecord> back = host_op(std::move(command)))
    (void)dispatcher_->apply_op(std::move(*back));
}

ComponentInstance* ComponentState::find(NodeId host) {
  auto it = instances.find(host);
  return it == instances.end() ? nullptr : it->second.get();
}

ComponentInstance& ComponentState::require(NodeId host) {
  ComponentInstance* instance = find(host);
  if (!instance) qel_util::invariant_stop(kNoEntryMessage);
  return *instance;
}

ComponentInstance& ComponentState::put(NodeId host, std::unique_ptr<ComponentInstance> instance) {
  std::unique_ptr<ComponentInstance>& slot = instances[host];
  // An instance already stored for the host is destroyed here. The new one must not be null, as
  // its style key is read next.
  slot = std::move(instance);
  // A mounted record keeps the canonical copy of its style input.
  slot->style_key = style_cache::intern_key(style_cache, std::move(slot->style_key));
  return *slot;
}

void ComponentState::queue_instance(NodeId host) {
  ComponentInstance* instance = find(host);
  // While the flag is set, further requests do nothing, so a host is listed once; an unknown host
  // is ignored.
  if (!instance || instance->queued) return;
  instance->queued = true;
  queued_instances.push_back(host);
}

void ComponentState::mark_node_pending(NodeId node) {
  // The set rejects repeats while the vector keeps the order in which nodes were first marked, so
  // the two must be emptied together.
  if (pending_set.insert(node).second) pending_nodes.push_back(node);
}

}  // namespace qel_core::components::instances
