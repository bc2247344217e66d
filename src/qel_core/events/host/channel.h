// The host channel's messages on the engine thread: events of the embedding
// application for the script, the answers to the script's and to the
// core's own host calls, and the host id streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::core::host {

inline constexpr std::string_view kLogTarget = "qel_core::core::host";

// An embedding application's event: with a script, delivered to its
// listeners of that name (or kept for a listener that comes later);
// without one it is released.
void host_event(ScriptDelivery* script, std::string name, qel_util::JsonValue value);

// The answer to one of the script's host calls: with a script it settles
// the call (an error text rejects it); without one it is released.
void script_call_answer(ScriptDelivery* script, std::uint64_t call, engine_event::HostResult result);

// Files the answer that a host call the core made waits for under `call`
// (a second one for the same call replaces the first).
void expect_native_answer(CoreState& core, std::uint64_t call, NativeAnswer answer);
// Settles the core's call `call` once; an answer nobody waits for is logged
// at Debug (target "js") and dropped.
void native_call_answer(CoreState& core, std::uint64_t call, engine_event::HostResult result);

// Opens the id stream `id` (an open one is kept) and returns its state.
IdStreamRef register_id(CoreState& core, std::uint32_t id);
// Ends the stream `id`: it leaves the table, is marked ended and its
// waiter is woken. An id that is not open changes nothing.
void forget_id(CoreState& core, std::uint32_t id);
// One message of an id stream: `done` ends the stream (its text is
// released); otherwise the text part goes to the open stream of that id
// and wakes its waiter, and the text of an id that is not open is
// released.
void id_message(CoreState& core, engine_event::ServiceText message);

}  // namespace qel_core::core::host
