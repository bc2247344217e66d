#include "qel_engine/engine/script_fetches.h"

#include <string>
#include <utility>
#include <variant>

#include "qel_core/services/fetches.h"
#include "qel_js/host/host.h"
#include "qel_js/web/fetch.h"
#include "qel_util/log.h"

namespace qel_engine::engine {

namespace fetch = qel_js::web::fetch;
using qel_core::services::kScriptQueue;

void deliver_fetch_events(EngineState& state, std::uint32_t id, qel_core::net::Delivery delivery) {
  if (!state.host || state.host->shared->has_fatal()) return;
  const auto* event = std::get_if<qel_core::messages::FetchEvent>(&delivery);
  const bool chunk = event != nullptr && std::holds_alternative<qel_core::messages::Chunk>(*event);
  fetch::deliver_in_entry(*state.host, id, std::move(delivery));
  // A chunk that fills the body's stream queues its pause: it goes out now,
  // with what was queued before it, rather than at the end of the turn. The
  // rest of the burst would hand on every chunk the fetch reads meanwhile,
  // and each one handed on frees the fetch to read another, so an unread
  // body would grow by whatever the burst had time for.
  if (chunk) (void)send_script_fetches(state);
}

bool send_script_fetches(EngineState& state) {
  if (!state.host || state.host->shared->has_fatal()) return false;
  fetch::HostRequestList requests = fetch::turn_requests(*state.host);
  if (requests.empty()) return false;
  qel_core::net::RequestLink* link = state.core_state ? state.core_state->request_host.get() : nullptr;
  bool answered = false;
  for (auto& [id, request] : requests) {
    if (auto* start = std::get_if<fetch::Start>(&request)) {
      if (link == nullptr) {
        deliver_fetch_events(state, id,
                             qel_core::messages::FetchEvent{qel_core::messages::Failed{
                                 std::string(qel_core::services::kNoRequestHost)}});
        answered = true;
      } else if (auto refusal = link->submit_request(kScriptQueue, id, std::move(start->request))) {
        deliver_fetch_events(state, id, std::move(*refusal));
        answered = true;
      }
    } else if (link == nullptr) {
      continue;
    } else if (auto* chunk = std::get_if<fetch::BodyChunk>(&request)) {
      link->write_body(kScriptQueue, id, std::move(chunk->bytes));
    } else if (std::holds_alternative<fetch::BodyEnd>(request)) {
      link->end_body(kScriptQueue, id);
    } else if (auto* flow = std::get_if<fetch::FlowControl>(&request)) {
      if (flow->paused) {
        QEL_DEBUG(kFetchLogTarget, kFetchPaused, id);
      } else {
        QEL_DEBUG(kFetchLogTarget, kFetchResumed, id);
      }
      link->set_paused(kScriptQueue, id, flow->paused);
    } else {
      link->cancel_request(kScriptQueue, id);
    }
  }
  return answered;
}

}  // namespace qel_engine::engine
