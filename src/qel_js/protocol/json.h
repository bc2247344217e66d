// Script values as JSON value trees, and back.
//
// Native component props, host channel messages, callback error details and
// view commands hand script data to native code as a JsonValue through one
// conversion. It follows the shape of JSON serialisation with rules that keep
// integers exact: an integral number below 9e15 in magnitude becomes an
// integer (unsigned when 0 or more, so -0 gives 0), other finite numbers stay
// floats, NaN and the infinities become null. Object properties whose value is
// undefined, a function or a symbol are left out; such values become null
// elsewhere, as do promises, error objects and big integers. Nesting stops at
// 64 levels and the whole tree holds at most 1,048,576 entries; past either
// the conversion fails with one RangeError. Script exceptions (getters, the
// length read, string conversion) propagate unchanged. Nothing partial is
// returned.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "qel_js/dom/dom.h"
#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_util::JsonValue;

inline constexpr uint32_t kMaxJsonDepth = 64;
inline constexpr uint64_t kMaxJsonEntries = 1'048'576;
inline constexpr const char* kJsonLimitMessage =
    "a native component value is nested deeper than {} or has more than {} entries";

// Converts `value` at `depth` (0 at the top), counting array elements and
// object properties in `entries` (0 at the start of a conversion).
dom::JsResult<JsonValue> js_to_native_value(JSContext* ctx, JSValueConst value, uint32_t depth, uint64_t& entries);
// A whole conversion: depth 0, a fresh entry count.
dom::JsResult<JsonValue> js_to_native_value(JSContext* ctx, JSValueConst value);

// A whole conversion that tells the two failures apart instead of throwing
// the limit's RangeError: a script exception is pending, or the value passed
// the nesting or entry limit (nothing thrown; `json_limit_text` is the text).
enum class JsonFailure : uint8_t { Pending, Limit };
std::expected<JsonValue, JsonFailure> native_component_value(JSContext* ctx, JSValueConst value);
std::string json_limit_text();

// The script value of a JSON tree: every number is read as a double, which
// becomes an integer when it is exactly one of 32 bits (so -0 and 2^31 stay
// doubles); objects have their keys in byte order. Undefined, with no
// exception left pending, when the engine fails.
JSValue json_to_js(JSContext* ctx, const JsonValue& value);

}  // namespace qel_js::protocol
