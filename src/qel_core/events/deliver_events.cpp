#include "qel_core/events/deliver_events.h"

#include <type_traits>
#include <utility>

#include "qel_core/services/list_range.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::events {

void gather_deliveries(state::CoreState& core) {
  collect_host_work(core, core.delivery_queue);
  std::vector<records::ElementEvent>& outgoing = core.dispatcher.outgoing_events();
  for (records::ElementEvent& event : outgoing) core.delivery_queue.push_back({std::move(event)});
  outgoing.clear();
}

bool deliveries_pending(const state::CoreState& core) {
  return !core.delivery_queue.empty() || !core.script_events.empty() || !core.paused_estimates.empty() ||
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
            // A component list's range report becomes its range event.
            if (r.kind == records::EventKind::ViewableItemsChange &&
                services::report_list_range(core, r.target, r.payload)) {
              return;
            }
            (void)run_in_engine_context(core, host, r.target, r.kind, r.payload);
          } else if constexpr (std::is_same_v<T, state::CallAnswer>) {
            if (host) host->answer_call(std::move(r));
          }
          // A batch of node ids has no reader yet; it is released.
        },
        record.record);
  }
  // The storage goes back; records queued meanwhile keep their order.
  records.clear();
  for (state::ScriptEvent& queued : core.delivery_queue) records.push_back(std::move(queued));
  core.delivery_queue.swap(records);
}

}  // namespace qel_core::events
