// The engine message handling: each message that reaches the engine thread
// and that the engine loop does not handle itself is applied to the core
// here. It records what the next op batch, watch step and frame update
// must do, and enters the script only to deliver what it must see now;
// nothing is sent to the UI thread from here.
#pragma once

#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::events {

inline constexpr std::string_view kPerfTarget = "qel::perf";
inline constexpr std::string_view kDriverMovesTheClock =
    "internal error: entered unreachable code: the driver moves the clock";
// The root's extra class while the platform's theme tokens are installed.
inline constexpr std::string_view kThemeForegroundClass = "text-foreground";

// Handles one message; false only for Stop. `host` is absent while no
// script runtime exists: nothing is delivered to the script then.
bool handle_event(state::ScriptDelivery* host, state::CoreState& core, messages::EngineEvent event);

// Moves the queued script events into `out` (an id batch first) and the
// executor's newly deferred closures to its run list.
void collect_host_work(state::CoreState& core, std::vector<state::ScriptEvent>& out);

// Delivers the touch move waiting for the script, if any, as a touch event
// of its target; without a script it is released.
void flush_pending_touch(state::ScriptDelivery* host, state::CoreState& core);

// Delivers the coalesced pointer moves, in first-arrival order.
void flush_coalesced_moves(state::ScriptDelivery* host, state::CoreState& core);

// The five counters of a counters query: live elements (the root
// counted), layout nodes, element events handled, view-update batches
// handed out, frame updates run.
messages::CoreCounters core_counters(const state::CoreState& core);

}  // namespace qel_core::events
