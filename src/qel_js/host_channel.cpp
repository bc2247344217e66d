/*
 * Keeps the script's promises that wait for an outside answer, and settles each by that answer or
 * by its time-out, whichever comes first. `add_pending_call` files the promise with its two
 * settling functions under an id, and `deliver_reply` takes the entry out and calls one of them.
 * The sweep sends its time-out errors through `deliver_reply` as well, so a later answer finds no
 * entry. The table lives in the context state, and its borrows end before a settling function is
 * called.
 */
#include "qel_js/host_channel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qel_js/protocol_json.h"
#include "qel_js/state.h"

namespace qel_js::host_channel {

JSValue json_to_js(JSContext* ctx, const qel_util::JsonValue& value) {
  JSValue v = protocol::json_to_js(ctx, value);
  if (!JS_IsException(v)) return v;
  // Takes the pending exception off the context, so that it does not surface in a later, unrelated
  // call.
  JS_FreeValue(ctx, JS_GetException(ctx));
  return JS_UNDEFINED;
}

JSValue add_pending_call(JSContext* ctx, uint64_t id, std::string name, double timeout_ms, deadline::Instant now) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  PendingHostCall call;
  call.name = std::move(name);
  call.timeout_ms = timeout_ms;
  // NaN fails the first test and infinity the second; both leave the call without a deadline.
  if (timeout_ms > 0 && std::isfinite(timeout_ms)) {
    const double secs = timeout_ms / 1000;
    const double whole = std::floor(secs);
    // A time-out past the clock's range (about 292 years) never expires.
    if (whole < 9223372036.0) {
      // 1500.25 ms gives 1 whole second and 500250000 ns. The cap stops a fraction that rounds up
      // to a full second.
      const auto nanos = static_cast<int64_t>(std::min(999'999'999.0, std::round((secs - whole) * 1e9)));
      call.deadline = deadline::checked_add(
          now, std::chrono::seconds(static_cast<int64_t>(whole)) + deadline::Duration(nanos));
    }
  }
  // The table takes its own reference; the one from `JS_NewPromiseCapability` goes to the caller.
  call.promise = handles::HeldValue::dup(ctx, promise);
  call.resolve = handles::HeldValue(ctx, functions[0]);
  call.reject = handles::HeldValue(ctx, functions[1]);
  // Declared outside the block, so the values of a replaced call are released after the table's
  // borrow has ended.
  std::optional<PendingHostCall> replaced;
  {
    auto table = st->pending_host_calls.borrow_mut();
    // `try_emplace` does not move from `call` when the id exists, so it can still be moved in
    // below.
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
  // Moved out and erased first, so script reached through the settling function can use the table.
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
    handles::Value value(ctx, binding_error::make_error_value(ctx, *error));
    // If the error object cannot be made, the exception from that attempt becomes the reason, so
    // the promise is still rejected.
    if (value.is_exception()) value = handles::take_exception(ctx);
    JSValue arg = value.get();
    handles::Value r(ctx, JS_Call(ctx, call->reject.get(), JS_UNDEFINED, 1, &arg));
  } else {
    handles::Value value(ctx, json_to_js(ctx, std::get<qel_util::JsonValue>(reply)));
    JSValue arg = value.get();
    handles::Value r(ctx, JS_Call(ctx, call->resolve.get(), JS_UNDEFINED, 1, &arg));
  }
}

binding_error::BindingError timeout_error(const PendingHostCall& call) {
  // The time-out as a duration, then in whole milliseconds; one that does
  // not make a duration prints 0.
  uint64_t millis = 0;
  const double secs = call.timeout_ms / 1000;
  if (std::isfinite(secs) && secs >= 0 && secs < 18446744073709551616.0) {
    const double whole = std::floor(secs);
    // Whole milliseconds of the seconds and the nanoseconds below a second.
    const auto nanos = static_cast<uint64_t>(std::round((secs - whole) * 1e9));
    // Fractions of a millisecond are dropped: 1500.7 ms gives 1 s and 500700000 ns, which prints
    // 1500.
    millis = static_cast<uint64_t>(whole) * 1000 + std::min<uint64_t>(nanos, 999'999'999) / 1'000'000;
  }
  return {binding_error::ErrorClass::Error, fmt::format(fmt::runtime(kTimedOut), call.name, millis),
          {{"code", kTimedOutCode}}};
}

std::optional<std::pair<uint64_t, binding_error::BindingError>> next_expired_call(PendingCalls::const_iterator& it,
                                                                                  PendingCalls::const_iterator end,
                                                                                  deadline::Instant now) {
  for (; it != end; ++it) {
    const PendingHostCall& call = it->second;
    if (call.deadline && *call.deadline <= now) {
      auto result = std::make_pair(it->first, timeout_error(call));
      // `it` is the caller's iterator; it must pass this call or the next search would return it
      // again.
      ++it;
      return result;
    }
  }
  return std::nullopt;
}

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
  std::vector<std::pair<uint64_t, binding_error::BindingError>> expired;
  {
    auto table = st->pending_host_calls.borrow();
    auto it = table->cbegin();
    while (auto next = next_expired_call(it, table->cend(), now)) expired.push_back(std::move(*next));
  }
  // Delivered only after the search, because `deliver_reply` borrows the table mutably and erases
  // from it.
  for (auto& [id, error] : expired) deliver_reply(ctx, id, std::move(error));
}

}  // namespace qel_js::host_channel
