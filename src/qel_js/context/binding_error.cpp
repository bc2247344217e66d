#include "qel_js/context/binding_error.h"

#include "qel_js/protocol/json.h"

namespace qel_js::inline context::binding_error {

namespace {
constexpr std::size_t kFormattedMessageBytes = 255;
}  // namespace

JSValue make_error_value(JSContext* ctx, const BindingError& error) {
  // The engine's TypeError and RangeError constructors read the message as
  // a C string, so one holding NUL is made empty; a plain Error is given
  // its message whole below, NUL and all.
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
  // The constructors format into a buffer of 256 bytes; a longer message is
  // set whole in place of the cut one.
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
      return JS_EXCEPTION;
    }
  }
  return value;
}

Fields text_fields(std::vector<std::pair<std::string, std::string>> texts) {
  Fields fields;
  fields.reserve(texts.size());
  for (auto& [name, text] : texts) fields.emplace_back(std::move(name), qel_util::JsonValue(std::move(text)));
  return fields;
}

JSValue throw_binding_error(JSContext* ctx, const BindingError& error) {
  JSValue value = make_error_value(ctx, error);
  if (JS_IsException(value)) return value;
  return JS_Throw(ctx, value);
}

}  // namespace qel_js::context::binding_error
