/*
 * Settles service work for scripts. A service error becomes a binding error by class, message and
 * properties, while a conversion runs against a host frame that lives just for the call. Its
 * failure comes back as a rejected promise instead of a thrown exception, so the caller receives
 * an ordinary value either way.
 */
#include "qel_js/services/results.h"

#include "qel_js/host/errors.h"

namespace qel_js::services::results {
namespace {

using qel_core::executor::ServiceErrorClass;

binding_error::ErrorClass class_of(ServiceErrorClass kind) {
  switch (kind) {
    case ServiceErrorClass::TypeError: return binding_error::ErrorClass::TypeError;
    case ServiceErrorClass::RangeError: return binding_error::ErrorClass::RangeError;
    // Leaves the switch to share the final return, which also covers a value outside the
    // enumerators.
    case ServiceErrorClass::Error: break;
  }
  return binding_error::ErrorClass::Error;
}

}  // namespace

binding_error::BindingError to_binding_error(ServiceError error) {
  return binding_error::BindingError{class_of(error.error_class), std::move(error.message),
                                      binding_error::text_fields(std::move(error.props))};
}

qel_util::Result<JSValue> make_value(JSContext* ctx, const std::function<Converted(ScriptValueHost&)>& convert) {
  value_host::JsHostFrame frame{ctx, 0, nullptr, JS_UNDEFINED, JS_UNDEFINED};
  ScriptValueHost host(frame);
  Converted converted = convert(host);
  if (converted) {
    // A conversion may succeed with an exception still pending; it is taken here so that it does
    // not accompany the returned value.
    if (frame.exception && JS_HasException(ctx)) handles::take_exception(ctx);
    return converted->release();
  }
  handles::Value reason;
  if (frame.exception && JS_HasException(ctx)) {
    reason = handles::take_exception(ctx);
  } else {
    reason = handles::Value(ctx, host::throw_binding_error(ctx, to_binding_error(std::move(converted.error()))));
  }
  JSValue promise = native_functions::promise_rejected_with(ctx, reason.get());
  // Here alone the Result itself is a failure: a failed conversion normally yields a successful
  // Result holding a rejected promise.
  if (JS_IsException(promise)) return qel_util::fail("{}", "the rejection of a failed conversion could not be made");
  return promise;
}

std::optional<std::expected<bool, ServiceError>> BooleanQuery::poll(const qel_core::executor::Waker& waker) {
  std::optional<std::expected<uint8_t, std::string>> answer = query_.poll(waker);
  if (!answer) return std::nullopt;
  if (!*answer) return std::unexpected(ServiceError{std::move(answer->error())});
  // Any nonzero byte counts as true: 0 gives false, 1 and 2 both give true.
  return **answer != 0;
}

Converted nothing_value(ScriptValueHost& host) { return host.make_undefined(); }

Converted bool_value(ScriptValueHost& host, bool value) { return host.make_bool(value); }

Converted opened_value(ScriptValueHost& host, bool opened) {
  value_host::HostResult<handles::Value> object = host.make_object();
  if (!object) return std::unexpected(ServiceError{object.error()});
  value_host::HostResult<void> set = host.set_property(object->get(), "opened", host.make_bool(opened));
  if (!set) return std::unexpected(ServiceError{set.error()});
  return std::move(*object);
}

}  // namespace qel_js::services::results
