/*
 * Converts in both directions by recursion. convert_value walks a script value into a JSON tree,
 * passing one entry counter by reference through all levels so that the limit covers the whole
 * tree, and reports failure as a kind. js_to_native_value turns that kind into a pending
 * exception, whereas native_component_value returns it as it is and also recognises tree nodes.
 * convert_json builds script values from a tree, and json_to_js hides its failures from the
 * caller.
 */
#include "qel_js/protocol/json.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "qel_core/element/json_host.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_util/utf.h"

namespace qel_js::protocol {

namespace {

using qel_util::json::JsonArray;
using qel_util::json::JsonNumber;
using qel_util::json::JsonObject;

// The engine formats error messages into a 256-byte buffer, so the text is cut to 255 bytes here.
// The loop steps back over UTF-8 continuation bytes to avoid splitting a character: with a
// two-byte character at 254 and 255, the cut moves to 254.
dom::Pending throw_limit(JSContext* ctx) {
  std::string text = json_limit_text();
  if (text.size() > 255) {
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  JS_ThrowRangeError(ctx, "%s", text.c_str());
  return {};
}

JsonValue number_value(double x) {
  if (std::isnan(x) || std::isinf(x)) return JsonValue(nullptr);
  // 9e15 lies just under 2^53 (about 9.007e15), so every integer that passes is exact as a double
  // and fits the casts. -0 passes x >= 0 and becomes unsigned 0; 9e15 itself stays a double.
  if (x == std::trunc(x) && std::fabs(x) < 9e15) {
    if (x >= 0) return JsonValue(JsonNumber::from_u64(static_cast<uint64_t>(x)));
    return JsonValue(JsonNumber::from_i64(static_cast<int64_t>(x)));
  }
  return JsonValue(x);
}

// Skipped as object properties, null elsewhere. A constructor (a class, or
// a function written with the function keyword) is kept, as null.
bool is_left_out(JSContext* ctx, JSValueConst v) {
  return JS_IsUndefined(v) || (JS_IsFunction(ctx, v) && !JS_IsConstructor(ctx, v)) || JS_IsSymbol(v);
}

using handles::PropertyList;

// With `nodes`, an element of the tree becomes {"$qelNode": id}, the form
// in which a component prop carries a node.
std::expected<JsonValue, JsonFailure> convert_value(JSContext* ctx, JSValueConst value, uint32_t depth,
                                                    uint64_t& entries, bool nodes = false) {
  // Also ends cycles: an object that contains itself fails at depth 65 instead of recursing
  // without end.
  if (depth > kMaxJsonDepth) return std::unexpected(JsonFailure::Limit);
  // A long concatenated string has its own engine tag (a rope) and must reach the string case; in
  // the default case it would become null.
  const int tag = handles::kind_tag(value);
  switch (tag) {
    case JS_TAG_BOOL:
      return JsonValue(static_cast<bool>(JS_VALUE_GET_BOOL(value)));
    case JS_TAG_INT: {
      const int32_t i = JS_VALUE_GET_INT(value);
      return i >= 0 ? JsonValue(JsonNumber::from_u64(static_cast<uint64_t>(i)))
                    : JsonValue(JsonNumber::from_i64(i));
    }
    case JS_TAG_FLOAT64:
      return number_value(JS_VALUE_GET_FLOAT64(value));
    case JS_TAG_STRING: {
      handles::CString text(ctx, value);
      if (!text.ok()) return std::unexpected(JsonFailure::Pending);
      return JsonValue(text.str());
    }
    case JS_TAG_OBJECT:
      break;
    default:
      return JsonValue(nullptr);
  }
  if (nodes) {
    // Must come before the array and object steps, which would otherwise walk the element's own
    // properties. The id object adds nothing to the entry count.
    if (std::optional<dom::NodeId> id = dom::node_id_of(ctx, value)) {
      JsonObject node;
      node.insert_or_assign(std::string(qel_core::element::kJsonNodeKey), JsonValue(JsonNumber::from_u64(*id)));
      return JsonValue(std::move(node));
    }
  }
  if (JS_IsArray(value)) {
    int64_t length = 0;
    if (JS_GetLength(ctx, value, &length) < 0) return std::unexpected(JsonFailure::Pending);
    if (length < 0) length = 0;
    // The length is charged in full before an element is read, so holes count too and a huge array
    // fails at once. The min keeps the unsigned subtraction from wrapping. With 2 entries used,
    // 1,048,574 remain, and a length of 1,048,575 is refused.
    if (static_cast<uint64_t>(length) > kMaxJsonEntries - std::min(entries, kMaxJsonEntries)) {
      return std::unexpected(JsonFailure::Limit);
    }
    entries += static_cast<uint64_t>(length);
    JsonArray out;
    out.reserve(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
      handles::Value item(ctx, JS_GetPropertyInt64(ctx, value, i));
      if (item.is_exception()) return std::unexpected(JsonFailure::Pending);
      // Null keeps the later elements at their index; the object loop below drops such values
      // instead.
      if (is_left_out(ctx, item.get())) {
        out.emplace_back(nullptr);
        continue;
      }
      auto converted = convert_value(ctx, item.get(), depth + 1, entries, nodes);
      if (!converted) return converted;
      out.push_back(std::move(*converted));
    }
    return JsonValue(std::move(out));
  }
  // Plain functions get this far only at the top level; inside arrays and objects is_left_out has
  // caught them, and constructors alone arrive here.
  if (JS_IsFunction(ctx, value) || JS_IsPromise(value) || JS_IsError(value)) return JsonValue(nullptr);
  PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(JsonFailure::Pending);
  }
  JsonObject out;
  for (uint32_t i = 0; i < props.len; ++i) {
    // Counted before the read, so a property that is then left out still uses up an entry.
    if (++entries > kMaxJsonEntries) return std::unexpected(JsonFailure::Limit);
    handles::Value item(ctx, JS_GetProperty(ctx, value, props.tab[i].atom));
    if (item.is_exception()) return std::unexpected(JsonFailure::Pending);
    if (is_left_out(ctx, item.get())) continue;
    auto converted = convert_value(ctx, item.get(), depth + 1, entries, nodes);
    if (!converted) return converted;
    handles::AtomText key(ctx, props.tab[i].atom);
    if (!key.ok()) return std::unexpected(JsonFailure::Pending);
    out.insert_or_assign(key.str(), std::move(*converted));
  }
  return JsonValue(std::move(out));
}

}  // namespace

dom::JsResult<JsonValue> js_to_native_value(JSContext* ctx, JSValueConst value, uint32_t depth, uint64_t& entries) {
  std::expected<JsonValue, JsonFailure> converted = convert_value(ctx, value, depth, entries);
  if (converted) return std::move(*converted);
  // Only the limit needs a throw: for Pending the engine already holds the script's exception, and
  // a new one would replace it.
  if (converted.error() == JsonFailure::Limit) throw_limit(ctx);
  return std::unexpected(dom::Pending{});
}

// On Limit no exception is pending, so the caller must check the kind before it returns to the
// engine.
std::expected<JsonValue, JsonFailure> native_component_value(JSContext* ctx, JSValueConst value) {
  uint64_t entries = 0;
  return convert_value(ctx, value, 0, entries, true);
}

std::string json_limit_text() { return fmt::format(kJsonLimitMessage, kMaxJsonDepth, kMaxJsonEntries); }

dom::JsResult<JsonValue> js_to_native_value(JSContext* ctx, JSValueConst value) {
  uint64_t entries = 0;
  return js_to_native_value(ctx, value, 0, entries);
}

namespace {
// The conversion; the exception marker when the engine fails.
JSValue convert_json(JSContext* ctx, const JsonValue& value) {
  using qel_util::json::JsonType;
  switch (value.type()) {
    case JsonType::Null:
      return JS_NULL;
    case JsonType::Bool:
      return JS_NewBool(ctx, *value.as_bool());
    case JsonType::Number: {
      // Every number goes through a double first; one that is exactly a
      // 32-bit integer (not -0) is that integer.
      const double d = value.as_number()->as_f64();
      // The range test comes first because casting a double outside the 32-bit range is undefined
      // behaviour. NaN fails the comparisons and stays a double.
      if (d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
        return JS_NewInt32(ctx, static_cast<int32_t>(d));
      }
      return JS_NewFloat64(ctx, d);
    }
    case JsonType::String: {
      const std::string& s = *value.as_string();
      return JS_NewStringLen(ctx, s.data(), s.size());
    }
    case JsonType::Array: {
      handles::Value array(ctx, JS_NewArray(ctx));
      if (array.is_exception()) return JS_EXCEPTION;
      uint32_t i = 0;
      for (const JsonValue& item : *value.as_array()) {
        JSValue v = convert_json(ctx, item);
        if (JS_IsException(v)) return JS_EXCEPTION;
        // The engine takes over v even when the call fails, so v is not freed here; the handle
        // frees the half-built array.
        if (JS_SetPropertyUint32(ctx, array.get(), i++, v) < 0) return JS_EXCEPTION;
      }
      return array.release();
    }
    case JsonType::Object: {
      handles::Value object(ctx, JS_NewObject(ctx));
      if (object.is_exception()) return JS_EXCEPTION;
      for (const auto& [key, item] : *value.as_object()) {
        JSValue v = convert_json(ctx, item);
        if (JS_IsException(v)) return JS_EXCEPTION;
        JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
        if (atom == JS_ATOM_NULL) {
          // No call has taken v yet on this path, so it must be freed by hand.
          // JS_DefinePropertyValue below consumes it whatever the result.
          JS_FreeValue(ctx, v);
          return JS_EXCEPTION;
        }
        // Defining, rather than setting, makes an own property under any key: "__proto__" becomes
        // plain data and leaves the prototype alone.
        const int r = JS_DefinePropertyValue(ctx, object.get(), atom, v, JS_PROP_C_W_E);
        JS_FreeAtom(ctx, atom);
        if (r < 0) return JS_EXCEPTION;
      }
      return object.release();
    }
  }
  return JS_NULL;
}
}  // namespace

JSValue json_to_js(JSContext* ctx, const JsonValue& value) {
  JSValue converted = convert_json(ctx, value);
  if (!JS_IsException(converted)) return converted;
  // The exception is taken and freed so that it cannot surface in a later, unrelated call.
  // Undefined then marks failure clearly, since a JSON null gives a script null.
  JS_FreeValue(ctx, JS_GetException(ctx));
  return JS_UNDEFINED;
}

}  // namespace qel_js::protocol
