// Small prop value decoders: handler prop names, text input keywords and
// accessibility records.
//
// None of them fails: a value of the wrong type, or a string that is not
// listed, is "not valid" (255 for keyword codes, none for optional values)
// and the prop decoder decides what that means for the prop. Keywords and
// names are matched exactly and case-sensitively. Property reads follow the
// protocol's rule: an undefined property is absent, a read that throws is
// absent too and its error is dropped.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_js/context/handles.h"
#include "qel_util/quoted.h"
#include "quickjs.h"

namespace qel_js::protocol {

inline constexpr uint8_t kNotValid = 255;
inline constexpr uint8_t kNotAnEventProp = 255;

// --- Handler prop names ----------------------------------------------------------

// The 20 touch and responder handler names, by ResponderKind.
extern const std::array<std::string_view, 20> kResponderPropNames;
std::optional<uint8_t> responder_prop_kind(std::string_view name);
// The EventKind that an event prop name selects, or 255.
uint8_t event_prop_kind(std::string_view name);
// Whether `dom::set_prop` consults the event table for a name: more than two
// bytes, "on", then an ASCII capital letter.
bool looks_like_event_prop(std::string_view name);

// --- Property reads ----------------------------------------------------------------

// The named property of an object; none when the value is not an object, the
// property is undefined, or the read throws (the error is dropped).
std::optional<handles::Value> get_opt_property(JSContext* ctx, JSValueConst value, const char* name);

// The number a value holds (an integer or a float); none for any other type.
std::optional<double> number_of(JSValueConst v);

// Whether the value is an array, also behind a proxy (an array's proxy is
// an array; a revoked proxy is not).
bool is_array(JSContext* ctx, JSValueConst value);
// Element `i` of an array; none when the read throws (its error is dropped).
std::optional<handles::Value> array_element(JSContext* ctx, JSValueConst array, uint32_t i);

// A string's text; none for other values and when the text cannot be read.
std::optional<std::string> string_of(JSContext* ctx, JSValueConst value);

using KeywordTable = std::initializer_list<std::pair<std::string_view, uint8_t>>;
// The code of a string listed in `table` (exact bytes), else `otherwise`;
// non-strings give `otherwise`.
uint8_t keyword_code(JSContext* ctx, JSValueConst value, KeywordTable table, uint8_t otherwise = 255);
// STRICT: true only for the boolean true.
inline bool is_true_value(JSValueConst v) { return JS_IsBool(v) && JS_VALUE_GET_BOOL(v); }

// The debug form of a string in messages (qel_util/quoted.h).
using qel_util::quoted;

// --- Text input values -------------------------------------------------------------

using SharedString = std::shared_ptr<const std::string>;

// `value`, `defaultValue`, `placeholder`: any string (empty included).
std::optional<std::string> decode_text_value(JSContext* ctx, JSValueConst value);
// `class`, `nativeID`, `inputAccessoryViewID`: a non-empty string.
std::optional<SharedString> decode_shared_id(JSContext* ctx, JSValueConst value);

uint8_t decode_keyboard_type(JSContext* ctx, JSValueConst value);
uint8_t decode_keyboard_appearance(JSContext* ctx, JSValueConst value);
uint8_t decode_return_key_type(JSContext* ctx, JSValueConst value);
uint8_t decode_submit_behavior(JSContext* ctx, JSValueConst value);
// "insert" 0, "report" 1, anything else 2 (not valid).
uint8_t decode_paste_behavior(JSContext* ctx, JSValueConst value);
uint8_t decode_keyboard_dismiss_mode(JSContext* ctx, JSValueConst value);

inline constexpr const char* kUnsupportedContentType = "{} is not a supported autoComplete / textContentType value";
// `autoComplete` and `textContentType`: 1 to 26, or 255 (an unlisted string
// also appends a warning to `warnings`).
uint8_t decode_text_content_type(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings);

using SelectedRange = qel_core::messages::SelectedRange;
std::optional<SelectedRange> decode_selected_range(JSContext* ctx, JSValueConst value);

// A number converted to u32 by saturation (below 0 and NaN give 0, fractions
// cut toward zero).
uint32_t saturating_u32(double value);

// --- Accessibility values ----------------------------------------------------------

using AccessibilityState = qel_core::messages::AccessibilityState;
using AccessibilityValue = qel_core::messages::AccessibilityValue;
using AccessibilityLevel = qel_core::messages::AccessibilityLevel;

AccessibilityState decode_accessibility_state(JSContext* ctx, JSValueConst value);
uint8_t decode_tristate_mixed(JSContext* ctx, JSValueConst object, const char* key);
std::optional<AccessibilityValue> decode_accessibility_value(JSContext* ctx, JSValueConst value);
std::optional<SharedString> opt_nonempty_string_prop(JSContext* ctx, JSValueConst object, const char* key);
AccessibilityLevel decode_accessibility_level(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::protocol
