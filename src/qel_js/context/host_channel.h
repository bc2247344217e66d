// The script's side of the channel to an embedding application: the
// `host` value of `qel/host`, the calls that wait for answers, their
// time-outs, and the host events.
//
// `host.call` checks its name, the grant, the time-out and the payload,
// sends the call through the engine's Channel and files it in the context
// state's table of pending calls until the embedding application answers
// or its time-out passes. `deliver_reply` settles one call; the sweep turns
// every call whose deadline has passed into an "ETIMEDOUT" rejection.
// `host.on` listeners hear the host events that the engine delivers; events
// that nobody listens to yet are kept (at most 256) for the first listener
// of their name. Every failure that `call` meets rejects its promise;
// `post` and `on` throw.
#pragma once

#include <deque>
#include <memory>
#include <string_view>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/executor/requests.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/deadline.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/value_host.h"
#include "qel_util/json.h"

namespace qel_js::inline context::host_channel {

inline constexpr const char* kTimedOut = "qel/host: {} timed out after {} ms";
inline constexpr const char* kTimedOutCode = "ETIMEDOUT";
inline constexpr std::string_view kLogTarget = "qel_js::host_channel";
inline constexpr const char* kNameNotString = "{}: the name is a string";
inline constexpr const char* kNameEmpty = "{}: a message name is not empty";
inline constexpr const char* kNameTooLong = "{}: a message name has at most {} bytes (this one has {})";
inline constexpr const char* kInvalidFunctionName =
    "qel/host: invalid function name {} (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)";
inline constexpr const char* kNotGranted = "qel/host: `{}` is not granted: add it to capabilities.host in qel.json";
inline constexpr const char* kAccessDeniedCode = "ERR_ACCESS_DENIED";
inline constexpr const char* kInvalidTimeout = "qel/host: invalid timeout {}";
inline constexpr const char* kTooManyCalls = "host.call(\"{}\"): {} calls already wait for the embedding app's answers";
inline constexpr const char* kQuotaCode = "ERR_QEL_QUOTA_EXCEEDED";
inline constexpr const char* kNoHost = "qel/host: this platform has no host";
inline constexpr const char* kNoHostCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";
inline constexpr const char* kHostErrorCode = "ERR_QEL_HOST_ERROR";
inline constexpr const char* kListenerNotFunction = "host.on: the listener is not a function";
inline constexpr const char* kElementPathName = "host.on: an event name";
inline constexpr const char* kElementPathFunction = "host.on: a function";
// The root element's handler of host events (element event kind 62).
inline constexpr const char* kHostHandlerName = "onHost";
inline constexpr const char* kUnheardDropped =
    "qel/host: the app did not listen to the embedding app's events; the oldest kept (\"{}\") was dropped";
inline constexpr size_t kMaxNameBytes = 256;
inline constexpr size_t kMaxPendingCalls = 1024;
inline constexpr size_t kMaxUnheardEvents = 256;
inline constexpr double kDefaultTimeoutMs = 30'000;

// The engine's channel to the embedding application, as the script uses
// it. Engine thread only.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool is_available() = 0;
  // The launch parameters.
  virtual std::optional<qel_util::JsonValue> params() = 0;
  // Sends a call whose answer comes back under `id`; an error text when the
  // channel refused it.
  virtual std::optional<std::string> call(uint64_t id, std::string name, qel_util::JsonValue payload) = 0;
  virtual void post(std::string name, qel_util::JsonValue payload) = 0;
  // Whether the application's capabilities grant the host function `name`.
  virtual bool grants(std::string_view name) = 0;
};

struct HostListener {
  std::string name;
  handles::HeldValue listener;
  uint32_t id = 0;
};

struct HostEvent {
  std::string name;
  qel_util::JsonValue payload;
};

// The channel part of the context state. `element_listeners` hear the host
// events that the platform reports on the root element (kind 62); their ids
// come from the context's root-handler counter.
struct ChannelState {
  uint64_t call_counter = 0;
  uint32_t listener_counter = 0;
  std::vector<HostListener> listeners;
  std::deque<HostEvent> unheard;
  std::vector<HostListener> element_listeners;
};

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

// A host call that failed, by what failed: the embedding application's own
// failure (its text), a function the manifest does not grant or whose name
// is invalid (the name), no host on this platform, a time-out (the name
// and the whole milliseconds waited), too many calls waiting (the name and
// how many wait).
struct HostCallError {
  enum class Kind : uint8_t { AppFailure, NotGranted, InvalidName, NoHost, TimedOut, TooManyCalls };
  Kind kind = Kind::AppFailure;
  std::string text;
  uint64_t number = 0;
};
// The error the script sees for a failed host call.
qel_core::executor::ServiceError service_error_from(HostCallError error);
// Its message.
std::string error_text(const HostCallError& error);
// As the script's error value: the message with the code, permission and
// resource that the error names.
binding_error::BindingError binding_error_from(HostCallError error,
                                               binding_error::ErrorClass kind = binding_error::ErrorClass::Error);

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

// The `host` value of `qel/host` (a new object, or the exception marker).
JSValue host_value(JSContext* ctx);
// `call(name, args?, options?)` and `post(name, args?)` of the `host`
// service object. `call` checks its arguments and hands the call to the
// core (task record kind 13), which sends it to the embedding application
// or refuses it; it waits up to `options.timeout` milliseconds (30,000 by
// default, 0 without limit). `post` checks the name's rule and grant at
// once and queues the post (kind 14); nothing comes back.
native_functions::AsyncResult call_body(value_host::ScriptValueHost& host);
native_functions::SyncResult post_body(value_host::ScriptValueHost& host);

// A host event from the engine: delivered to the listeners of its name at
// once, or kept until the first of them comes.
void deliver_host_event(JSContext* ctx, HostEvent event);

// The root element's "onHost" handler: an event {type: "event", event,
// payload} goes to the element-path listeners of its name, in registration
// order; any other type is ignored. A listener that throws does not stop the
// others, and the first exception is thrown again after the last one; an
// uncatchable one stops them at once.
JSValue on_host(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

// The checks of a message name and of a host function name; the error to
// throw or reject with.
std::optional<binding_error::BindingError> check_message_name(std::string_view operation, std::string_view name);
bool valid_function_name(std::string_view name);


}  // namespace qel_js::context::host_channel
