// The script's network fetches on the engine side: the host requests its
// `fetch` queues go to the request host (queue 1) at the end of each turn
// and after each body chunk handed to the script (so that the pause a full
// stream asks for acts at once), and each answer part the core hands back
// for queue 1 goes to the script's fetch glue in a script entry of its own.
//
// A Start the request host refuses (the network grant) is answered with
// the refusal at once; a host without a request host fails every Start.
// Engine thread only; never inside a script entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/net/request_link.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

inline constexpr std::string_view kFetchLogTarget = "qel_engine::engine::script_fetches";
// Debug lines of the body flow: a slow reader's pause and resume.
inline constexpr std::string_view kFetchPaused = "script fetch {}: body delivery paused";
inline constexpr std::string_view kFetchResumed = "script fetch {}: body delivery resumed";

// Hands one answer part (or a redirect's refusal) of script fetch `id` to
// the script; nothing without a live script.
void deliver_fetch_events(EngineState& state, std::uint32_t id, qel_core::net::Delivery delivery);

// Flushes the script's dropped bodies and sends every queued host request.
// True when answering a refusal queued more requests, which the next turn
// sends.
bool send_script_fetches(EngineState& state);

}  // namespace qel_engine::engine
