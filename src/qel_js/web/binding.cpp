/*
 * Wraps the QuickJS calls so that a returned JSValue is checked once and becomes either an owning
 * Held or Pending, with the exception left in the context. Property reads, calls and promise
 * creation are layered on that check: invoke_method is get_property followed by call_function, and
 * promise_call feeds the outcome of call_function into a promise that is already resolved or
 * rejected. Native functions go the other way, turning the Held or Pending of a body back into a
 * JSValue or JS_EXCEPTION. No state is kept between calls apart from what the context holds, such
 * as a pending exception.
 */
#include "qel_js/web/binding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/operations.h"

namespace qel_js::web {
namespace {

// Takes over the caller's reference in `value`, so the caller must not free it afterwards. The
// exception marker carries no reference of its own; the thrown value stays in the context.
JsResult<Held> held_or_pending(JSContext* ctx, JSValue value) {
  if (JS_IsException(value)) return std::unexpected(Pending{});
  return Held(ctx, value);
}

// The message as a NUL-terminated copy: a NUL in it (from the script's own
// input, as in "Invalid URL: a\0b") is written as the escape "\u0000", so
// the rest of the message still reaches the script.
std::string c_message(std::string_view message) {
  std::string copy;
  // A lower bound only: each NUL grows from one byte to the six of its escape.
  copy.reserve(message.size());
  for (const char c : message) {
    if (c == '\0')
      copy += kEscapedNul;
    else
      copy += c;
  }
  return copy;
}

// The length is passed on, so `name` needs no terminating NUL. The caller owns the atom and must
// free it; JS_ATOM_NULL means that an exception is pending.
JSAtom atom_of(JSContext* ctx, std::string_view name) { return JS_NewAtomLen(ctx, name.data(), name.size()); }

// Calls with undefined as this-value and leaves no trace of the outcome: a result is freed, and an
// exception is taken out of the context and freed, so the caller never finds one pending from this
// call.
void call_and_drop(JSContext* ctx, JSValueConst function, JSValueConst value) {
  // The extra reference keeps the argument alive for the whole call, even if the script run by it
  // drops the last other one. JS_Call does not consume arguments, hence the free below on both
  // outcomes.
  JSValue args[1] = {JS_DupValue(ctx, value)};
  JSValue result = JS_Call(ctx, function, JS_UNDEFINED, 1, args);
  JS_FreeValue(ctx, args[0]);
  if (JS_IsException(result)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return;
  }
  JS_FreeValue(ctx, result);
}

}  // namespace

JsResult<std::string> value_to_string(JSContext* ctx, JSValueConst value) {
  handles::CString text(ctx, value);
  if (!text.ok()) return std::unexpected(Pending{});
  return text.str();
}

Pending throw_type_error(JSContext* ctx, std::string_view message) {
  // The copy is a temporary that lives until the end of this statement, long enough for the engine
  // to format it. Passing it through "%s" keeps a "%" in the message from being read as a
  // directive.
  JS_ThrowTypeError(ctx, "%s", c_message(message).c_str());
  return Pending{};
}

Pending throw_range_error(JSContext* ctx, std::string_view message) {
  JS_ThrowRangeError(ctx, "%s", c_message(message).c_str());
  return Pending{};
}

Pending throw_syntax_error(JSContext* ctx, std::string_view message) {
  JS_ThrowSyntaxError(ctx, "%s", c_message(message).c_str());
  return Pending{};
}

JSValue number_value(JSContext* ctx, double value) {
  // The range test comes first because casting an out-of-range double to int32_t is undefined; NaN
  // fails it too. The round trip then rejects fractions: 3.0 gives the integer 3, 1.5 casts to 1
  // and stays a double, as does 2147483648. Since -0.0 equals 0, only its sign bit tells it apart.
  if (value >= INT32_MIN && value <= INT32_MAX && value == static_cast<double>(static_cast<int32_t>(value)) &&
      !(value == 0 && std::signbit(value)))
    return JS_NewInt32(ctx, static_cast<int32_t>(value));
  return JS_NewFloat64(ctx, value);
}

JsResult<double> to_number(JSContext* ctx, JSValueConst value) {
  double number = 0;
  if (JS_ToFloat64(ctx, &number, value) < 0) return std::unexpected(Pending{});
  return number;
}

JsResult<Held> get_property(JSContext* ctx, JSValueConst object, std::string_view name) {
  JSAtom atom = atom_of(ctx, name);
  if (atom == JS_ATOM_NULL) return std::unexpected(Pending{});
  JSValue value = JS_GetProperty(ctx, object, atom);
  // Freed before the value is looked at, so the atom is released whether the read succeeded or
  // threw.
  JS_FreeAtom(ctx, atom);
  return held_or_pending(ctx, value);
}

JsResult<Held> call_function(JSContext* ctx, JSValueConst function, JSValueConst this_value,
                             std::span<const JSValueConst> args) {
  // A bitwise copy that adds no references: the caller's `args` must stay alive during the call.
  std::vector<JSValue> argv(args.begin(), args.end());
  return held_or_pending(ctx, JS_Call(ctx, function, this_value, static_cast<int>(argv.size()), argv.data()));
}

JsResult<Held> invoke_method(JSContext* ctx, JSValueConst object, std::string_view name,
                             std::span<const JSValueConst> args) {
  // The read may run a getter, and its exception ends the operation before any call. `method` then
  // holds its reference until the call returns, so a function that removes itself from `object`
  // stays alive while it runs.
  auto method = get_property(ctx, object, name);
  if (!method) return std::unexpected(method.error());
  return call_function(ctx, method->get(), object, args);
}

JsResult<std::optional<Held>> get_callback_member(JSContext* ctx, JSValueConst dictionary, std::string_view name) {
  auto member = get_property(ctx, dictionary, name);
  if (!member) return std::unexpected(member.error());
  // Only undefined and null count as absent. Other falsy values fall through to the error, so a
  // member set to 0 throws instead of being ignored.
  if (JS_IsUndefined(member->get()) || JS_IsNull(member->get())) return std::optional<Held>();
  if (JS_IsFunction(ctx, member->get())) return std::optional<Held>(std::move(*member));
  return std::unexpected(throw_type_error(ctx, std::string(name) + kNotAFunctionSuffix));
}

std::optional<ViewParts> view_parts(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  // A negative type means that the object is not a typed array; it may still be a DataView, which
  // is tried last.
  if (const int type = JS_GetTypedArrayType(value); type >= 0) {
    size_t offset = 0, length = 0, per_element = 0;
    JSValue buffer = JS_GetTypedArrayBuffer(ctx, value, &offset, &length, &per_element);
    if (JS_IsException(buffer)) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return std::nullopt;
    }
    return ViewParts{false, type, Held(ctx, buffer), offset, length, per_element};
  }
  auto parts = operations::data_view_parts(ctx, value);
  if (!parts) return std::nullopt;
  // A DataView is addressed in bytes, so its element size is 1.
  return ViewParts{true, -1, std::move(parts->buffer), parts->byte_offset, parts->byte_length, 1};
}

