#include "qel_core/services/host_calls.h"

#include <utility>

#include <fmt/format.h>

#include "qel_core/access/host_names.h"
#include "qel_core/executor/requests.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/shared_records.h"

namespace qel_core::services {

// The refusal's text is made from its kind where the script reads it.
static_assert(state::kMaxPendingHostCalls == executor::kMaxWaitingHostCalls);

void request_host_call(state::CoreState& core, executor::HostCallTask task, bool call) {
  const access::HostNameCheck check = access::check_function_name(core.dispatcher.grants(), task.name);
  if (check != access::HostNameCheck::Ok) {
    state::warn_once(core, access::host_name_refusal(check, task.name));
    using Kind = executor::HostError::Kind;
    const Kind kind = check == access::HostNameCheck::NotGranted ? Kind::NotGranted : Kind::InvalidName;
    if (call) {
      executor::complete_reply<executor::HostCallReply>(std::move(task.reply),
                                                        executor::HostError{kind, std::move(task.name), {}});
    }
    return;
  }
  state::HostState& host = core.host_state;
  if (!call) {
    host.outbox.push_back({std::nullopt, std::move(task.name), std::move(task.arguments)});
    return;
  }
  if (host.call_slots.size() >= state::kMaxPendingHostCalls) {
    executor::complete_reply<executor::HostCallReply>(
        std::move(task.reply), executor::HostError{executor::HostError::Kind::TooManyPending, std::move(task.name), {}});
    return;
  }
  const std::uint64_t id = ++host.call_ids;
  host.call_slots.insert_or_assign(id, std::move(task.reply));
  host.outbox.push_back({id, std::move(task.name), std::move(task.arguments)});
}

void prune_host_calls(state::CoreState& core) { state::sweep_shared_records(core.host_state.call_slots); }

}  // namespace qel_core::services
