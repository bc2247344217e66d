/*
 * Turns a method call on a script Node into an operation queued for the core. call_node_method
 * picks the path by name: plain commands are shaped into one value, decoded by the protocol layer
 * and queued, while measurements, scripts and download decisions also draw a request id that ties
 * the queued operation to a promise. The plain path reports errors by throwing, whereas `evaluate`
 * and `decideDownload` turn argument errors into rejections. A function that returns JS_EXCEPTION
 * leaves the exception pending in the context, so code that rejects instead has to take it out
 * first.
 */
#include "qel_js/dom/node_methods.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "qel_js/context/binding_error.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/context/value_host.h"
#include "qel_js/protocol/values.h"
#include "qel_js/ui/components.h"

namespace qel_js::dom {

namespace {

namespace op = qel_core::messages;
using Kind = op::ViewCommandKind;
using binding_error::BindingError;
using binding_error::ErrorClass;

// The result is borrowed from argv: a caller that keeps it must duplicate it.
JSValue method_argument(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

JSValue queue(JSContext* ctx, op::ViewCommand command) {
  if (!push_op(ctx, OpRecord{std::move(command)})) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

// Measurements, scripts and download decisions share this one counter, which lives in the
// context's state for native calls.
std::uint32_t next_request(JSContext* ctx) {
  return native_functions::next_call_id(context_state_or_stop(ctx).natives);
}

// The command is queued before the promise is made, so a refused command leaves no promise
// waiting. `evaluate` works the other way round because it needs a promise to reject.
JSValue measure(JSContext* ctx, NodeId node, Kind kind) {
  const uint32_t call = next_request(ctx);
  if (!push_op(ctx, OpRecord{op::ViewCommand{kind, node, op::ViewOperand{call}}})) return JS_EXCEPTION;
  return components::new_call_promise(ctx, call);
}

// A number as an integer when it is one within the 32-bit signed range,
// else as a float.
JSValue number_value(JSContext* ctx, double v) {
  // The range test guards the cast, which is undefined for values that do not fit. 3.0 becomes the
  // integer 3; 2.5, NaN, the infinities and 2147483648 stay floats; -0 becomes 0.
  if (std::trunc(v) == v && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    return JS_NewInt32(ctx, static_cast<int32_t>(v));
  }
  return JS_NewFloat64(ctx, v);
}

// JS_SetPropertyStr consumes `value` even when it fails, so callers must not free it afterwards.
bool set(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  return JS_SetPropertyStr(ctx, object, name, value) >= 0;
}

// The command value a method hands to the decoder (a new reference), or
// the exception marker.
JSValue shaped_value(JSContext* ctx, std::string_view method, int argc, JSValueConst* argv) {
  const JSValueConst first = method_argument(argc, argv, 0);
  if (method == "setSelection") {
    // Each end is a number, or an object {node, offset} kept as it is for
    // the decoder; a missing end is the start.
    const JSValueConst second = method_argument(argc, argv, 1);
    // Returns a reference the caller owns. Whatever is not an object is coerced to a number: "3"
    // gives 3, null gives 0, and a symbol throws.
    auto end_value = [&](JSValueConst v) -> JSValue {
      if (JS_IsObject(v)) return JS_DupValue(ctx, v);
      double number = 0;
      if (JS_ToFloat64(ctx, &number, v) < 0) return JS_EXCEPTION;
      return number_value(ctx, number);
    };
    JSValue start = end_value(first);
    if (JS_IsException(start)) return JS_EXCEPTION;
    // `setSelection(4)` yields {start: 4, end: 4}. When the start is an object, both ends refer to
    // that same object, each through its own reference.
    JSValue end = end_value(JS_IsUndefined(second) ? first : second);
    if (JS_IsException(end)) {
      // `start` belongs to no object yet, so it is released by hand on the error paths up to the
      // point where `set` takes it.
      JS_FreeValue(ctx, start);
      return JS_EXCEPTION;
    }
    handles::Value object(ctx, JS_NewObject(ctx));
    if (object.is_exception()) {
      JS_FreeValue(ctx, start);
      JS_FreeValue(ctx, end);
      return JS_EXCEPTION;
    }
    // The outcome is kept rather than returned at once: `end` has to reach `set` in either case,
    // since that call is what takes over its reference.
    const bool start_set = set(ctx, object.get(), "start", start);
    if (!set(ctx, object.get(), "end", end) || !start_set) return JS_EXCEPTION;
    return object.release();
  }
  if (method == "scrollToOffset") {
    // Both stay undefined when the argument is not an object, and the decoder is left to judge
    // them.
    handles::Value offset(ctx, JS_UNDEFINED);
    handles::Value animated(ctx, JS_UNDEFINED);
    if (JS_IsObject(first)) {
      offset = handles::Value(ctx, JS_GetPropertyStr(ctx, first, "offset"));
      if (offset.is_exception()) return JS_EXCEPTION;
      animated = handles::Value(ctx, JS_GetPropertyStr(ctx, first, "animated"));
      if (animated.is_exception()) return JS_EXCEPTION;
    }
    handles::Value object(ctx, JS_NewObject(ctx));
    // The single offset serves both axes: {offset: 120, animated: true} becomes {x: 120, y: 120,
    // animated: true}. Each property gets its own reference because the handles still release
    // theirs.
    if (object.is_exception() || !set(ctx, object.get(), "x", JS_DupValue(ctx, offset.get())) ||
        !set(ctx, object.get(), "y", JS_DupValue(ctx, offset.get())) ||
        !set(ctx, object.get(), "animated", JS_DupValue(ctx, animated.get()))) {
      return JS_EXCEPTION;
    }
    return object.release();
  }
  if (method == "command") {
    handles::Value object(ctx, JS_NewObject(ctx));
    if (object.is_exception() || !set(ctx, object.get(), "name", JS_DupValue(ctx, first)) ||
        !set(ctx, object.get(), "args", JS_DupValue(ctx, method_argument(argc, argv, 1)))) {
      return JS_EXCEPTION;
    }
    return object.release();
  }
  if (method == "animateLayout") {
    handles::Value object(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    // Without a configuration object an empty one is sent. The exception check comes first so that
    // the marker is not stored as a property.
    JSValue update = JS_IsObject(first) ? JS_DupValue(ctx, first) : JS_NewObject(ctx);
    if (JS_IsException(update) || !set(ctx, object.get(), "update", update)) return JS_EXCEPTION;
    return object.release();
  }
  // Only a missing or undefined argument is replaced by an empty object; null goes to the decoder
  // as it is.
  if (method == "scrollToEnd" && JS_IsUndefined(first)) return JS_NewObject(ctx);
  return JS_DupValue(ctx, first);
}

// The command a method queues, by the method's name.
std::string_view command_name(std::string_view method) {
  if (method == "command") return "native";
  if (method == "scrollToOffset") return "scrollTo";
  if (method == "animateLayout") return "layoutAnimation";
  // The view refers to the caller's own characters, so it is valid only as long as the method name
  // is.
  return method;
}

// Rejects the promise of request `id` with an error of `kind`.
JSValue reject(JSContext* ctx, JSValue promise, std::uint32_t id, ErrorClass kind, std::string message) {
  // Takes over `promise`: it is either handed back to the caller or released here when settling
  // fails.
  if (components::settle_call(ctx, id, BindingError{kind, std::move(message), {}})) {
    JS_FreeValue(ctx, promise);
    return JS_EXCEPTION;
  }
  return promise;
}

// `timeout` in milliseconds as whole seconds and rounded nanoseconds.
EvaluateTimeout split_timeout(double milliseconds) {
  // Expects a positive, finite value, which `evaluate` checks beforehand. 1500.25 ms gives 1
  // second and 500250000 nanoseconds.
  const double seconds = milliseconds / 1000.0;
  EvaluateTimeout out;
  out.seconds = static_cast<std::uint64_t>(std::floor(seconds));
  double nanos = std::round((seconds - std::floor(seconds)) * 1e9);
  // Rounding can reach a full second: 999.9999999 ms leaves 0.9999999999 s, which rounds to 1e9
  // nanoseconds and is carried over as 1 second and 0.
  if (nanos >= 1e9) {
    ++out.seconds;
    nanos = 0;
  }
  out.nanoseconds = static_cast<std::uint32_t>(nanos);
  return out;
}

// The id and promise come first so that the argument checks can reject rather than throw. The node
// is looked up at the start but judged last, so a bad script or option is reported ahead of a bad
// `this`.
JSValue evaluate(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  const std::optional<NodeId> node = node_id_of(ctx, self);
  const std::uint32_t id = next_request(ctx);
  JSValue promise = components::new_call_promise(ctx, id);
  if (JS_IsException(promise)) return promise;
  const JSValueConst script_value = method_argument(argc, argv, 0);
  std::optional<std::string> script;
  // No coercion takes place: a number is refused rather than run as its text.
  if (JS_IsString(script_value)) script = protocol::string_of(ctx, script_value);
  if (!script) return reject(ctx, promise, id, ErrorClass::TypeError, kEvaluateNeedsScript);
  EvaluateTimeout timeout;
  const JSValueConst options = method_argument(argc, argv, 1);
  // Undefined keeps the default time-out, but null counts as a wrong type.
  if (!JS_IsUndefined(options)) {
    if (!JS_IsObject(options)) return reject(ctx, promise, id, ErrorClass::TypeError, kEvaluateOptionsType);
    handles::Value value(ctx, JS_GetPropertyStr(ctx, options, "timeout"));
    if (value.is_exception()) {
      // The getter's own error is discarded in favour of the fixed message. It must be taken out,
      // or it would stay pending while a normal value is returned.
      handles::take_exception(ctx);
      return reject(ctx, promise, id, ErrorClass::TypeError, kEvaluateTimeoutUnreadable);
    }
    if (!JS_IsUndefined(value.get())) {
      const std::optional<double> ms = protocol::number_of(value.get());
      if (!ms) return reject(ctx, promise, id, ErrorClass::TypeError, kEvaluateTimeoutType);
      // Written as a negated comparison so that NaN fails as well. The upper bound itself is
      // accepted.
      if (!(*ms > 0) || !std::isfinite(*ms) || *ms > 4294967295.0) {
        return reject(ctx, promise, id, ErrorClass::RangeError, kEvaluateTimeoutRange);
      }
      timeout = split_timeout(*ms);
    }
  }
  if (!node) return reject(ctx, promise, id, ErrorClass::TypeError, kNotANode);
  op::EvaluateScript command{std::move(*script), timeout.seconds, timeout.nanoseconds, *node, id};
  if (!push_op(ctx, OpRecord{std::move(command)})) {
    // The refused push left an exception pending; it is removed because the promise now carries
    // the failure.
    handles::take_exception(ctx);
    return reject(ctx, promise, id, ErrorClass::Error, kEvaluateStopped);
  }
  return promise;
}

// What `decideDownload` makes of its arguments: the request, the
// argument error to reject with, or the marker that reading an option
// threw (its exception is pending).
struct ThrownWhileReading {};
using DecisionRead =
    std::variant<qel_core::records::DownloadDecisionRequest, std::string, ThrownWhileReading>;

std::string argument_error(JSContext* ctx, std::string_view argument, std::string_view expected, JSValueConst value) {
  // The empty frame exists only to reach `describe`, which words the value for the message.
  value_host::JsHostFrame frame{ctx, 0, nullptr, JS_UNDEFINED, JS_UNDEFINED};
  const value_host::ScriptValueHost values(frame);
  // The format text is checked at run time, so kDecideArgument has to keep placeholders that fit
  // these three arguments.
  return fmt::format(fmt::runtime(kDecideArgument), argument, expected, values.describe(value));
}

// Checks the id, then `path`, then `overwrite`, and stops at the first problem. It leaves the
// request's node and request id for decide_download to fill in.
DecisionRead read_decision(JSContext* ctx, int argc, JSValueConst* argv) {
  const JSValueConst id_value = method_argument(argc, argv, 0);
  std::optional<std::string> id;
  if (JS_IsString(id_value)) id = protocol::string_of(ctx, id_value);
  if (!id) return argument_error(ctx, "id", "a string", id_value);
  qel_core::records::DownloadDecisionRequest request;
  request.id = std::move(*id);
  const JSValueConst options = method_argument(argc, argv, 1);
  // A request without a destination is a valid result, not an error.
  if (JS_IsUndefined(options) || JS_IsNull(options)) return request;
  if (!JS_IsObject(options)) return argument_error(ctx, "decision", "an object", options);
  handles::Value path(ctx, JS_GetPropertyStr(ctx, options, "path"));
  if (path.is_exception()) return ThrownWhileReading{};
  if (JS_IsString(path.get())) {
    request.destination = protocol::string_of(ctx, path.get());
    if (!request.destination) return argument_error(ctx, "path", "a string", path.get());
  } else if (!JS_IsUndefined(path.get()) && !JS_IsNull(path.get())) {
    return argument_error(ctx, "path", "a string", path.get());
  }
  handles::Value overwrite(ctx, JS_GetPropertyStr(ctx, options, "overwrite"));
  if (overwrite.is_exception()) return ThrownWhileReading{};
  if (JS_IsBool(overwrite.get())) {
    // Only real booleans are accepted. Unlike `path`, where null means absent, a null `overwrite`
    // is an argument error.
    request.overwrite = JS_ToBool(ctx, overwrite.get()) == 1;
  } else if (!JS_IsUndefined(overwrite.get())) {
    return argument_error(ctx, "overwrite", "a boolean", overwrite.get());
  }
  return request;
}

// `decideDownload(id, {path, overwrite})` accepts the download `id` that the
// web view offered into `path`; without a path it cancels it. The promise
// settles once the download got there (started, or stopped); every failure
// rejects it.
JSValue decide_download(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  // Arguments are read before an id is drawn. If an option getter throws, the promise is rejected
  // with the script's own error, where `evaluate` would substitute a fixed message.
  DecisionRead read = read_decision(ctx, argc, argv);
  if (std::holds_alternative<ThrownWhileReading>(read)) {
    handles::Value thrown = handles::take_exception(ctx);
    return native_functions::promise_rejected_with(ctx, thrown.get());
  }
  const std::optional<NodeId> node = node_id_of(ctx, self);
  const std::uint32_t call = next_request(ctx);
  JSValue promise = components::new_call_promise(ctx, call);
  if (JS_IsException(promise)) return promise;
  if (auto* message = std::get_if<std::string>(&read)) {
    return reject(ctx, promise, call, ErrorClass::TypeError, std::move(*message));
  }
  if (!node) return reject(ctx, promise, call, ErrorClass::TypeError, kNotANode);
  auto& request = std::get<qel_core::records::DownloadDecisionRequest>(read);
  // The call id travels inside the request, which lets the later outcome find this promise.
  request.node = *node;
  request.request = call;
  // The core runs the call in command order, after the commands queued
  // before it; the decision's outcome answers the promise later.
  auto body = std::make_shared<qel_core::records::CallBody>(
      [request = std::move(request)](qel_core::records::ServiceRequests& out) mutable
      -> std::expected<qel_core::records::CallResult, std::string> {
        // Moves the captured request out, hence the `mutable` lambda: the body is good for one
        // run. The empty result returned next is not the decision's outcome.
        out.push_back(qel_core::records::ServiceRequest{std::move(request)});
        return qel_core::records::CallResult{};
      });
  op::CoreCall command{op::CoreCallKind::RunAgainstCore, 0, nullptr, std::move(body)};
  if (!push_op(ctx, OpRecord{std::move(command)})) {
    handles::take_exception(ctx);
    return reject(ctx, promise, call, ErrorClass::Error, kDecideStopped);
  }
  return promise;
}

}  // namespace

JSValue call_node_method(JSContext* ctx, JSValueConst node, const char* name, int argc, JSValueConst* argv) {
  const std::string_view method(name);
  // These two are dispatched ahead of the node check because they reject for a wrong `this`,
  // whereas the check below throws.
  if (method == "evaluate") return evaluate(ctx, node, argc, argv);
  if (method == "decideDownload") return decide_download(ctx, node, argc, argv);
  const std::optional<NodeId> id = node_id_of(ctx, node);
  if (!id) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  if (method == "measure") return measure(ctx, *id, Kind::Measure);
  if (method == "measureScrollPosition") return measure(ctx, *id, Kind::MeasureScrollPosition);
  // The handle owns the shaped value and keeps it alive while decode_command reads it.
  handles::Value value(ctx, shaped_value(ctx, method, argc, argv));
  if (value.is_exception()) return JS_EXCEPTION;
  protocol::CommandDecode decoded = protocol::decode_command(ctx, command_name(method), value.get());
  // A name the decoder does not know queues nothing and returns undefined without an error.
  if (std::holds_alternative<protocol::NotACommand>(decoded)) return JS_UNDEFINED;
  if (std::holds_alternative<protocol::DecodeThrown>(decoded)) return JS_EXCEPTION;
  if (const auto* failed = std::get_if<protocol::DecodeFailed>(&decoded)) {
    const std::string message = "qel: " + std::string(method) + ": " + failed->message;
    // The text goes through "%s" so that a percent sign in the decoder's message is not read as a
    // format directive.
    return JS_ThrowTypeError(ctx, "%s", message.c_str());
  }
  protocol::DecodedCommand& command = std::get<protocol::DecodedCommand>(decoded);
  op::ViewCommand out{command.kind, *id, std::move(command.data)};
  out.code = command.code;
  return queue(ctx, std::move(out));
}

}  // namespace qel_js::dom
