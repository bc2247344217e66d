/*
 * Runs the handlers that component instances keep for element events, and moves component events
 * and derived-value updates through their queues. An event's node is mapped to its host instance,
 * whose handler table is then searched by node and event kind. Handlers may change the very tables
 * and queues being walked, so entries are looked up again or held by copy, and queues are swapped
 * out before they are processed.
 */
#include "qel_core/state/component_delivery.h"

#include <utility>
#include <vector>

#include "qel_core/components/flow/script_render.h"
#include "qel_core/components/instances/queued_work.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/state/component_requests.h"

namespace qel_core::state {

bool call_handler(const components::HandlerEntry& entry, const records::EventPayload& payload) {
  if (!entry.handler) return false;
  if (!entry.owner.present()) {
    entry.handler->call(payload);
    return true;
  }
  // An entry whose owner has been disposed is not run, and the caller learns this from the false
  // result.
  if (!reactive::is_live_handle(entry.owner)) return false;
  const reactive::EnterOwnerGuard guard = reactive::enter_owner(entry.owner);
  entry.handler->call(payload);
  // Puts back the owner that was current before, so reactive work done after the handler is not
  // attached to this entry's owner.
  reactive::restore_owner(guard);
  return true;
}

bool run_host_handlers(CoreState& core, records::NodeId host, records::NodeId node, uint8_t kind,
                       const records::EventPayload& payload, void (*after_each)(CoreState&)) {
  components::ComponentState& state = core.components;
  bool ran = false;
  // Instance and list are looked up afresh on each round, because the last handler or after_each
  // may have removed either. For kind 5 in a list of kinds 5, 7, 5, the rounds run indexes 0 and
  // 2, then stop at the end.
  for (size_t index = 0;; ++index) {
    components::ComponentInstance* instance = state.find(host);
    if (!instance) break;
    auto list = instance->handler_table.find(node);
    if (list == instance->handler_table.end()) break;
    while (index < list->second.size() && list->second[index].event_kind != kind) ++index;
    if (index >= list->second.size()) break;
    // The entry may go while its handler runs: it is held here.
    const components::HandlerEntry entry = list->second[index];
    // A handler that did not run counts neither for the result nor for after_each; the walk goes
    // on with the next entry.
    if (!call_handler(entry, payload)) continue;
    ran = true;
    after_each(core);
  }
  return ran;
}

void send_component_events(CoreState& core) {
  if (!core.reactive_runtime) return;
  // Taking the whole list leaves the runtime an empty one, so events raised from here on wait for
  // the next call.
  std::vector<reactive::PendingComponentEvent> events = std::exchange(core.reactive_runtime->component_events, {});
  for (reactive::PendingComponentEvent& pending : events) {
    if (!pending.event) continue;
    ScriptEvent record;
    // Render requests travel in the same list as other component events and are told apart by
    // their dynamic type; anything else is passed on whole as a native event.
    if (auto* request = dynamic_cast<components::RenderRequestBox*>(pending.event.get())) {
      auto key = std::make_shared<const std::string>(std::move(request->key));
      if (request->withdraw) {
        record.record = component_requests::Unrender{request->host, request->prop, std::move(key)};
      } else {
        record.record = component_requests::Render{
            request->host, request->prop, std::move(key),
            std::make_shared<const component_requests::JsonValueBox>(std::move(request->value)), nullptr};
      }
    } else {
      record.record =
          component_requests::Request{component_requests::NativeEvent{pending.instance, std::move(pending.event)}};
    }
    core.script_events.push_back(std::move(record));
  }
}

bool deliver_event(CoreState& core, records::NodeId node, uint8_t kind, const records::EventPayload& payload) {
  components::ComponentState& state = core.components;
  if (state.instances.empty()) return false;
  records::NodeId host = node;
  // A node without an entry in owner_hosts is tried as its own host.
  if (auto it = state.owner_hosts.find(node); it != state.owner_hosts.end()) host = it->second;
  if (!state.find(host)) return false;
  (void)run_host_handlers(core, host, node, kind, payload,
                          [](CoreState& c) { components::drain_queued_work(*c.reactive_runtime); });
  // True means that the host has an instance, even when no handler matched or ran; keeps_handler
  // answers whether there is a handler.
  return true;
}

bool keeps_handler(CoreState& core, records::NodeId node, uint8_t kind) {
  components::ComponentState& state = core.components;
  if (state.instances.empty()) return false;
  records::NodeId host = node;
  if (auto it = state.owner_hosts.find(node); it != state.owner_hosts.end()) host = it->second;
  const components::ComponentInstance* instance = state.find(host);
  if (!instance) return false;
  auto list = instance->handler_table.find(node);
  if (list == instance->handler_table.end()) return false;
  for (const components::HandlerEntry& entry : list->second) {
    if (entry.event_kind == kind && entry.handler) return true;
  }
  return false;
}

const components::HandlerEntry* called_handler(CoreState& core, const HandlerCall& call) {
  components::ComponentInstance* instance = core.components.find(call.host);
  if (!instance || !call.handler) return nullptr;
  auto list = instance->handler_table.find(call.element);
  if (list == instance->handler_table.end()) return nullptr;
  const uint8_t layout = records::to_byte(records::EventKind::Layout);
  for (const components::HandlerEntry& entry : list->second) {
    // Handlers are compared by identity and not by key alone, so a call made for a handler that
    // has since been replaced finds nothing.
    if (entry.event_kind == layout && entry.handler.get() == call.handler.get() && entry.key == call.key) {
      // Points into the instance's own list, so it is valid only until that list changes.
      return &entry;
    }
  }
  return nullptr;
}

void queue_instance_update(CoreState& core, records::NodeId id) {
  auto it = core.instance_updates.instances.find(id);
  if (it == core.instance_updates.instances.end()) return;
  components::InstanceUpdateEntry& entry = it->second;
  // The queued flag keeps an instance in the queue at most once, however often it is reported
  // before the flush.
  if (!entry.keeps_derived_value || entry.queued) return;
  entry.queued = true;
  core.instance_updates.queue.push_back(id);
}

void flush_queued_instances(CoreState& core) {
  if (core.instance_updates.queue.empty()) return;
  std::vector<records::NodeId> ids = std::exchange(core.instance_updates.queue, {});
  for (records::NodeId id : ids) {
    auto it = core.instance_updates.instances.find(id);
    // An instance may have gone since it was queued; its id is then skipped.
    if (it == core.instance_updates.instances.end() || !it->second.queued) continue;
    // Cleared before recompute runs, so an instance that is reported again during its own
    // recompute is queued for the next flush instead of being ignored.
    it->second.queued = false;
    if (it->second.keeps_derived_value && it->second.recompute) it->second.recompute();
  }
  // The storage goes back when nothing was queued meanwhile.
  ids.clear();
  // Only an empty queue may be overwritten; otherwise ids queued by the recomputes above would be
  // lost.
  if (core.instance_updates.queue.empty()) core.instance_updates.queue = std::move(ids);
}

}  // namespace qel_core::state
