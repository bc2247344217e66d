// The platform event router: the platform's answers and application
// events reach the requests that wait for them.
#pragma once

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

// Routes one element event to what waits for it; true when it consumed it.
bool route_platform_event(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::events
