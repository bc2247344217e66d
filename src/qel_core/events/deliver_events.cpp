#include "qel_core/events/deliver_events.h"

#include <type_traits>
#include <utility>

#include "qel_core/components/instances/queued_work.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/events/element_dispatch.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/events/key_routing.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/component_delivery.h"

namespace qel_core::events {

namespace {

bool is_key_kind(records::EventKind kind) {
  return kind == records::EventKind::KeyDown || kind == records::EventKind::KeyUp;
}

// A queued handler call runs only while its instance still keeps that very
// handler; it runs inside the owner it was recorded under (a disposed owner
// skips it), then the core tasks it queued run.
void run_handler_call(state::CoreState& core, state::HandlerCall& call) {
  reactive::RuntimeScope scope(*core.reactive_runtime);
  if (const components::HandlerEntry* found = state::called_handler(core, call)) {
    // The entry may go while its handler runs: the handler and owner are
    // held here.
    const components::EventHandlerRef handler = found->handler;
    const reactive::OptionalHandle owner = found->owner;
    if (!owner.present()) {
      handler->call(call.payload);
      services::run_queued_core_tasks(core);
    } else if (reactive::is_live_handle(owner)) {
      const reactive::EnterOwnerGuard guard = reactive::enter_owner(owner);
      handler->call(call.payload);
      reactive::restore_owner(guard);
      services::run_queued_core_tasks(core);
    }
    components::drain_queued_work(*core.reactive_runtime);
  }
  call.handler.reset();
}

// A slot's listener hears of its new content or of its removal, with the
// core's runtime installed; the work it queues runs after it.
void notify_slot_listener(state::CoreState& core, const std::optional<state::SlotListener>& listener,
                          state::SlotNotice notice) {
  if (!listener || !listener->pointer || !*listener->pointer) return;
  notice.word = listener->word;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  (*listener->pointer)(notice);
  components::drain_queued_work(*core.reactive_runtime);
}

}  // namespace

void gather_deliveries(state::CoreState& core) {
  state::send_component_events(core);
  collect_host_work(core, core.delivery_queue);
  std::vector<records::ElementEvent>& outgoing = core.dispatcher.outgoing_events();
  for (records::ElementEvent& event : outgoing) core.delivery_queue.push_back({std::move(event)});
  outgoing.clear();
}

bool deliveries_pending(const state::CoreState& core) {
  return !core.delivery_queue.empty() || !core.script_events.empty() || !core.paused_estimates.empty() ||
         (core.reactive_runtime && !core.reactive_runtime->component_events.empty()) ||
         !core.dispatcher.outgoing_events().empty();
}

void deliver_events(state::CoreState& core, state::ScriptDelivery* host) {
  gather_deliveries(core);
  if (core.delivery_queue.empty()) return;
  std::vector<state::ScriptEvent> records = std::exchange(core.delivery_queue, {});
  for (state::ScriptEvent& record : records) {
    std::visit(
        [&](auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, records::ElementEvent>) {
            if (is_key_kind(r.kind)) {
              route_key_event(host, core, r.target, r.kind, r.payload);
              return;
            }
            // The core's native consumers come first (a component list's
            // range report becomes its range event there).
            if (dispatch_element_event(host, core, r)) return;
            (void)run_in_engine_context(core, host, r.target, r.kind, r.payload,
                                        r.kind == records::EventKind::TextLayout);
          } else if constexpr (std::is_same_v<T, state::HandlerCall>) {
            run_handler_call(core, r);
          } else if constexpr (std::is_same_v<T, component_requests::Request>) {
            if (host) host->handle_component_request(std::move(r));
          } else if constexpr (std::is_same_v<T, state::CallAnswer>) {
            if (host) host->answer_call(std::move(r));
          } else if constexpr (std::is_same_v<T, state::SlotContentChanged>) {
            notify_slot_listener(core, r.listener, {false, r.context, r.content, r.extra, r.scope});
          } else if constexpr (std::is_same_v<T, state::SlotRemoved>) {
            notify_slot_listener(core, r.listener, {true, r.context, {}, {}, r.scope});
          } else {
            static_assert(std::is_same_v<T, std::vector<records::NodeId>>);
            if (host) host->deliver_node_batch(std::move(r));
          }
        },
        record.record);
  }
  // The storage goes back; records queued meanwhile keep their order.
  records.clear();
  for (state::ScriptEvent& queued : core.delivery_queue) records.push_back(std::move(queued));
  core.delivery_queue.swap(records);
}

}  // namespace qel_core::events
