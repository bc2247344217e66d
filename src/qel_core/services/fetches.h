// The core's URL requests through the engine's request host
// (`CoreState::request_host`).
//
// The request runner hands each download a core service asks for (task
// record kind 7, `Fetch`) to the host on the core's queue, following
// redirects; a task of the core waits for the request's outcome in the
// core's request table and answers the service's reply slot with it. The
// message handling passes every answer part (kind 63) and asset load
// result (kind 64) to the host, and delivers what the host gives back: on
// the core's queue to the request table, on the script's to the script.
// Without a request host, parts go to the request table as they came and
// downloads fail at once. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/state/core_state.h"

namespace qel_core::core::fetches {

inline constexpr std::string_view kNoRequestHost = "no request host serves the core's requests";
inline constexpr std::string_view kBodyTooLong = "the response is longer than {} bytes";

// The script's fetch queue of the request host.
inline constexpr std::uint32_t kScriptQueue = 1;

// Takes a record of kind 7; false for other kinds.
bool run_record(CoreState& core, element::task::TaskRecord& record);

// Kind 63: one answer part.
void complete(ScriptDelivery* host, CoreState& core, engine_event::AssetResponse& answer);

// Kind 64: an asset read on the blocking pool.
void start(CoreState& core, engine_event::AssetRequest& request);

}  // namespace qel_core::core::fetches
