#include "qel_js/host/errors.h"

#include <string>
#include <utility>

#include "qel_js/protocol/json.h"
#include "qel_js/services/results.h"

namespace qel_js::host {
namespace {

using binding_error::BindingError;
using binding_error::ErrorClass;

// The engine formats an error's message into a buffer of this many bytes
// and a NUL; a longer message is set whole in place of the cut one.
constexpr std::size_t kFormattedMessageBytes = 255;

// The error object with its class and message, without the fields; the
// exception marker (pending) when it could not be made.
JSValue new_error_object(JSContext* ctx, const BindingError& error) {
  // The engine's TypeError and RangeError read the message as a C string,
  // so one holding NUL is made empty; a plain Error is given its message
  // whole below, NUL and all.
  const bool has_nul = error.message.find('\0') != std::string::npos;
  const std::string message = has_nul ? std::string() : error.message;
  JSValue value;
  switch (error.kind) {
    case ErrorClass::TypeError:
      value = JS_NewTypeError(ctx, "%s", message.c_str());
      break;
    case ErrorClass::RangeError:
      value = JS_NewRangeError(ctx, "%s", message.c_str());
      break;
    default:
      value = JS_NewPlainError(ctx, "%s", message.c_str());
      break;
  }
  if (JS_IsException(value)) return value;
  const bool whole_error = error.kind == ErrorClass::Error && has_nul;
  if (message.size() >= kFormattedMessageBytes || whole_error) {
    const std::string& text = whole_error ? error.message : message;
    JSValue whole = JS_NewStringLen(ctx, text.data(), text.size());
    if (JS_IsException(whole) ||
        JS_DefinePropertyValueStr(ctx, value, "message", whole, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
      JS_FreeValue(ctx, value);
      return JS_EXCEPTION;
    }
  }
  return value;
}

}  // namespace

JSValue throw_binding_error(JSContext* ctx, const BindingError& error) {
  JSValue value = new_error_object(ctx, error);
  if (JS_IsException(value)) return JS_GetException(ctx);
  for (const auto& [name, field] : error.fields) {
    JSValue converted = protocol::json_to_js(ctx, field);
    // A name that cannot become a key is skipped.
    JSAtom key = JS_NewAtomLen(ctx, name.data(), name.size());
    if (key == JS_ATOM_NULL) {
      JS_FreeValue(ctx, converted);
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    const int defined = JS_DefinePropertyValue(ctx, value, key, converted, JS_PROP_C_W_E);
    JS_FreeAtom(ctx, key);
    if (defined < 0) {
      JS_FreeValue(ctx, value);
      return JS_GetException(ctx);
    }
  }
  return value;
}

JSValue throw_service_error(JSContext* ctx, qel_core::system::ServiceError error) {
  BindingError converted = services::results::to_binding_error(std::move(error));
  JSValue value = throw_binding_error(ctx, converted);
  drop_binding_error(std::move(converted));
  return JS_Throw(ctx, value);
}

void drop_binding_error(BindingError&& error) {
  BindingError dropped = std::move(error);
}

}  // namespace qel_js::host
