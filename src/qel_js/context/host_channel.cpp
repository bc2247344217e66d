/*
 * Connects scripts with the embedding application in both directions. Calls registered under an id
 * wait in the pending_host_calls table until deliver_reply settles their promise or
 * sweep_expired_calls rejects it, while call_body and post_body hand their work to the executor.
 * Host events enter through deliver_host_event, which runs the matching listeners or keeps the
 * event until `on` queues a job for it. `on` also puts the listener on a second list, served by
 * the root element's handler on_host. The borrows of these tables and lists end before listeners
 * or promise functions are called.
 */
#include "qel_js/context/host_channel.h"

#include <algorithm>
#include <expected>
#include <cmath>

#include <fmt/format.h>

#include "qel_core/access/host_names.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/records/event_kind.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/errors.h"
#include "qel_js/host/host.h"
#include "qel_js/keymap/cleanup.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/state.h"
#include "qel_js/services/results.h"
#include "qel_js/services/runtime.h"
#include "qel_util/log.h"

namespace qel_js::inline context::host_channel {


// Registers a call under the caller's id and answers its promise. The promise settles when
// deliver_reply finds the id in the table, with the host's answer or, coming from
// sweep_expired_calls, with the time-out error. The two early returns leave the table untouched.
JSValue add_pending_call(JSContext* ctx, uint64_t id, std::string name, double timeout_ms, deadline::Instant now) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  PendingHostCall call;
  call.name = std::move(name);
  call.timeout_ms = timeout_ms;
  // Zero, negative, infinite and NaN time-outs leave the call without a deadline, so the sweep
  // passes over it. Other values are split into whole seconds and nanoseconds: 2500 gives secs
  // 2.5, whole 2 and nanos 500,000,000.
  if (timeout_ms > 0 && std::isfinite(timeout_ms)) {
    const double secs = timeout_ms / 1000;
    const double whole = std::floor(secs);
    // A time-out past the clock's range (about 292 years) never expires.
    if (whole < 9223372036.0) {
      // A fraction just below one can round up to 1,000,000,000 nanoseconds; the cap keeps this
      // part below a full second.
      const auto nanos = static_cast<int64_t>(std::min(999'999'999.0, std::round((secs - whole) * 1e9)));
      call.deadline = deadline::checked_add(
          now, std::chrono::seconds(static_cast<int64_t>(whole)) + deadline::Duration(nanos));
    }
  }
  // The promise is duplicated because this function also returns it. The resolve and reject
  // functions are handed over, so the table entry owns them.
  call.promise = handles::HeldValue::dup(ctx, promise);
  call.resolve = handles::HeldValue(ctx, functions[0]);
  call.reject = handles::HeldValue(ctx, functions[1]);
  // Declared outside the borrow, so that the values of a replaced call are released only after the
  // table borrow has ended.
  std::optional<PendingHostCall> replaced;
  {
    auto table = st->pending_host_calls.borrow_mut();
    // try_emplace does not move from its argument when the id already exists, so call is still
    // whole and can take the old entry's place. The earlier call is then out of the table and no
    // reply can reach it any more.
    auto [it, inserted] = table->try_emplace(id, std::move(call));
    if (!inserted) {
      replaced = std::move(it->second);
      it->second = std::move(call);
    }
  }
  return promise;
}

void deliver_reply(JSContext* ctx, uint64_t id, Reply reply) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // The call leaves the table before its promise function runs, so a registered call is settled at
  // most once: a second reply, or one that comes after the sweep, finds no entry.
  std::optional<PendingHostCall> call;
  {
    auto table = st->pending_host_calls.borrow_mut();
    auto it = table->find(id);
    if (it != table->end()) {
      call = std::move(it->second);
      table->erase(it);
    }
  }
  // A late answer (after the time-out) or an unknown id: dropped.
  if (!call) return;
  if (auto* error = std::get_if<binding_error::BindingError>(&reply)) {
    // Despite its name, throw_binding_error hands back a value here, which becomes the reason of
    // the rejection.
    handles::Value value(ctx, host::throw_binding_error(ctx, *error));
    JSValue arg = value.get();
    handles::Value r(ctx, JS_Call(ctx, call->reject.get(), JS_UNDEFINED, 1, &arg));
  } else {
    handles::Value value(ctx, protocol::json_to_js(ctx, std::get<qel_util::JsonValue>(reply)));
    JSValue arg = value.get();
    handles::Value r(ctx, JS_Call(ctx, call->resolve.get(), JS_UNDEFINED, 1, &arg));
  }
}

