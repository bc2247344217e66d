// The binding toolkit of the web classes: how native code holds script
// values, converts and reads them, calls script functions, makes and
// settles promises, makes native functions with bound values, throws the
// program's own TypeErrors and RangeErrors, reports exceptions of script
// callbacks and makes DOMExceptions.
//
// Conventions every web class follows:
// - Engine thread only, inside an entry into the script, with that
//   entry's context.
// - An operation that can fail inside the engine answers `JsResult<T>`:
//   the error `Pending` always means a script exception is pending in the
//   context; callers pass it outward until the native entry returns
//   JS_EXCEPTION. Only `promise_call` takes a pending exception out of the
//   context (it becomes the rejection).
// - Owned values are `Held` (handles::ScriptValue): one reference released
//   at runtime level, so native records can keep them and drop them in
//   finalizers.
// - An exception thrown by script that a web algorithm calls back (a
//   listener, an abort algorithm) is never passed to the caller: it goes to
//   `report_exception`, whose job throws it again so the job pump reports
//   it as an uncaught script error after the current script work.
// - The engine's operations the web classes use (`Promise`, `setTimeout`,
//   `DOMException`, `WeakRef`, `DataView`, `queueMicrotask`) are the ones
//   the context was set up with (web/operations.h): a script that replaces
//   a global or a prototype's member changes what it sees itself, not what
//   the classes do. (`performance` is still read at the time of use.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::web {

using Held = handles::ScriptValue;
using dom::JsResult;
using dom::Pending;

inline constexpr const char* kNotAFunctionSuffix = " is not a function";
// How a NUL in a thrown message is written.
inline constexpr const char* kEscapedNul = "\\u0000";

// --- Native entries -------------------------------------------------------------

// The argument at `i` of a native entry, undefined past the end.
inline JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }
// An operation's outcome as a native entry's return value: the value (given
// up to the engine), undefined for void, or JS_EXCEPTION.
inline JSValue returned(JsResult<Held> result) { return result ? result->release() : JS_EXCEPTION; }
inline JSValue returned(JsResult<void> result) { return result ? JS_UNDEFINED : JS_EXCEPTION; }
// Strict equality where one side is known to be an object: identity.
inline bool same_object(JSValueConst a, JSValueConst b) {
  return JS_IsObject(a) && JS_IsObject(b) && JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
}

// --- Values and text ----------------------------------------------------------

// String(value) as owned UTF-8: each lone surrogate becomes one U+FFFD and
// any other invalid sequence U+FFFD per maximal subpart. Pending when the
// conversion throws.
JsResult<std::string> value_to_string(JSContext* ctx, JSValueConst value);

// Throws a TypeError (RangeError, SyntaxError) whose message is `message` exactly (a
// percent sign is not a format directive; a NUL in it is written as
// `kEscapedNul`). Answers Pending so callers can `return std::unexpected(...)`.
Pending throw_type_error(JSContext* ctx, std::string_view message);
Pending throw_range_error(JSContext* ctx, std::string_view message);
Pending throw_syntax_error(JSContext* ctx, std::string_view message);

// A whole number in the 32-bit range as an integer value (-0 excepted),
// any other as a double.
JSValue number_value(JSContext* ctx, double value);

// The engine's number conversion (ToNumber as f64).
JsResult<double> to_number(JSContext* ctx, JSValueConst value);

// An ordinary property get by UTF-8 name.
JsResult<Held> get_property(JSContext* ctx, JSValueConst object, std::string_view name);

// Calls `function` with `this_value` and `args`; does not test that it is
// callable (the engine's own TypeError then).
JsResult<Held> call_function(JSContext* ctx, JSValueConst function, JSValueConst this_value,
                             std::span<const JSValueConst> args = {});
// Reads `name` of `object` and calls it with `object` as this-value.
JsResult<Held> invoke_method(JSContext* ctx, JSValueConst object, std::string_view name,
                             std::span<const JSValueConst> args = {});

// An optional callback member of an option dictionary: nothing for
// undefined or null, the function, or TypeError "<name> is not a function".
JsResult<std::optional<Held>> get_callback_member(JSContext* ctx, JSValueConst dictionary, std::string_view name);

