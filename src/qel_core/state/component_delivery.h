// The component runtime's deliveries on the whole core state.
//
// `deliver_event` hands an element event to the handlers that the owning
// component instance recorded for the element, in their order; a handler
// whose owner was disposed is skipped, the component work a handler queued
// runs before the next handler, and the delivery ends when the component
// table becomes empty. Component instances that keep a value derived from
// their props are queued once for an update, and the queue runs before the
// next event delivery. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/state/core_state.h"

namespace qel_core::state {

// Delivers the event to the handlers of the component instance that owns
// `node` (the host whose view made it, or the host itself); false when no
// component instance owns it.
bool deliver_event(CoreState& core, records::NodeId node, uint8_t kind, const records::EventPayload& payload);

// Runs one handler entry: under its owner when it has one (a disposed
// owner skips it), else as it is. Answers whether it ran.
bool call_handler(const components::HandlerEntry& entry, const records::EventPayload& payload);

// Hands the events components emitted since the last call to the script,
// in the order they were emitted: each becomes a native event request of
// its instance's host element among the core's records for the script.
void send_component_events(CoreState& core);

// Calls the handlers that instance `host` registered on `node` for `kind`,
// in their order, each followed by `after_each`. The list is looked up
// again after every call: a handler may change it, or take the instance
// away, which ends the delivery. Answers whether a handler ran.
bool run_host_handlers(CoreState& core, records::NodeId host, records::NodeId node, uint8_t kind,
                       const records::EventPayload& payload, void (*after_each)(CoreState&));

// Whether the component instance that owns `node` keeps a handler of
// `kind` for it.
bool keeps_handler(CoreState& core, records::NodeId node, uint8_t kind);

// The layout handler entry that a queued call names: in the table that
// the host's instance keeps for the call's element, the entry of the
// layout kind whose handler is the call's very handler and whose key is
// the call's (none for none). Null when the host has no instance or the
// handler was removed since the call was queued.
const components::HandlerEntry* called_handler(CoreState& core, const HandlerCall& call);

// Queues the instance of `id` once, when it exists and keeps a derived
// value.
void queue_instance_update(CoreState& core, records::NodeId id);

// Runs the queue: each instance still marked queued is unmarked and, when it
// keeps a derived value, recomputed. Instances queued while it runs wait
// for the next call.
void flush_queued_instances(CoreState& core);

}  // namespace qel_core::state
