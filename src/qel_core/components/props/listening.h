// Component event listening and delivery.
//
// An element reports an event kind only while somebody listens for it on
// the element: the script through its handlers, or the component instances
// that show the element (their own listen set) or host it (their subtree
// listen sets, up the parent links). `listen_command` computes the listen
// command from both parties; the application's side is the slot record's
// application set of a slot target and the host instance's listened events.
//
// `deliver_event` hands an element event to the handlers that the owning
// component instance recorded for the element, in their order; a handler
// whose owner was disposed is skipped, the component work a handler queued
// runs before the next handler, and the delivery ends when the component
// table becomes empty. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/records/element_event.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline props {

// The listen command for the element `node` and `kind`. `taken` is the
// instance of `node` while it is out of the component table (its update
// runs), else null. A table without any instance is a broken invariant.
op_record::SetEventListening listen_command(ComponentState& state, NodeId node, uint8_t kind,
                                            const ComponentInstance* taken = nullptr);

// Stores `on` in the component set of the element's slot record and
// answers the element's application bit; false without a slot record.
bool set_component_listen_bit(ComponentState& state, NodeId node, uint8_t kind, bool on);

// Delivers the event to the handlers of the component instance that owns
// `node` (the host whose view made it, or the host itself); false when no
// component instance owns it.
bool deliver_event(CoreState& core, NodeId node, uint8_t kind, const element_event::EventPayload& payload);

}  // namespace qel_core::core::components::props