binding_error::BindingError timeout_error(const PendingHostCall& call) {
  // The time-out as a duration, then in whole milliseconds; one that does
  // not make a duration prints 0.
  uint64_t millis = 0;
  const double secs = call.timeout_ms / 1000;
  // The upper bound is 2^64, the first value that the cast to uint64_t could not hold.
  if (std::isfinite(secs) && secs >= 0 && secs < 18446744073709551616.0) {
    const double whole = std::floor(secs);
    // Whole milliseconds of the seconds and the nanoseconds below a second.
    const auto nanos = static_cast<uint64_t>(std::round((secs - whole) * 1e9));
    // A time-out of 1500.7 ms gives whole 1 and nanos 500,700,000, hence 1000 + 500 = 1500. What
    // is left below a millisecond is cut off, not rounded.
    millis = static_cast<uint64_t>(whole) * 1000 + std::min<uint64_t>(nanos, 999'999'999) / 1'000'000;
  }
  return binding_error_from({HostCallError::Kind::TimedOut, call.name, millis});
}

// Maps the error onto the executor's HostError, so that host_error_to_service_error produces the
// final error for each kind. The text goes along whatever the kind; for a time-out it is the name
// of the call. The number is read only for TimedOut, as milliseconds.
qel_core::executor::ServiceError service_error_from(HostCallError error) {
  using Kind = HostCallError::Kind;
  using HostError = qel_core::executor::HostError;
  HostError out{HostError::Kind::Failed, std::move(error.text), {}};
  switch (error.kind) {
    // An application failure keeps the Failed kind that out starts with.
    case Kind::AppFailure: break;
    case Kind::NotGranted: out.kind = HostError::Kind::NotGranted; break;
    case Kind::InvalidName: out.kind = HostError::Kind::InvalidName; break;
    case Kind::NoHost: out.kind = HostError::Kind::NoHost; break;
    case Kind::TimedOut:
      out.kind = HostError::Kind::TimedOut;
      out.timeout = qel_core::records::Duration::from_millis(error.number);
      break;
    case Kind::TooManyCalls: out.kind = HostError::Kind::TooManyPending; break;
  }
  return qel_core::executor::host_error_to_service_error(std::move(out));
}

std::string error_text(const HostCallError& error) { return service_error_from(error).message; }

binding_error::BindingError binding_error_from(HostCallError error, binding_error::ErrorClass kind) {
  binding_error::BindingError out = services::results::to_binding_error(service_error_from(std::move(error)));
  // The class chosen by the caller replaces the one the conversion set; the message and the other
  // fields stay as converted.
  out.kind = kind;
  return out;
}

// Finds the next call whose deadline has been reached; a deadline equal to now counts as reached.
// The iterator belongs to the caller and is moved past the hit, so another call resumes behind it
// and one pass looks at each entry once. The table must not change during such a pass.
std::optional<std::pair<uint64_t, binding_error::BindingError>> next_expired_call(PendingCalls::const_iterator& it,
                                                                                  PendingCalls::const_iterator end,
                                                                                  deadline::Instant now) {
  for (; it != end; ++it) {
    const PendingHostCall& call = it->second;
    if (call.deadline && *call.deadline <= now) {
      auto result = std::make_pair(it->first, timeout_error(call));
      ++it;
      return result;
    }
  }
  return std::nullopt;
}

// Finds the soonest deadline by a full scan of the table, skipping calls without one. The answer
// is empty when no pending call can expire.
std::optional<deadline::Instant> earliest_call_deadline(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return std::nullopt;
  std::optional<deadline::Instant> earliest;
  auto table = st->pending_host_calls.borrow();
  for (const auto& [id, call] : *table) {
    if (call.deadline && (!earliest || *call.deadline < *earliest)) earliest = call.deadline;
  }
  return earliest;
}

