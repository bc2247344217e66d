/*
 * Turns loosely typed script values into byte codes, numbers and small records. Decoders fetch a
 * field with get_opt_property, then pass it to string_of, number_of or keyword_code, which accept
 * one type each and convert nothing. An exception from a getter or a string conversion is taken
 * off the context and freed where it occurs, so a bad field becomes a fallback value and decoding
 * continues with the next one.
 */
#include "qel_js/protocol/values.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "qel_core/records/event_kind.h"

namespace qel_js::protocol {

// The position in this array is the code that responder_prop_kind returns, so reordering or
// inserting names changes existing codes. The length check there also depends on the shortest and
// longest names here.
const std::array<std::string_view, 20> kResponderPropNames = {
    "onTouchStart",
    "onTouchMove",
    "onTouchEnd",
    "onTouchCancel",
    "onTouchStartCapture",
    "onTouchMoveCapture",
    "onTouchEndCapture",
    "onTouchCancelCapture",
    "onStartShouldSetResponder",
    "onMoveShouldSetResponder",
    "onStartShouldSetResponderCapture",
    "onMoveShouldSetResponderCapture",
    "onResponderGrant",
    "onResponderReject",
    "onResponderStart",
    "onResponderMove",
    "onResponderEnd",
    "onResponderRelease",
    "onResponderTerminate",
    "onResponderTerminationRequest",
};

namespace {

uint8_t keyword(JSContext* ctx, JSValueConst value, KeywordTable table, uint8_t otherwise = kNotValid) {
  return keyword_code(ctx, value, table, otherwise);
}

// Gives nullopt both for a missing property and for one that is not a number; the string "5" is
// not converted.
std::optional<double> number_prop(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get_opt_property(ctx, object, key);
  if (!v) return std::nullopt;
  return number_of(v->get());
}

// Strict test for the boolean true: 1, "true" and other truthy values count as false.
bool is_true(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get_opt_property(ctx, object, key);
  return v && JS_IsBool(v->get()) && JS_VALUE_GET_BOOL(v->get());
}

}  // namespace

// Checks the type first, so numbers and objects are rejected rather than run through script
// conversion.
std::optional<std::string> string_of(JSContext* ctx, JSValueConst value) {
  if (!JS_IsString(value)) return std::nullopt;
  handles::CString text(ctx, value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

// Matching is exact and case-sensitive, and the first matching entry wins. A non-string, a failed
// conversion and an unknown word all give the same fallback, so callers can't tell them apart.
uint8_t keyword_code(JSContext* ctx, JSValueConst value, KeywordTable table, uint8_t otherwise) {
  if (!JS_IsString(value)) return otherwise;
  // Compared in the engine's own bytes: no copy of the text.
  handles::CString text(ctx, value);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return otherwise;
  }
  // The view borrows from text and must not outlive it.
  const std::string_view view = text.view();
  for (const auto& [name, code] : table) {
    if (name == view) return code;
  }
  return otherwise;
}

// Looks through proxies to the target, recursing so that a proxy around a proxy of an array also
// counts. An exception while fetching the target gives false.
bool is_array(JSContext* ctx, JSValueConst value) {
  if (JS_IsArray(value)) return true;
  if (!JS_IsProxy(value)) return false;
  handles::Value target(ctx, JS_GetProxyTarget(ctx, value));
  if (target.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  return is_array(ctx, target.get());
}

// Returns nullopt only when the read throws. A hole or an index past the end comes back as an
// undefined value, unlike in get_opt_property, which turns undefined into nullopt.
std::optional<handles::Value> array_element(JSContext* ctx, JSValueConst array, uint32_t i) {
  handles::Value v(ctx, JS_GetPropertyUint32(ctx, array, i));
  if (v.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return v;
}

// The engine stores numbers under two tags, integer and double, and both must be checked: 3 may
// arrive as either. Strings, booleans and null give nullopt. NaN and infinities pass through, so
// callers that need a range must handle them.
std::optional<double> number_of(JSValueConst v) {
  if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) return JS_VALUE_GET_INT(v);
  if (JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(v))) return JS_VALUE_GET_FLOAT64(v);
  return std::nullopt;
}

std::optional<uint8_t> responder_prop_kind(std::string_view name) {
  // Cheap rejection before the scan: the shortest name, "onTouchEnd", has 10 characters and the
  // longest, "onStartShouldSetResponderCapture", has 32. A new name outside these bounds would
  // never be found unless they change too.
  if (name.size() < 10 || name.size() > 32) return std::nullopt;
  for (size_t i = 0; i < kResponderPropNames.size(); ++i) {
    if (kResponderPropNames[i].size() == name.size() && kResponderPropNames[i] == name) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

uint8_t event_prop_kind(std::string_view name) {
  auto kind = qel_core::records::kind_for_prop_name(name);
  return kind ? qel_core::records::to_byte(*kind) : kNotAnEventProp;
}

// Tests the shape only, not whether the event exists: "onPress" passes, "once" and "on" do not.
// The size test comes first so that name[2] is in range.
bool looks_like_event_prop(std::string_view name) {
  return name.size() > 2 && name[0] == 'o' && name[1] == 'n' && name[2] >= 'A' && name[2] <= 'Z';
}

// A non-object, an undefined property and a throwing getter all read as absent. A null property
// does not: it is returned as a value, and the caller's type check has to reject it.
std::optional<handles::Value> get_opt_property(JSContext* ctx, JSValueConst value, const char* name) {
  if (!JS_IsObject(value)) return std::nullopt;
  handles::Value v(ctx, JS_GetPropertyStr(ctx, value, name));
  if (v.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (v.is_undefined()) return std::nullopt;
  return v;
}

std::optional<std::string> decode_text_value(JSContext* ctx, JSValueConst value) { return string_of(ctx, value); }

// An empty string counts as no id, so a returned pointer always holds at least one character.
std::optional<SharedString> decode_shared_id(JSContext* ctx, JSValueConst value) {
  auto text = string_of(ctx, value);
  if (!text || text->empty()) return std::nullopt;
  return std::make_shared<const std::string>(std::move(*text));
}

uint8_t decode_keyboard_type(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value,
                 {{"default", 0}, {"number-pad", 1}, {"decimal-pad", 2}, {"numeric", 3},
                  {"numbers-and-punctuation", 4}, {"email-address", 5}, {"phone-pad", 6}, {"url", 7}});
}
uint8_t decode_keyboard_appearance(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value, {{"default", 0}, {"light", 1}, {"dark", 2}});
}
uint8_t decode_return_key_type(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value, {{"default", 0}, {"done", 1}, {"go", 2}, {"next", 3}, {"search", 4}, {"send", 5}});
}
uint8_t decode_submit_behavior(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value, {{"submit", 0}, {"blurAndSubmit", 1}, {"newline", 2}});
}
// Unlike the neighbouring keyword decoders, a missing or unknown value gives 2 here, not
// kNotValid.
uint8_t decode_paste_behavior(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value, {{"insert", 0}, {"report", 1}}, 2);
}
uint8_t decode_keyboard_dismiss_mode(JSContext* ctx, JSValueConst value) {
  return keyword(ctx, value, {{"none", 0}, {"on-drag", 1}, {"interactive", 2}});
}

