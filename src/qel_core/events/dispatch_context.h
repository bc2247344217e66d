// Delivering one element event to one node in the engine's context: the
// core's reactive runtime installed, the component work the delivery
// queues run before it returns, and for `onTextLayout` the node's waiting
// text layout in the thread's current text-layout slot while its handler
// runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::core {

inline constexpr std::string_view kTextLayoutSlotInUse = "already borrowed: the current text layout";

// Delivers one event to one node: its element handler in the script. The
// result is the delivery's outcome word, 0 while the script's delivery
// reports none. Without a script host nothing is delivered.
std::uint32_t dispatch_element_event(CoreState& core, ScriptDelivery* host, node_id::NodeId id,
                                     event_kind::EventKind kind, const element_event::EventPayload& payload);

// Installs the core's runtime, runs the queued instance updates, delivers
// the event (an `onTextLayout` with the node's waiting layout in the
// current text-layout slot), drains the queued component work, and puts
// the slot and the runtime back on every path.
std::uint32_t run_in_engine_context(CoreState& core, ScriptDelivery* host, node_id::NodeId id,
                                    event_kind::EventKind kind, const element_event::EventPayload& payload);

// The text layout of the `onTextLayout` delivery in progress on this
// thread; none outside one.
SharedTextLines current_text_layout();

}  // namespace qel_core::core
