// The host channel's messages on the engine thread: events of the embedding
// application for the script, the answers to the script's and to the
// core's own host calls, and the host id streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::events::host {

inline constexpr std::string_view kLogTarget = "qel_core::events::host";

// An embedding application's event: queued for the core's own listeners
// when one listens to its name (the commit's host message step delivers
// it), and with a script delivered to its listeners of that name (or kept
// for a listener that comes later).
void host_event(state::CoreState& core, state::ScriptDelivery* script, std::string name, qel_util::JsonValue value);

// Adds a core listener of the host messages named `name`.
void add_host_listener(state::CoreState& core, std::string name, std::shared_ptr<state::HostMessageListener> listener);
// Delivers every queued message named `name`, oldest first, to the core's
// listeners of that name, for as long as one still listens (a listener may
// remove itself or others). True when any was delivered.
bool deliver_host_messages(state::CoreState& core, std::string_view name);

// The answer to one of the script's host calls: with a script it settles
// the call (an error text rejects it); without one it is released.
void script_call_answer(state::ScriptDelivery* script, std::uint64_t call, messages::HostResult result);

// Files the answer that a host call the core made waits for under `call`
// (a second one for the same call replaces the first).
void expect_native_answer(state::CoreState& core, std::uint64_t call, state::NativeAnswer answer);
// Settles the core's call `call` once; an answer nobody waits for is logged
// at Debug (target "js") and dropped.
void native_call_answer(state::CoreState& core, std::uint64_t call, messages::HostResult result);

// Opens the id stream `id` (an open one is kept) and returns its state.
state::IdStreamRef register_id(state::CoreState& core, std::uint32_t id);
// Ends the stream `id`: it leaves the table, is marked ended and its
// waiter is woken. An id that is not open changes nothing.
void forget_id(state::CoreState& core, std::uint32_t id);
// One message of an id stream: `done` ends the stream (its text is
// released); otherwise the text part goes to the open stream of that id
// and wakes its waiter, and the text of an id that is not open is
// released.
void id_message(state::CoreState& core, messages::ServiceText message);

}  // namespace qel_core::events::host