// Many spellings share a code, for example "tel" and "telephoneNumber" both give 7. A non-string
// returns kNotValid silently, while an unknown string also appends a warning that quotes it.
uint8_t decode_text_content_type(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings) {
  auto text = string_of(ctx, value);
  if (!text) return kNotValid;
  static constexpr std::pair<std::string_view, uint8_t> kTable[] = {
      {"off", 1}, {"none", 1}, {"username", 2}, {"username-new", 2}, {"password", 3}, {"current-password", 3},
      {"newPassword", 4}, {"new-password", 4}, {"password-new", 4}, {"oneTimeCode", 5}, {"one-time-code", 5},
      {"sms-otp", 5}, {"email", 6}, {"emailAddress", 6}, {"tel", 7}, {"tel-device", 7}, {"tel-national", 7},
      {"tel-country-code", 7}, {"telephoneNumber", 7}, {"name", 8}, {"name-full", 8}, {"givenName", 9},
      {"given-name", 9}, {"name-given", 9}, {"familyName", 10}, {"family-name", 10}, {"name-family", 10},
      {"middleName", 11}, {"name-middle", 11}, {"additional-name", 11}, {"nickname", 12}, {"organization", 13},
      {"organizationName", 13}, {"street-address", 14}, {"postal-address", 14}, {"fullStreetAddress", 14},
      {"address-line1", 15}, {"streetAddressLine1", 15}, {"address-line2", 16}, {"streetAddressLine2", 16},
      {"addressCity", 17}, {"address-level2", 17}, {"postal-address-locality", 17}, {"addressState", 18},
      {"address-level1", 18}, {"postal-address-region", 18}, {"postalCode", 19}, {"postal-code", 19},
      {"country", 20}, {"countryName", 20}, {"postal-address-country", 20}, {"cc-number", 21},
      {"creditCardNumber", 21}, {"cc-exp", 22}, {"cc-exp-month", 22}, {"cc-exp-year", 22},
      {"creditCardExpiration", 22}, {"cc-csc", 23}, {"creditCardSecurityCode", 23}, {"cc-name", 24},
      {"creditCardName", 24}, {"url", 25}, {"URL", 25}, {"birthdate", 26}, {"birthdate-full", 26},
      {"birthdate-day", 26}, {"birthdate-month", 26}, {"birthdate-year", 26}};
  for (const auto& [name, code] : kTable) {
    if (name == *text) return code;
  }
  warnings.push_back(fmt::format(kUnsupportedContentType, quoted(*text)));
  return kNotValid;
}