std::optional<std::span<const uint8_t>> buffer_source_bytes(JSContext* ctx, JSValueConst value) {
  // Gives the buffer's full contents as a borrowed span. A null pointer yields an empty span, and
  // the exception is freed only if there is one, as null alone does not prove a throw.
  auto whole = [ctx](JSValueConst buffer) -> std::span<const uint8_t> {
    size_t size = 0;
    uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer);
    if (data == nullptr) {
      if (JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
      return {};
    }
    return {data, size};
  };
  if (JS_IsArrayBuffer(value)) return whole(value);
  auto parts = view_parts(ctx, value);
  if (!parts) return std::nullopt;
  // `parts` drops its buffer reference on return, but the view in `value` still refers to the
  // buffer, so the span depends on the caller keeping `value` alive.
  const std::span<const uint8_t> bytes = whole(parts->buffer.get());
  // The sum saturates instead of wrapping, since a wrapped end would be small and would cut the
  // window wrongly.
  const uint64_t end_wanted = parts->byte_offset > UINT64_MAX - parts->byte_length
                                  ? UINT64_MAX
                                  : parts->byte_offset + parts->byte_length;
  // Both ends are clamped, end first, so that start <= end <= size and the subspan is valid. With
  // offset 2, length 4 and a buffer now 3 bytes long, the wanted end 6 becomes 3 and one byte is
  // left; with offset 5 the start also becomes 3 and the window is empty.
  const uint64_t end = std::min<uint64_t>(end_wanted, bytes.size());
  const uint64_t start = std::min(parts->byte_offset, end);
  return bytes.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

JsResult<std::vector<std::pair<std::string, Held>>> own_enumerable_entries(JSContext* ctx, JSValueConst object) {
  // The keys once, then each key's descriptor followed at once by its
  // value, so a proxy or a getter sees the reads interleaved key by key.
  handles::PropertyList props{ctx};
  // The mask asks for string keys without filtering on enumerability, which is decided below from
  // each descriptor.
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, object, JS_GPN_STRING_MASK) < 0)
    return std::unexpected(Pending{});
  std::vector<std::pair<std::string, Held>> entries;
  entries.reserve(props.len);
  for (uint32_t i = 0; i < props.len; ++i) {
    JSPropertyDescriptor desc;
    const int found = JS_GetOwnProperty(ctx, &desc, object, props.tab[i].atom);
    if (found < 0) return std::unexpected(Pending{});
    if (found == 0) continue;
    // Only the flags are needed. The descriptor owns its fields, so they are freed before any of
    // the exits below.
    JS_FreeValue(ctx, desc.value);
    JS_FreeValue(ctx, desc.getter);
    JS_FreeValue(ctx, desc.setter);
    if ((desc.flags & JS_PROP_ENUMERABLE) == 0) continue;
    handles::AtomText key(ctx, props.tab[i].atom);
    if (!key.ok()) return std::unexpected(Pending{});
    // Read anew instead of taken from the descriptor, so that an accessor runs its getter and a
    // proxy sees its get trap.
    JSValue value = JS_GetProperty(ctx, object, props.tab[i].atom);
    if (JS_IsException(value)) return std::unexpected(Pending{});
    entries.emplace_back(key.str(), Held(ctx, value));
  }
  return entries;
}

