// Delivering one element event to one node in the engine's context: the
// core's reactive runtime installed, the component work the delivery
// queues run before it returns, and for `onTextLayout` the node's waiting
// text layout in the thread's current text-layout slot while its handler
// runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::events {

inline constexpr std::string_view kTextLayoutSlotInUse = "already borrowed: the current text layout";

// Delivers one event to one node: its element handler in the script. The
// result is the delivery's outcome word, 0 while the script's delivery
// reports none. Without a script host nothing is delivered.
std::uint32_t deliver_to_script(state::CoreState& core, state::ScriptDelivery* host, records::NodeId id,
                                records::EventKind kind, const records::EventPayload& payload);

// Installs the core's runtime, runs the queued instance updates, delivers
// the event (an `onTextLayout` with the node's waiting layout in the
// current text-layout slot) to the node's component handlers, unless
// `component_handlers` is false, and to the script, drains the queued
// component work, and puts the slot and the runtime back on every path.
std::uint32_t run_in_engine_context(state::CoreState& core, state::ScriptDelivery* host, records::NodeId id,
                                    records::EventKind kind, const records::EventPayload& payload,
                                    bool component_handlers = true);

// The text layout of the `onTextLayout` delivery in progress on this
// thread (its lines, params, laid-out text and attachment ids); none
// outside one.
state::SharedTextLayoutEntry current_text_layout();

}  // namespace qel_core::events
