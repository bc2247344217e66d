// What the four Intl classes share: the options argument and its string
// and number options, the native record every formatter object carries
// (the cached bound `format` function and the resolved locale), the
// constructor steps, the cached `format` getter and `supportedLocalesOf`.
//
// A constructor resolves the locales first, then reads its options, then
// makes the object with the prototype of new.target (or the context's own
// prototype of the class when called without `new`). An object never
// changes after construction; its record is borrowed only while the
// method copies out what it needs, never while script code runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/format/format.h"
#include "qel_js/web/format/intl.h"
#include "qel_js/web/format/locale_registry.h"
#include "quickjs.h"

namespace qel_js::web::format {

inline constexpr std::string_view kOptionsNotObject = "options must be an object";
inline constexpr std::string_view kOutOfRange = "Value {} out of range for option {}";
inline constexpr std::string_view kNumberOutOfRange = "{} value is out of range.";

// The three styles of ListFormat and RelativeTimeFormat, with their texts
// in this order.
enum class TextStyle : uint8_t { Long, Short, Narrow };
inline constexpr std::string_view kTextStyles[] = {"long", "short", "narrow"};

// The options argument: null throws "options must be an object"; an object
// is itself; any other value means no options (undefined).
JsResult<JSValueConst> options_object(JSContext* ctx, JSValueConst value);

// The position in `allowed` of the text of option `name`; none when there
// are no options or the property is undefined; RangeError "Value {} out of
// range for option {}" for a text outside the list.
JsResult<std::optional<size_t>> get_string_option(JSContext* ctx, JSValueConst options, std::string_view name,
                                                  std::span<const std::string_view> allowed);

// The number option `name` rounded down; none when there are no options or
// the property is undefined; RangeError "{} value is out of range." for NaN
// or a value outside [minimum, maximum] before rounding.
JsResult<std::optional<int32_t>> get_number_option(JSContext* ctx, JSValueConst options, std::string_view name,
                                                   int32_t minimum, int32_t maximum);

// The record part every formatter has.
class FormatterRecord : public native_functions::WebRecord {
 public:
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { format.mark(rt, mark); }

  Held format;  // the bound `format` function, once made
  locale::ResolvedLocale locale;
};

// The constructor steps: `read` turns (context, options or undefined) into
// the class's record without its locale, or Pending.
template <class R, class Read>
JSValue construct_formatter(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, uint32_t index,
                            Read read) {
  auto resolved = intl::resolve_locale(ctx, arg(argc, argv, 0));
  if (!resolved) return JS_EXCEPTION;
  auto options = options_object(ctx, arg(argc, argv, 1));
  if (!options) return JS_EXCEPTION;
  JsResult<std::unique_ptr<R>> record = read(ctx, *options);
  if (!record) return JS_EXCEPTION;
  (*record)->locale = std::move(*resolved);
  return returned(create_web_object(ctx, new_target, index, std::move(*record)));
}

// The `format` getter of a formatter of record type `record_type`: the one
// function made at the first read (it holds the object and runs `body`
// with it as its first bound value), the same function at every later one.
JSValue cached_format(JSContext* ctx, JSValueConst receiver, uint32_t record_type, std::string_view class_name,
                      int32_t length, NativeBody body);

// The parts of one value formatted by the receiver (a formatter whose
// `format` takes one argument).
using PartsOf = JsResult<std::vector<FormatPart>> (*)(JSContext* ctx, JSValueConst receiver, JSValueConst value);

// The `format` getter of such a formatter: its bound function joins the
// parts of its first argument.
JSValue joined_format_getter(JSContext* ctx, JSValueConst receiver, uint32_t record_type, std::string_view class_name,
                             PartsOf parts);
// `formatToParts(value)` of such a formatter.
JSValue parts_array_of(JSContext* ctx, JSValueConst receiver, JSValueConst value, PartsOf parts);

// `supportedLocalesOf(locales)`: the canonical tags whose language has
// data, in order. One function serves the four classes.
JSValue supported_locales_of(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// Defines the data properties (writable, enumerable, configurable) on a
// new plain object in order; the `resolvedOptions` result.
struct OptionValue {
  std::string_view name;
  Held value;
};
JsResult<Held> options_result(JSContext* ctx, std::vector<OptionValue> values);
JsResult<Held> string_value(JSContext* ctx, std::string_view text);

}  // namespace qel_js::web::format
