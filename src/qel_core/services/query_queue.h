// Queueing of the questions and presses a core call's service requests
// carry: each waits in its `CoreState` queue for the frame update's query
// phases. Engine thread only.
#pragma once

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/state/query_records.h"

namespace qel_core::services {

void queue_query(state::CoreState& core, state::QueryRequest request);

}  // namespace qel_core::services
