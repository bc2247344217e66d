// The run queue's calls and posts to the embedding application (task
// records of kinds 13, 14 and 15).
//
// A call or post whose function name passes the name rule and
// `capabilities.host` joins the host outbox, which the engine turn sends
// on; a call also waits under the next call id until the application's
// answer (or the engine's refusal) fills its slot. A refused name is
// logged once; a refused call answers the refusal as its error, a refused
// post is dropped. Engine thread only.
#pragma once

#include <string>
#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::services {


// Kind 13 (`reply` set) or 14 (no reply).
void request_host_call(state::CoreState& core, executor::HostCallTask task, bool call);
// Kind 15: forgets every waiting call whose asker no longer holds its slot.
void prune_host_calls(state::CoreState& core);

}  // namespace qel_core::services
