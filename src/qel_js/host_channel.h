// Replies to the script's host calls and their time-outs.
//
// A host call (`host.call` of `qel/host`) waits in the context state's table
// of pending calls until the embedding application answers or its time-out
// passes. `deliver_reply` settles one call; the sweep turns every call whose
// deadline has passed into an "ETIMEDOUT" rejection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_js/binding_error.h"
#include "qel_js/handles.h"
#include "qel_js/deadline.h"
#include "qel_util/json.h"

namespace qel_js::host_channel {

inline constexpr const char* kTimedOut = "qel/host: {} timed out after {} ms";
inline constexpr const char* kTimedOutCode = "ETIMEDOUT";

struct PendingHostCall {
  std::string name;
  // None: the call has no time-out.
  std::optional<deadline::Instant> deadline;
  handles::HeldValue promise;
  handles::HeldValue resolve;
  handles::HeldValue reject;
  double timeout_ms = 0;
};

using PendingCalls = std::unordered_map<uint64_t, PendingHostCall>;
// An answer: a JSON value or an error.
using Reply = std::variant<qel_util::JsonValue, binding_error::BindingError>;

// Files a pending call with a new promise capability and returns the
// promise (a new reference), or the exception marker. The deadline is
// `now` plus the time-out; a time-out that is not a positive finite number
// of milliseconds gives no deadline. (What `host.call` of `qel/host` does
// before it sends the call to the embedding application.)
JSValue add_pending_call(JSContext* ctx, uint64_t id, std::string name, double timeout_ms, deadline::Instant now);

// Settles the pending call `id` with `reply`; an unknown id drops the reply.
void deliver_reply(JSContext* ctx, uint64_t id, Reply reply);

// The time-out error of a call.
binding_error::BindingError timeout_error(const PendingHostCall& call);

// Steps over `calls` from `it`: the next call whose deadline is at or before
// `now`, with its time-out error.
std::optional<std::pair<uint64_t, binding_error::BindingError>> next_expired_call(PendingCalls::const_iterator& it,
                                                                                  PendingCalls::const_iterator end,
                                                                                  deadline::Instant now);

// The earliest deadline among the context's waiting calls, or none.
std::optional<deadline::Instant> earliest_call_deadline(JSContext* ctx);

// Rejects every expired call of the context (the engine's per-turn sweep,
// run under the runtime lock).
void sweep_expired_calls(JSContext* ctx, deadline::Instant now);

// The script value of a JSON value (undefined when it cannot be made).
JSValue json_to_js(JSContext* ctx, const qel_util::JsonValue& value);

}  // namespace qel_js::host_channel