// What an ArrayBufferView is: a DataView, or a typed array with the
// engine's element type; its buffer, byte window and element size.
struct ViewParts {
  bool data_view = false;
  int typed_array_type = -1;  // JSTypedArrayEnum; -1 for a DataView
  Held buffer;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
  uint64_t bytes_per_element = 1;
};

// The parts of a typed array or DataView (the global `DataView` as it is
// now); none for anything else. An engine failure on a typed array is
// dropped; an exception of a DataView's getters stays pending.
std::optional<ViewParts> view_parts(JSContext* ctx, JSValueConst value);

// The bytes of a BufferSource: an ArrayBuffer's whole contents, or a
// view's window cut to its buffer's current size; empty for a detached
// buffer (its exception is dropped); none for any other value. The span
// points into engine memory and is valid only until script runs again.
std::optional<std::span<const uint8_t>> buffer_source_bytes(JSContext* ctx, JSValueConst value);

// The object's own enumerable string-keyed properties in the engine's
// order, each key as text and its value read with an ordinary get: the
// keys are listed once, then each key's descriptor is read followed by
// its value (a key that is gone or not enumerable by then is skipped).
JsResult<std::vector<std::pair<std::string, Held>>> own_enumerable_entries(JSContext* ctx, JSValueConst object);

// A new Array holding `values` in order.
JsResult<Held> array_from_values(JSContext* ctx, std::vector<Held> values);

// --- Promises -------------------------------------------------------------------

// A promise with its resolve and reject functions. Settling does not use
// the capability up; the holder drops it when done.
struct PromiseCapability {
  Held promise;
  Held resolve;
  Held reject;
};

// A callback taken from an option dictionary with its this-value (the
// dictionary); an absent member holds undefined.
struct CallbackMember {
  Held function;
  Held this_value;
};

JsResult<PromiseCapability> new_promise_capability(JSContext* ctx);
JsResult<Held> promise_resolved_with(JSContext* ctx, JSValueConst value);
JsResult<Held> promise_rejected_with(JSContext* ctx, JSValueConst reason);
// Calls the capability's resolve or reject function with `value`; a throw
// of that function is dropped (a settled capability ignores later calls).
void resolve_capability(JSContext* ctx, const PromiseCapability& capability, JSValueConst value);
void reject_capability(JSContext* ctx, const PromiseCapability& capability, JSValueConst reason);
// `value` (a promise, or a promise resolved with it) reacted to through
// the saved Promise.prototype.then, whatever `then` the promise carries.
JsResult<Held> promise_then(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected);
// The member called with `args`, its outcome as a promise: resolved with
// undefined for an absent member, rejected with what the call threw (no
// exception stays pending), else resolved with its result. Pending only
// when the promise itself cannot be made.
JsResult<Held> promise_call(JSContext* ctx, const CallbackMember& member, std::span<const JSValueConst> args = {});

// --- Native functions -------------------------------------------------------------

// The body of a native function: the call's this-value and arguments and
// the values bound to the function at creation. Its value is the call's
// result; Pending leaves the pending exception as the call's exception.
using NativeBody = std::function<JsResult<Held>(JSContext* ctx, JSValueConst this_value,
                                                std::span<const JSValueConst> args, std::span<const JSValue> bound)>;

// A list of owned values (an initializer list would copy them).
template <class... Values>
std::vector<Held> held_list(Values&&... values) {
  std::vector<Held> list;
  list.reserve(sizeof...(values));
  (list.push_back(std::forward<Values>(values)), ...);
  return list;
}

// A new function object of the "WebFunction" class that owns `bound`
// (traced by the collector) and runs `body` when called.
JsResult<Held> new_native_function(JSContext* ctx, std::string_view name, int32_t length, NativeBody body,
                                   std::vector<Held> bound = {});

// --- Reporting and errors -----------------------------------------------------------

// Hands `exception` to a job that throws it again, so the job pump reports
// it as an uncaught script error; neither the caller nor its caller sees it.
void report_exception(JSContext* ctx, JSValueConst exception);
// Takes the pending exception out of the context and reports it.
void report_pending_exception(JSContext* ctx);
// A native function that reports its first argument (undefined when called
// without one) and answers undefined: a promise rejection handler.
JsResult<Held> new_exception_reporter(JSContext* ctx);

// A DOMException made with the engine's own `DOMException` class, with
// (message, name).
JsResult<Held> new_dom_exception(JSContext* ctx, std::string_view message, std::string_view name);

}  // namespace qel_js::web