void sweep_expired_calls(JSContext* ctx, deadline::Instant now) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // Collecting and rejecting are separate steps because deliver_reply erases from the same table,
  // which would clash with this borrow and could invalidate the iterator. The errors are built
  // during the scan, while the call's name and time-out are still at hand.
  std::vector<std::pair<uint64_t, binding_error::BindingError>> expired;
  {
    auto table = st->pending_host_calls.borrow();
    auto it = table->cbegin();
    while (auto next = next_expired_call(it, table->cend(), now)) expired.push_back(std::move(*next));
  }
  for (auto& [id, error] : expired) deliver_reply(ctx, id, std::move(error));
}

}  // namespace qel_js::context::host_channel

// --- The `host` value of qel/host ------------------------------------------------

namespace qel_js::inline context::host_channel {

namespace {

using binding_error::BindingError;

constexpr uint8_t kHostEventKind = qel_core::records::to_byte(qel_core::records::EventKind::Host);
using binding_error::ErrorClass;

JSValueConst argument(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

host::JsHostShared* shared_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? st->shared.get() : nullptr;
}

// The channel when one exists and answers that it is available.
Channel* available_channel(JSContext* ctx) {
  host::JsHostShared* shared = shared_of(ctx);
  if (shared == nullptr || !shared->channel || !shared->channel->is_available()) return nullptr;
  return shared->channel.get();
}

// The name argument as UTF-8, or the error of the name check.
std::expected<std::string, BindingError> read_name(JSContext* ctx, JSValueConst value, std::string_view operation) {
  if (!JS_IsString(value)) {
    return std::unexpected(BindingError{ErrorClass::TypeError, fmt::format(fmt::runtime(kNameNotString), operation)});
  }
  handles::CString text(ctx, value);
  // A string that cannot be converted counts as an empty name, so the check below answers with its
  // empty-name error. The engine's own pending exception is cleared, because the failure is
  // reported through the return value.
  std::string name = text.ok() ? text.str() : std::string();
  if (!text.ok()) JS_FreeValue(ctx, JS_GetException(ctx));
  if (auto failure = check_message_name(operation, name)) return std::unexpected(std::move(*failure));
  return name;
}

// The environment's host flag first (the platform's own host service),
// then the channel.
JSValue js_available(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  if (state::JsContextState* st = state::context_state(ctx)) {
    // The shared_ptr copy keeps the environment record alive after the borrow has ended, so env
    // stays valid for the test below.
    std::shared_ptr<const void> held = st->environment.borrow()->record;
    const auto* env = static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get());
    if (env != nullptr && env->native_host) return JS_TRUE;
  }
  return JS_NewBool(ctx, available_channel(ctx) != nullptr);
}

// `host.call`'s work: the call of the embedding application's function,
// its answer turned into the value or error of the promise.
class HostCallWork {
 public:
  explicit HostCallWork(qel_core::executor::HostCall call) : call_(std::move(call)) {}
  std::optional<std::expected<qel_util::JsonValue, qel_core::executor::ServiceError>> poll(
      const qel_core::executor::Waker& waker) {
    // The outcome has three layers: an empty optional while the call is still running, then an
    // expected whose error becomes a RangeError, and inside it a variant with either the host's
    // error or the JSON answer.
    auto outcome = call_.poll(waker);
    if (!outcome) return std::nullopt;
    if (!*outcome) {
      qel_core::executor::ServiceError invalid{std::move(outcome->error())};
      invalid.error_class = qel_core::executor::ServiceErrorClass::RangeError;
      return std::unexpected(std::move(invalid));
    }
    if (auto* error = std::get_if<qel_core::executor::HostError>(&**outcome)) {
      return std::unexpected(qel_core::executor::host_error_to_service_error(std::move(*error)));
    }
    return std::move(std::get<qel_util::JsonValue>(**outcome));
  }