// The limits are tested before the cast because converting an out-of-range double or NaN to an
// integer is undefined in C++. NaN and -3 give 0, 2.9 gives 2, and 1e12 gives 4294967295.
uint32_t saturating_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 0xFFFF'FFFFu;
  return static_cast<uint32_t>(value);
}

// A numeric start is required. Without a numeric end the range collapses to a caret: {start: 3}
// gives 3 to 3.
std::optional<SelectedRange> decode_selected_range(JSContext* ctx, JSValueConst value) {
  auto start = number_prop(ctx, value, "start");
  if (!start) return std::nullopt;
  SelectedRange range;
  range.start = saturating_u32(*start);
  auto end = number_prop(ctx, value, "end");
  range.end = end ? saturating_u32(*end) : range.start;
  return range;
}

// Returns 0 for false, 1 for true, 2 for the string "mixed" and 255 for anything else, including a
// missing property.
uint8_t decode_tristate_mixed(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get_opt_property(ctx, object, key);
  if (!v) return 255;
  if (JS_IsBool(v->get())) return JS_VALUE_GET_BOOL(v->get()) ? 1 : 0;
  auto text = string_of(ctx, v->get());
  return text && *text == "mixed" ? 2 : 255;
}

AccessibilityState decode_accessibility_state(JSContext* ctx, JSValueConst value) {
  AccessibilityState s;
  if (!JS_IsObject(value)) return s;
  s.disabled = is_true(ctx, value, "disabled");
  s.selected = is_true(ctx, value, "selected");
  s.busy = is_true(ctx, value, "busy");
  s.has_popup = is_true(ctx, value, "hasPopup");
  s.invalid = is_true(ctx, value, "invalid");
  // Only a boolean sets expanded; otherwise the field keeps the default from AccessibilityState,
  // as every field does when the value is not an object.
  if (auto e = get_opt_property(ctx, value, "expanded"); e && JS_IsBool(e->get())) {
    s.expanded = JS_VALUE_GET_BOOL(e->get()) ? 1 : 0;
  }
  s.checked = decode_tristate_mixed(ctx, value, "checked");
  s.pressed = decode_tristate_mixed(ctx, value, "pressed");
  if (auto c = get_opt_property(ctx, value, "current")) {
    if (JS_IsBool(c->get())) {
      // Boolean true shares code 0 with the keyword "true" below, and false maps to 255, so 0 here
      // means set rather than unset.
      s.current = JS_VALUE_GET_BOOL(c->get()) ? 0 : 255;
    } else {
      s.current = keyword(ctx, c->get(),
                          {{"true", 0}, {"page", 1}, {"step", 2}, {"location", 3}, {"date", 4}, {"time", 5}});
    }
  }
  return s;
}

std::optional<SharedString> opt_nonempty_string_prop(JSContext* ctx, JSValueConst object, const char* key) {
  auto v = get_opt_property(ctx, object, key);
  if (!v) return std::nullopt;
  return decode_shared_id(ctx, v->get());
}

// Only a non-object gives nullopt. An object with no usable fields still yields a value whose
// fields were never filled from the script, so callers must check the fields themselves.
std::optional<AccessibilityValue> decode_accessibility_value(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  AccessibilityValue out;
  if (auto n = number_prop(ctx, value, "min")) out.min = static_cast<float>(*n);
  if (auto n = number_prop(ctx, value, "max")) out.max = static_cast<float>(*n);
  if (auto n = number_prop(ctx, value, "now")) out.now = static_cast<float>(*n);
  out.text = opt_nonempty_string_prop(ctx, value, "text");
  return out;
}

AccessibilityLevel decode_accessibility_level(JSContext*, JSValueConst value) {
  const double n = number_of(value).value_or(0);
  AccessibilityLevel level;
  // Valid means a whole number from 1 to 4294967295. The level is stored either way: 2.5 gives
  // level 2 with valid false, and a non-number is treated as 0 and gives level 0, also not valid.
  // NaN fails the first comparison.
  level.valid = n >= 1 && n == std::trunc(n) && n <= 4294967295.0;
  level.level = saturating_u32(n);
  return level;
}

}  // namespace qel_js::protocol
