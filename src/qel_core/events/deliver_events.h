// Delivering the core's queued records once per fixed point of the turn.
//
// The core queues what handlers and the script must see (element events of
// its own, such as `onLayout` and the errors of views, and the answers of
// the script calls it ran) instead of delivering them where they arise.
// `deliver_events` gathers the queued records and the dispatcher's
// outgoing events into the delivery list and delivers every record that
// was in it when the call began, in order: an element event goes through
// the core first (the component handlers of its node, then the script's
// handler); a call's answer goes to the script in a script entry of its
// own. Records queued meanwhile wait for the next call. Engine thread only.
#pragma once

#include "qel_core/state/core_state.h"

namespace qel_core::core::inline events {

// Moves the queued script records and the dispatcher's outgoing events, in
// that order, to the end of the delivery list.
void gather_deliveries(CoreState& core);

// Gathers, then delivers the delivery list. `host` is absent while no
// script runtime exists: element events still reach the core's own
// handling, answers are released.
void deliver_events(CoreState& core, ScriptDelivery* host);

// Whether anything waits for delivery.
bool deliveries_pending(const CoreState& core);

}  // namespace qel_core::core::events