JsResult<Held> array_from_values(JSContext* ctx, std::vector<Held> values) {
  std::vector<JSValue> raw;
  raw.reserve(values.size());
  // Ownership leaves the Held objects here because JS_NewArrayFrom takes over the references it is
  // given; keeping them as well would free each value twice.
  for (Held& value : values) raw.push_back(value.release());
  return held_or_pending(ctx, JS_NewArrayFrom(ctx, static_cast<int>(raw.size()), raw.data()));
}

JsResult<PromiseCapability> new_promise_capability(JSContext* ctx) {
  JSValue functions[2] = {JS_UNDEFINED, JS_UNDEFINED};
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return std::unexpected(Pending{});
  // The engine fills the pair in the order resolve, reject.
  return PromiseCapability{Held(ctx, promise), Held(ctx, functions[0]), Held(ctx, functions[1])};
}

JsResult<Held> promise_resolved_with(JSContext* ctx, JSValueConst value) {
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  // The engine's resolve function follows a promise or thenable, so the new promise may still be
  // pending on return. Rejection, below, uses its reason as it is.
  resolve_capability(ctx, *capability, value);
  // The two settling functions are released with `capability`; the promise alone survives.
  return std::move(capability->promise);
}

JsResult<Held> promise_rejected_with(JSContext* ctx, JSValueConst reason) {
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  reject_capability(ctx, *capability, reason);
  return std::move(capability->promise);
}

void resolve_capability(JSContext* ctx, const PromiseCapability& capability, JSValueConst value) {
  call_and_drop(ctx, capability.resolve.get(), value);
}

void reject_capability(JSContext* ctx, const PromiseCapability& capability, JSValueConst reason) {
  call_and_drop(ctx, capability.reject.get(), reason);
}