 private:
  qel_core::executor::HostCall call_;
};

// The converter that call_body gives to adapt, which turns the JSON answer into a script value.
services::results::Converted json_value(value_host::ScriptValueHost& host, qel_util::JsonValue value) {
  return host.from_json(value);
}

BindingError argument_error(std::string_view call, std::string_view parameter, std::string detail) {
  return services::results::to_binding_error(qel_core::system::invalid_arg_error(call, parameter, detail));
}

// Null counts as not given, so a script can skip an argument in the middle: in host.call("f",
// null, {timeout: 500}) the args are absent and the options still apply.
bool absent(value_host::ScriptValueHost& host, JSValueConst value) {
  const auto kind = host.kind(value);
  return kind == value_host::ValueKind::Undefined || kind == value_host::ValueKind::Null;
}

// The name and arguments of a call or post: the name a string, the
// arguments a JSON tree (none absent: JSON null).
std::expected<std::pair<std::string, qel_util::JsonValue>, BindingError> read_call(value_host::ScriptValueHost& host,
                                                                                   std::string_view call) {
  handles::Value name = host.argument(0);
  // Only the type of the name is tested here. Its form and its grant are a later matter; for a
  // post, post_body checks them itself.
  if (host.kind(name.get()) != value_host::ValueKind::String) {
    return std::unexpected(argument_error(call, "name", "expected a string, got " + host.describe(name.get())));
  }
  qel_util::JsonValue arguments;
  handles::Value given = host.argument(1);
  if (!absent(host, given.get())) {
    value_host::HostResult<qel_util::JsonValue> converted = host.to_json(given.get());
    if (!converted) return std::unexpected(argument_error(call, "args", converted.error()));
    arguments = std::move(*converted);
  }
  return std::pair{host.as_string(name.get()).value_or(""), std::move(arguments)};
}

}  // namespace

// Checks the arguments in order, name and args in read_call and then the options, before any work
// is created, so a wrong type never starts a host call. The work is wrapped in HostCallWork, and
// adapt joins it with the converter to form the asynchronous result.
native_functions::AsyncResult call_body(value_host::ScriptValueHost& host) {
  auto call = read_call(host, "host.call");
  if (!call) return std::unexpected(std::move(call.error()));
  std::optional<double> timeout;
  handles::Value options = host.argument(2);
  if (!absent(host, options.get())) {
    if (host.kind(options.get()) != value_host::ValueKind::Object) {
      return std::unexpected(
          argument_error("host.call", "options", "expected an object, got " + host.describe(options.get())));
    }
    value_host::HostResult<handles::Value> field = host.property(options.get(), "timeout");
    // A failed read of the property is reported as a plain Error with the read's own message,
    // whereas a value of the wrong type is an argument error.
    if (!field) return std::unexpected(BindingError{ErrorClass::Error, field.error(), {}});
    if (!absent(host, field->get())) {
      if (host.kind(field->get()) != value_host::ValueKind::Number) {
        return std::unexpected(argument_error("host.call", "options",
                                              "`timeout`: expected a number, got " + host.describe(field->get())));
      }
      // timeout stays empty when the options or the field are absent, so call_host can tell a
      // missing time-out from a zero.
      timeout = host.as_number(field->get());
    }
  }
  return services::results::adapt(
      HostCallWork(qel_core::executor::call_host(std::move(call->first), std::move(call->second), timeout)),
      json_value);
}

// Refuses a malformed or ungranted name at once, but tells the script nothing about the delivery:
// the queued task discards the result of post_to_host, and undefined is returned as soon as the
// task is queued.
native_functions::SyncResult post_body(value_host::ScriptValueHost& host) {
  auto call = read_call(host, "host.post");
  if (!call) return std::unexpected(std::move(call.error()));
  // The name's rule and grant are checked at once; the post is delivered
  // later and answers nothing.
  state::JsContextState* st = state::context_state(host.frame().ctx);
  const qel_core::access::GrantScope* grants = st && st->shared ? st->shared->services.capabilities.get() : nullptr;
  const qel_core::access::HostNameCheck check =
      grants ? qel_core::access::check_function_name(*grants, call->first)
             : (qel_core::access::valid_host_name(call->first) ? qel_core::access::HostNameCheck::Ok
                                                               : qel_core::access::HostNameCheck::InvalidName);
  if (check != qel_core::access::HostNameCheck::Ok) {
    using Kind = qel_core::executor::HostError::Kind;
    const Kind kind = check == qel_core::access::HostNameCheck::InvalidName ? Kind::InvalidName : Kind::NotGranted;
    // The name can be moved away here because this branch returns; the accepted path still needs
    // it for the queued task.
    BindingError refusal = services::results::to_binding_error(
        qel_core::executor::host_error_to_service_error({kind, std::move(call->first), {}}));
    // The refusal is logged before the script sees it.
    QEL_WARN(kLogTarget, "{}", refusal.message);
    return std::unexpected(std::move(refusal));
  }
  // Queued with the script's node commands, without a promise; the core
  // hands it on at its next turn.
  host.spawn(native_functions::run_once([name = std::move(call->first), arguments = std::move(call->second)]() mutable {
    (void)qel_core::executor::post_to_host(std::move(name), std::move(arguments));
  }));
  return host.make_undefined();
}

