/*
 * Puts native locale formatting on the prototypes of Date, Number and BigInt. `install` makes the
 * function objects and hands them to `define`, which finds each prototype through the global
 * object. When a script calls one, the receiver is checked or converted first, then the locales
 * are resolved, then the options read, so the earliest bad input decides which exception is
 * thrown.
 */
#include "qel_js/web/format/locale_methods.h"

#include <cmath>

#include "qel_js/context/handles.h"
#include "qel_js/web/format/date.h"
#include "qel_js/web/format/intl.h"
#include "qel_js/web/format/number_format.h"

namespace qel_js::web::format::locale_methods {
namespace {

// Without the enumerable flag the methods stay out of `for...in`, like the built-in ones.
constexpr int kMethod = JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE;

// magic: the date mode (date 0, time 1, all 2).
JSValue date_to_locale_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic) {
  if (!JS_IsDate(this_value)) return JS_ThrowTypeError(ctx, "%s", kNotADate);
  auto time = to_number(ctx, this_value);
  if (!time) return JS_EXCEPTION;
  // Returns before the locales and options are looked at, so an invalid date gives this text even
  // with arguments that would otherwise throw.
  if (!std::isfinite(*time)) return JS_NewString(ctx, kInvalidDate);
  auto resolved = intl::resolve_locale(ctx, arg(argc, argv, 0));
  if (!resolved) return JS_EXCEPTION;
  // Indexed by `magic` without a range check, so the order must match the mode numbers in
  // `install`.
  constexpr date::Mode kModes[] = {date::Mode::Date, date::Mode::Time, date::Mode::All};
  auto options = date::read_options(ctx, arg(argc, argv, 1), kModes[magic]);
  if (!options) return JS_EXCEPTION;
  if (options->date_style || options->time_style) date::apply_styles(*options, resolved->dates->value);
  auto parts = date::format_to_parts(ctx, *resolved, *options, *time);
  if (!parts) return JS_EXCEPTION;
  return returned(string_value(ctx, join_parts(*parts)));
}

JSValue number_to_locale_string(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
  // A BigInt goes in by its exact text, anything else by its number.
  number::DecimalValue decimal;
  if (JS_IsBigInt(this_value)) {
    auto converted = number_format::to_decimal_value(ctx, this_value);
    if (!converted) return JS_EXCEPTION;
    decimal = std::move(*converted);
  } else {
    // There is no receiver check here: the string '5' is converted and formats as 5, while a
    // symbol throws in the conversion.
    auto number = to_number(ctx, this_value);
    if (!number) return JS_EXCEPTION;
    decimal = number::decimal_from_double(*number);
  }
  auto resolved = intl::resolve_locale(ctx, arg(argc, argv, 0));
  if (!resolved) return JS_EXCEPTION;
  auto options = number_format::read_options(ctx, arg(argc, argv, 1));
  if (!options) return JS_EXCEPTION;
  auto parts = number::format_to_parts(decimal, *options, resolved->numbers->value);
  // The message goes in as an argument with its length, so a percent sign in it is not read as a
  // format directive.
  if (!parts) return JS_ThrowRangeError(ctx, "%.*s", static_cast<int>(parts.error().size()), parts.error().data());
  return returned(string_value(ctx, join_parts(*parts)));
}

// Takes over the reference to `function` on every path: the property definition consumes it even
// when it fails, and the early exit frees it. A prototype that is not an object is skipped and
// counts as success.
bool define(JSContext* ctx, JSValueConst global, const char* class_name, const char* name, JSValue function) {
  if (JS_IsException(function)) return false;
  handles::Value constructor = handles::property(ctx, global, class_name);
  handles::Value prototype = handles::property(ctx, constructor.get(), "prototype");
  if (prototype.is_exception() || !JS_IsObject(prototype.get())) {
    JS_FreeValue(ctx, function);
    return !prototype.is_exception();
  }
  return JS_DefinePropertyValueStr(ctx, prototype.get(), name, function, kMethod) >= 0;
}

}  // namespace

bool install(JSContext* ctx, JSValueConst global) {
  const struct {
    const char* name;
    int mode;
  } dates[] = {{"toLocaleDateString", 0}, {"toLocaleTimeString", 1}, {"toLocaleString", 2}};
  for (const auto& d : dates) {
    JSValue f = JS_NewCFunctionMagic(ctx, date_to_locale_string, d.name, 0, JS_CFUNC_generic_magic, d.mode);
    if (!define(ctx, global, "Date", d.name, f)) return false;
  }
  JSValue number = JS_NewCFunction(ctx, number_to_locale_string, "toLocaleString", 0);
  if (JS_IsException(number)) return false;
  // Both prototypes get the same function object. `define` consumes one reference per call, so the
  // duplicate goes to Number and the original is kept for BigInt, or freed here if Number fails.
  if (!define(ctx, global, "Number", "toLocaleString", JS_DupValue(ctx, number))) {
    JS_FreeValue(ctx, number);
    return false;
  }
  return define(ctx, global, "BigInt", "toLocaleString", number);
}

}  // namespace qel_js::web::format::locale_methods