JsResult<Held> promise_then(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected) {
  Held promise;
  // A promise is used directly. Resolving a new promise with it would make the engine look up its
  // `then`, which a script may have replaced.
  if (JS_IsPromise(value)) {
    promise = Held::dup(ctx, value);
  } else {
    auto made = promise_resolved_with(ctx, value);
    if (!made) return std::unexpected(made.error());
    promise = std::move(*made);
  }
  const JSValueConst handlers[2] = {on_fulfilled, on_rejected};
  return call_function(ctx, operations::promise_then(ctx), promise.get(), handlers);
}

JsResult<Held> promise_call(JSContext* ctx, const CallbackMember& member, std::span<const JSValueConst> args) {
  // An absent member still gives a promise, so callers can chain on it without a separate case.
  if (JS_IsUndefined(member.function.get())) return promise_resolved_with(ctx, JS_UNDEFINED);
  auto result = call_function(ctx, member.function.get(), member.this_value.get(), args);
  if (!result) {
    // The exception has to leave the context before the rejected promise is made, as that calls
    // into the engine again. The handle keeps the reason alive until the reject function has
    // received it.
    handles::Value exception = handles::take_exception(ctx);
    return promise_rejected_with(ctx, exception.get());
  }
  return promise_resolved_with(ctx, result->get());
}

JsResult<Held> new_native_function(JSContext* ctx, std::string_view name, int32_t length, NativeBody body,
                                   std::vector<Held> bound) {
  // The bound values become raw references whose ownership passes to the function object, which
  // hands them to `body` on each call as borrowed values.
  std::vector<JSValue> raw;
  raw.reserve(bound.size());
  for (Held& value : bound) raw.push_back(value.release());
  // Adapts `body` to the engine's calling form. The inner `ctx` is the one of the call and hides
  // the creating one. The exception behind a Pending is already in the context, so JS_EXCEPTION
  // suffices.
  native_functions::RawBody raw_body = [body = std::move(body)](JSContext* ctx, JSValueConst this_value, int argc,
                                                                JSValueConst* argv, bool,
                                                                std::span<const JSValue> values) -> JSValue {
    // The count is converted to an unsigned span size, so anything not above 0 is made an empty
    // list first.
    auto result = body(ctx, this_value, std::span<const JSValueConst>(argv, argc > 0 ? argc : 0), values);
    if (!result) return JS_EXCEPTION;
    return result->release();
  };
  return held_or_pending(ctx, native_functions::new_native_function(ctx, {name, length, false}, std::move(raw_body),
                                                                    std::move(raw)));
}

void report_exception(JSContext* ctx, JSValueConst exception) {
  JSValueConst args[1] = {exception};
  // The queued job takes its own reference to the exception, so the caller keeps its own. If
  // queuing itself throws, that new exception is freed, so that reporting never leaves one
  // pending.
  if (JS_EnqueueJob(ctx, host::rethrow_job, 1, args) < 0) JS_FreeValue(ctx, JS_GetException(ctx));
}

void report_pending_exception(JSContext* ctx) {
  handles::Value exception = handles::take_exception(ctx);
  report_exception(ctx, exception.get());
}

JsResult<Held> new_exception_reporter(JSContext* ctx) {
  return new_native_function(
      ctx, "", 1,
      [](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) -> JsResult<Held> {
        report_exception(ctx, args.empty() ? JS_UNDEFINED : args[0]);
        // Answering undefined lets a promise derived through this handler fulfil, so the same
        // rejection is not passed further down the chain.
        return Held(ctx, JS_UNDEFINED);
      });
}

JsResult<Held> new_dom_exception(JSContext* ctx, std::string_view message, std::string_view name) {
  // Each string is checked before the next step, so the constructor never receives an exception
  // marker as an argument.
  handles::Value message_value = handles::new_string(ctx, message);
  if (message_value.is_exception()) return std::unexpected(Pending{});
  handles::Value name_value = handles::new_string(ctx, name);
  if (name_value.is_exception()) return std::unexpected(Pending{});
  return operations::new_dom_exception(ctx, message_value.get(), name_value.get());
}

}  // namespace qel_js::web