namespace {

// Delivers one event to the listeners of its name, in registration order,
// with the payload converted once. A listener that throws does not stop
// the others: its exception is thrown again from a job.
void deliver_now(JSContext* ctx, const HostEvent& event) {
  state::JsContextState* st = state::context_state(ctx);
  // The matching listeners are copied out first because a listener may call `on` or an unsubscribe
  // function, which change the same list. The copies also settle who gets this event: a listener
  // removed by an earlier one still runs, and one added meanwhile does not.
  std::vector<handles::HeldValue> listeners;
  {
    auto channel_state = st->host_channel.borrow();
    for (const HostListener& l : channel_state->listeners) {
      if (l.name == event.name) listeners.push_back(handles::HeldValue::dup(ctx, l.listener.get()));
    }
  }
  if (listeners.empty()) return;
  // The listeners share this one value, so if the payload is an object, a change made by one
  // listener is visible to the next.
  handles::Value payload(ctx, protocol::json_to_js(ctx, event.payload));
  for (const handles::HeldValue& listener : listeners) {
    JSValue arg = payload.get();
    JSValue result = JS_Call(ctx, listener.get(), JS_UNDEFINED, 1, &arg);
    if (JS_IsException(result)) {
      JSValue error = JS_GetException(ctx);
      // JS_EnqueueJob takes its own reference to the error, so the one held here is released right
      // after.
      JS_EnqueueJob(ctx, host::rethrow_job, 1, &error);
      JS_FreeValue(ctx, error);
    }
    JS_FreeValue(ctx, result);
  }
}

// Requires a context that has its state; deliver_host_event tests that before calling. Only the
// channel list is searched, not the element listeners.
bool has_listener(JSContext* ctx, std::string_view name) {
  auto channel_state = state::context_state(ctx)->host_channel.borrow();
  for (const HostListener& l : channel_state->listeners)
    if (l.name == name) return true;
  return false;
}

// The job that `on` queues: the kept events of its name, oldest first, while
// someone still listens to them.
JSValue deliver_kept_job(JSContext* ctx, int argc, JSValueConst* argv) noexcept {
  if (argc < 1) return JS_UNDEFINED;
  handles::CString name_text(ctx, argv[0]);
  if (!name_text.ok()) return JS_EXCEPTION;
  const std::string name = name_text.str();
  state::JsContextState* st = state::context_state(ctx);
  // The question is asked again for each event, since a listener may unsubscribe while handling
  // one; the rest then stays kept for a later `on`. With a1, b1 and a2 kept and the name a, the
  // job delivers a1, then a2, and leaves b1.
  while (has_listener(ctx, name)) {
    std::optional<HostEvent> next;
    {
      auto channel_state = st->host_channel.borrow_mut();
      auto& kept = channel_state->unheard;
      auto it = std::find_if(kept.begin(), kept.end(), [&](const HostEvent& e) { return e.name == name; });
      if (it == kept.end()) break;
      // The event leaves the queue before it is delivered, so a second job for the same name
      // cannot deliver it again.
      next = std::move(*it);
      kept.erase(it);
    }
    deliver_now(ctx, *next);
  }
  return JS_UNDEFINED;
}

// The root element's record, when the set-up made one.
dom::NodeRecord* root_record(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st == nullptr ? nullptr : dom::node_of(ctx, st->root_node.get());
}

// Removes the listener `id` from one of the channel state's lists; answers
// whether that list is empty now. The listener is released after the borrow.
bool remove_listener(JSContext* ctx, std::vector<HostListener> ChannelState::*list_of, uint32_t id) {
  std::optional<HostListener> removed;
  bool empty = false;
  {
    auto channel_state = state::context_state(ctx)->host_channel.borrow_mut();
    auto& list = (*channel_state).*list_of;
    auto it = std::find_if(list.begin(), list.end(), [id](const HostListener& l) { return l.id == id; });
    // An unknown id answers false even when the list is already empty, so a repeated unsubscribe
    // does not touch the root's handler a second time.
    if (it == list.end()) return false;
    removed = std::move(*it);
    list.erase(it);
    empty = list.empty();
  }
  return empty;
}

// data[0] is the id that js_on gave the listener. A second call finds no such id and changes
// nothing, which matters because js_on registers two clean-ups that both end up here.
JSValue js_unsubscribe(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  uint32_t id = 0;
  if (JS_ToUint32(ctx, &id, data[0]) < 0) return JS_EXCEPTION;
  (void)remove_listener(ctx, &ChannelState::listeners, id);
  return JS_UNDEFINED;
}

// The element-path unsubscribe: data[0] the id. The last listener's going
// clears the root's kind-62 handler.
JSValue js_element_unsubscribe(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  double number = 0;
  if (JS_ToFloat64(ctx, &number, data[0]) < 0) return JS_EXCEPTION;
  const auto id = static_cast<uint32_t>(std::isnan(number) ? 0 : std::clamp(number, 0.0, 4294967295.0));
  // Only the removal that empties the list goes on to the root, because the remaining element
  // listeners share the one handler there.
  if (!remove_listener(ctx, &ChannelState::element_listeners, id)) return JS_UNDEFINED;
  if (dom::NodeRecord* root = root_record(ctx)) {
    if (!dom::set_event_handler(ctx, *root, kHostEventKind, JS_UNDEFINED)) return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

// Both halves of `on`'s answer: data[0] the channel path's unsubscribe,
// data[1] the element path's.
JSValue js_unsubscribe_both(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // The channel half goes first. If it throws, the element half is not called and the exception
  // passes to the caller.
  for (int i = 0; i < 2; ++i) {
    handles::Value done(ctx, JS_Call(ctx, data[i], JS_UNDEFINED, 0, nullptr));
    if (done.is_exception()) return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

// The element half of `on`: the listener joins the element-path list; the
// first one sets the root's "onHost" handler. Answers its unsubscribe.
JSValue listen_on_root(JSContext* ctx, JSValueConst name_value, JSValueConst listener) {
  handles::CString text(ctx, name_value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_ThrowTypeError(ctx, "%s", kElementPathName);
  }
  if (!JS_IsFunction(ctx, listener)) return JS_ThrowTypeError(ctx, "%s", kElementPathFunction);
  state::JsContextState* st = state::context_state(ctx);
  // These ids come from a counter of their own, separate from listener_counter, so an id has a
  // meaning only together with the list it was made for.
  const uint32_t id = ++st->root_handler_counter;
  bool first = false;
  {
    auto channel_state = st->host_channel.borrow_mut();
    first = channel_state->element_listeners.empty();
    channel_state->element_listeners.push_back({text.str(), handles::HeldValue::dup(ctx, listener), id});
  }
  // One handler serves the whole element list, so only the first listener installs it. Without a
  // root record this step is skipped and the subscription still succeeds.
  if (first) {
    if (dom::NodeRecord* root = root_record(ctx)) {
      handles::Value handler(ctx, JS_NewCFunction(ctx, on_host, kHostHandlerName, 1));
      if (handler.is_exception() || !dom::set_event_handler(ctx, *root, kHostEventKind, handler.get())) {
        return JS_EXCEPTION;
      }
    }
  }
  JSValue id_value = JS_NewUint32(ctx, id);
  return JS_NewCFunctionData(ctx, js_element_unsubscribe, 0, 0, 1, &id_value);
}

// Adds the listener to both paths: the channel list that deliver_host_event uses and the element
// list that on_host uses. Each path has its own unsubscribe function, and the script gets one that
// calls both. The name and the listener are checked before anything is stored.
JSValue js_on(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  auto name = read_name(ctx, argument(argc, argv, 0), "host.on");
  if (!name) return JS_Throw(ctx, host::throw_binding_error(ctx, name.error()));
  JSValueConst listener = argument(argc, argv, 1);
  if (!JS_IsFunction(ctx, listener)) return JS_ThrowTypeError(ctx, "%s", kListenerNotFunction);
  state::JsContextState* st = state::context_state(ctx);
  uint32_t id = 0;
  bool kept = false;
  {
    auto channel_state = st->host_channel.borrow_mut();
    id = ++channel_state->listener_counter;
    channel_state->listeners.push_back({*name, handles::HeldValue::dup(ctx, listener), id});
    for (const HostEvent& e : channel_state->unheard) kept |= e.name == *name;
  }
  // Events of this name may have arrived while nobody listened. They are delivered from a job, not
  // from here, so that the script can have its unsubscribe function before the listener sees them.
  if (kept) {
    handles::Value name_value(ctx, JS_NewStringLen(ctx, name->data(), name->size()));
    JSValue arg = name_value.get();
    if (JS_EnqueueJob(ctx, deliver_kept_job, 1, &arg) < 0) return JS_EXCEPTION;
  }
  JSValue id_value = JS_NewUint32(ctx, id);
  handles::Value channel_half(ctx, JS_NewCFunctionData(ctx, js_unsubscribe, 0, 0, 1, &id_value));
  if (channel_half.is_exception()) return JS_EXCEPTION;
  handles::Value element_half(ctx, listen_on_root(ctx, argument(argc, argv, 0), listener));
  if (element_half.is_exception()) return JS_EXCEPTION;
  // JS_NewCFunctionData takes its own references to the halves, so both handles can release theirs
  // on return.
  JSValue halves[2] = {channel_half.get(), element_half.get()};
  JSValue unsubscribe = JS_NewCFunctionData(ctx, js_unsubscribe_both, 0, 0, 2, halves);
  if (JS_IsException(unsubscribe)) return unsubscribe;
  // A listener added by a component goes when the component is disposed.
  keymap::register_cleanup(ctx, unsubscribe);
  // The channel half is registered on its own as well. When both clean-ups run, the later one
  // finds the id already gone.
  keymap::register_cleanup(ctx, channel_half.get());
  return unsubscribe;
}

}  // namespace

// Serves the element path as the root's handler. It accepts an object whose type is "event" and
// whose event is a string, and answers undefined to other shapes; an exception from reading a
// property is passed on. As in deliver_now the listeners are copied before they run, but their
// errors go to the caller instead of into a job.
JSValue on_host(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst event = argument(argc, argv, 0);
  if (!JS_IsObject(event)) return JS_UNDEFINED;
  handles::Value type(ctx, JS_GetPropertyStr(ctx, event, "type"));
  if (type.is_exception()) return JS_EXCEPTION;
  if (!JS_IsString(type.get())) return JS_UNDEFINED;
  {
    handles::CString type_text(ctx, type.get());
    if (!type_text.ok()) return JS_EXCEPTION;
    if (type_text.view() != "event") return JS_UNDEFINED;
  }
  handles::Value name_value(ctx, JS_GetPropertyStr(ctx, event, "event"));
  if (name_value.is_exception()) return JS_EXCEPTION;
  if (!JS_IsString(name_value.get())) return JS_UNDEFINED;
  handles::CString name(ctx, name_value.get());
  if (!name.ok()) return JS_EXCEPTION;
  handles::Value payload(ctx, JS_GetPropertyStr(ctx, event, "payload"));
  if (payload.is_exception()) return JS_EXCEPTION;
  std::vector<handles::HeldValue> listeners;
  {
    auto channel_state = state::context_state(ctx)->host_channel.borrow();
    for (const HostListener& l : channel_state->element_listeners) {
      if (l.name == name.view()) listeners.push_back(handles::HeldValue::dup(ctx, l.listener.get()));
    }
  }
  // A listener that throws does not stop the others; the first error is thrown after the loop and
  // later ones are discarded. If A and C of the listeners A, B and C throw, B still runs and the
  // caller gets A's error.
  std::optional<handles::Value> first_error;
  for (const handles::HeldValue& listener : listeners) {
    JSValue arg = payload.get();
    handles::Value result(ctx, JS_Call(ctx, listener.get(), JS_UNDEFINED, 1, &arg));
    if (!result.is_exception()) continue;
    handles::Value error = handles::take_exception(ctx);
    // QuickJS uses uncatchable errors to stop a running script, so this one is passed on at once
    // and no further listener is started.
    if (JS_IsUncatchableError(error.get())) return JS_Throw(ctx, error.release());
    if (!first_error) first_error = std::move(error);
  }
  if (first_error) return JS_Throw(ctx, first_error->release());
  return JS_UNDEFINED;
}

// Answers an error for an empty or too long name and nothing for an acceptable one; a name of
// exactly kMaxNameBytes still passes. The size is counted in bytes of UTF-8, so a name with
// accented letters reaches the limit with fewer characters.
std::optional<BindingError> check_message_name(std::string_view operation, std::string_view name) {
  if (name.empty()) return BindingError{ErrorClass::TypeError, fmt::format(fmt::runtime(kNameEmpty), operation)};
  if (name.size() > kMaxNameBytes) {
    return BindingError{ErrorClass::TypeError,
                        fmt::format(fmt::runtime(kNameTooLong), operation, kMaxNameBytes, name.size())};
  }
  return std::nullopt;
}

// Accepts 1 to 128 ASCII letters, digits, underscores, dots, colons and hyphens, without two dots
// in a row. "files.read:v-1" passes, while "a..b", "a b" and an empty name fail. A single dot at
// the start or end is allowed.
bool valid_function_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Builds the object in three steps: the service members, the two functions defined here, and the
// launch parameters. If a step fails, the handle releases the half-built object and the exception
// goes to the caller.
JSValue host_value(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  struct Function {
    const char* name;
    JSCFunction* body;
    int length;
  };
  // `call` and `post` are the members of the `host` service object of `qel`.
  if (!services::runtime::install_service_object(ctx, object.get(), "qel", "host")) return JS_EXCEPTION;
  constexpr Function kFunctions[] = {{"available", js_available, 0}, {"on", js_on, 2}};
  for (const Function& f : kFunctions) {
    JSValue fn = JS_NewCFunction(ctx, f.body, f.name, f.length);
    // JS_SetPropertyStr takes over the value even when it fails, so neither fn nor, further down,
    // params is freed after the call.
    if (JS_IsException(fn) || JS_SetPropertyStr(ctx, object.get(), f.name, fn) < 0) return JS_EXCEPTION;
  }
  // The launch parameters, read once: an object, else an empty one.
  JSValue params = JS_UNDEFINED;
  host::JsHostShared* shared = shared_of(ctx);
  if (shared != nullptr && shared->channel) {
    if (auto given = shared->channel->params(); given && given->is_object()) params = protocol::json_to_js(ctx, *given);
  }
  // Without a channel, or with parameters that are missing or not an object, params is still
  // undefined here. The empty object lets a script read a member of `host.params` without testing
  // it first.
  if (!JS_IsObject(params)) {
    JS_FreeValue(ctx, params);
    params = JS_NewObject(ctx);
  }
  if (JS_SetPropertyStr(ctx, object.get(), "params", params) < 0) return JS_EXCEPTION;
  return object.release();
}

// Delivers the event at once if the channel list has a listener for its name, and otherwise keeps
// it for deliver_kept_job. One queue of at most kMaxUnheardEvents serves all names, so when it is
// full the oldest event goes, whatever its name.
void deliver_host_event(JSContext* ctx, HostEvent event) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  if (has_listener(ctx, event.name)) {
    deliver_now(ctx, event);
    return;
  }
  // The dropped event is moved out so that the warning can still name it once the borrow has
  // ended.
  std::optional<HostEvent> dropped;
  {
    auto channel_state = st->host_channel.borrow_mut();
    auto& kept = channel_state->unheard;
    if (kept.size() >= kMaxUnheardEvents) {
      dropped = std::move(kept.front());
      kept.pop_front();
    }
    kept.push_back(std::move(event));
  }
  if (dropped) QEL_WARN(kLogTarget, kUnheardDropped, dropped->name);
}

}  // namespace qel_js::context::host_channel
