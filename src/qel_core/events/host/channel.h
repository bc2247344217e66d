// The host channel's messages on the engine thread: events of the embedding
// application for the script, the answers to the script's and to the
// core's own host calls, and the host id streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::events::host {

inline constexpr std::string_view kLogTarget = "qel_core::events::host";

inline constexpr std::string_view kListenerTarget = "js";
// The most events the backlog keeps for native listeners that come later.
inline constexpr std::size_t kHostBacklogLimit = 256;
inline constexpr std::string_view kReplyWithoutId = "qel/host: dropped a reply without a call's id: {}";
inline constexpr std::string_view kCallFailed = "qel/host: the call failed";
inline constexpr std::string_view kBacklogOverflow =
    "qel/host: no native listener heard the event \"{}\"; the oldest kept event (\"{}\") was dropped";
inline constexpr std::string_view kHostListenerFailed = "a listener of the host's \"{}\" failed: {}";

// An embedding application's event: handed to the core's listeners of its
// name (`deliver_event`), and with a script delivered to its listeners of
// that name (or kept for a listener that comes later).
void host_event(state::CoreState& core, state::ScriptDelivery* script, std::string name, qel_util::JsonValue value);

// One message of the embedding application as an `onHost` event on the
// application node carries it. A reply ({"type": "reply", "id", "ok",
// "value" or "error"}) settles the core's call of that id and is consumed;
// a reply without a valid id is dropped with a debug record (consumed). An
// event ({"type": "event", "event": name, "payload"}) goes to the core's
// listeners (`deliver_event`) and is not consumed, so the script's onHost
// handler hears it too. Anything else is not consumed.
bool take_message(state::CoreState& core, const qel_util::JsonValue& message);

// The call id of a reply: an unsigned integer as it is (0 included), or a
// signed or floating number whose value is a whole number from 1 to 2^53 - 1.
std::optional<std::uint64_t> reply_call_id(const qel_util::JsonValue& id);

// Settles the call `call` of the core's host call table with the outcome
// (a JSON value or an error text); an outcome whose caller gave up, or for
// a call the table does not hold, is dropped with a debug record.
void deliver_reply(state::CoreState& core, std::uint64_t call, messages::HostResult outcome);

// One host event for the core: with a native listener of its name, the
// backlog's earlier events of that name are delivered first, then this
// one; without one it joins the backlog (at most 256, the oldest pushed
// out with a debug record).
void deliver_event(state::CoreState& core, std::string name, qel_util::JsonValue payload);

// Adds a core listener of the host messages named `name`.
void add_host_listener(state::CoreState& core, std::string name, std::shared_ptr<state::HostMessageListener> listener);
// Calls every native listener of `name` (byte for byte, in registration
// order, on a snapshot) with the payload; a failing one is logged at error
// level under "js" and the next one runs. After each call the run queue is
// carried out.
void call_host_listeners(state::CoreState& core, std::string_view name, const qel_util::JsonValue& payload);
// Hands the backlog's events named `name`, oldest first, to the listeners
// of that name, for as long as one still listens (a listener may remove
// itself or others). True when any was handed over.
bool deliver_host_backlog(state::CoreState& core, std::string_view name);

// The answer to one of the script's host calls: with a script it settles
// the call (an error text rejects it); without one it is released.
void script_call_answer(state::ScriptDelivery* script, std::uint64_t call, messages::HostResult result);

// Files the answer that a host call the core made waits for under `call`
// (a second one for the same call replaces the first).
void expect_native_answer(state::CoreState& core, std::uint64_t call, state::NativeAnswer answer);
// Settles the core's call `call` once; an answer nobody waits for is logged
// at Debug (target "js") and dropped.
void native_call_answer(state::CoreState& core, std::uint64_t call, messages::HostResult result);
// Settles the core's call `call` with a refusal of this runner (no host
// here): a run-queue call's asker gets the error itself, a native answer its
// text.
void native_call_refused(state::CoreState& core, std::uint64_t call, executor::HostError error);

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
