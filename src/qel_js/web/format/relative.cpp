/*
 * Implements Intl.RelativeTimeFormat on top of locale data and the number formatter. A call checks
 * its receiver, copies what it needs from the formatter's record, converts value and unit, and
 * then builds a list of typed parts, which is either joined to a string or returned as objects.
 * The functions outside the unnamed namespace work on plain values without a script context: they
 * match the unit name, pick the plural form and assemble the phrase. Script errors are raised
 * before that stage, so phrase() itself has no error result.
 */
#include "qel_js/web/format/relative.h"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qel_js::web::format::relative {
namespace {

constexpr std::string_view kLiteral = "literal";

// Option getters can run script, so the order, style before numeric, is visible to callers. A
// failure returns at once and later options are not read.
JsResult<std::unique_ptr<RelativeTimeFormatRecord>> read_options(JSContext* ctx, JSValueConst options) {
  auto record = std::make_unique<RelativeTimeFormatRecord>();
  auto style = get_string_option(ctx, options, "style", kTextStyles);
  if (!style) return std::unexpected(style.error());
  // The index found in kTextStyles is cast straight to the enum, so both must list the styles in
  // the same order. A missing option leaves the record's default.
  if (*style) record->style = static_cast<TextStyle>(**style);
  auto numeric = get_string_option(ctx, options, "numeric", kNumerics);
  if (!numeric) return std::unexpected(numeric.error());
  // Index 1 of kNumerics turns the words on; a missing option counts as index 0. resolved_options
  // maps the flag back by the same indexes.
  record->numeric_auto = numeric->value_or(0) == 1;
  return record;
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  return construct_formatter<RelativeTimeFormatRecord>(ctx, new_target, argc, argv, kRelativeTimeFormatClass,
                                                       read_options);
}

// The array order must match kUnitNames, because unit is an index that unit_index found there. It
// must be below 8 and is not checked here.
const locale::UnitPatterns& unit_patterns(const locale::Units& units, size_t unit) {
  const std::array<const locale::UnitPatterns*, 8> all = {&units.second, &units.minute, &units.hour,    &units.day,
                                                          &units.week,   &units.month,  &units.quarter, &units.year};
  return *all[unit];
}

// The number inside a phrase: decimal, 0 to 3 fraction digits, grouped.
number::NumberFormatOptions amount_options() {
  number::NumberFormatOptions o;
  o.rounding_type = number::RoundingType::FractionDigits;
  o.minimum_fraction_digits = 0;
  o.maximum_fraction_digits = 3;
  return o;
}

// A locale need not supply each plural form; a missing one is replaced by other, which is always
// present.
const std::string& form_of(const locale::Forms& forms, Plural category) {
  switch (category) {
    case Plural::One: return forms.one ? *forms.one : forms.other;
    case Plural::Few: return forms.few ? *forms.few : forms.other;
    case Plural::Many: return forms.many ? *forms.many : forms.other;
    case Plural::Other: break;
  }
  return forms.other;
}

struct Phrase {
  std::vector<FormatPart> parts;
  // Kept beside the parts so that format_to_parts can name the unit without converting the
  // argument again.
  size_t unit = 0;
};

// Shared by format and formatToParts, so both convert and refuse arguments in the same order:
// receiver first, then value, then unit.
JsResult<Phrase> format_parts(JSContext* ctx, JSValueConst receiver, JSValueConst value, JSValueConst unit) {
  // Copies taken from the record before any argument is converted. Conversion can call valueOf or
  // toString in the script, and the record pointer is not used after the inner block.
  locale::ResolvedLocale locale;
  TextStyle style{};
  bool numeric_auto = false;
  {
    auto record = brand_check<RelativeTimeFormatRecord>(ctx, receiver, kClassName);
    if (!record) return std::unexpected(record.error());
    locale = (*record)->locale;
    style = (*record)->style;
    numeric_auto = (*record)->numeric_auto;
  }
  auto number = to_number(ctx, value);
  if (!number) return std::unexpected(number.error());
  // NaN and the infinities end here, so phrase() receives a finite amount, on which its number
  // formatting relies.
  if (!std::isfinite(*number)) return std::unexpected(throw_range_error(ctx, kNotFinite));
  auto text = value_to_string(ctx, unit);
  if (!text) return std::unexpected(text.error());
  auto index = unit_index(*text);
  if (!index) return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kBadUnit), *text)));
  return Phrase{phrase(locale, style, numeric_auto, *number, *index), *index};
}

JsResult<Held> phrase_string(JSContext* ctx, JSValueConst receiver, JSValueConst value, JSValueConst unit) {
  auto made = format_parts(ctx, receiver, value, unit);
  if (!made) return std::unexpected(made.error());
  return string_value(ctx, join_parts(made->parts));
}

// The formatter is read from bound[0] and not from the receiver of the call, so the function still
// works when detached from its object. Missing arguments become undefined; an undefined value
// converts to NaN and is refused as not finite.
JSValue format_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  return cached_format(ctx, this_value, kRelativeTimeFormatRecord, kClassName, 2,
                       [](JSContext* cx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
                         return phrase_string(cx, bound[0], args.size() > 0 ? args[0] : JS_UNDEFINED,
                                              args.size() > 1 ? args[1] : JS_UNDEFINED);
                       });
}

JSValue format_to_parts(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
  auto made = format_parts(ctx, this_value, arg(argc, argv, 0), arg(argc, argv, 1));
  // The exception is already set on the context, so only the marker is returned.
  if (!made) return JS_EXCEPTION;
  std::vector<Held> objects;
  for (const FormatPart& part : made->parts) {
    std::vector<OptionValue> fields;
    fields.push_back({"type", Held(ctx, JS_NewStringLen(ctx, part.type.data(), part.type.size()))});
    fields.push_back({"value", Held(ctx, JS_NewStringLen(ctx, part.value.data(), part.value.size()))});
    // Number parts carry the unit and the surrounding text does not. With a form "in {0} days", 3
    // gives the literal "in ", an integer part with unit "day", and the literal " days".
    if (part.type != kLiteral) {
      // The name comes from the table, so it is the singular even if the caller wrote the plural.
      const std::string_view name = kUnitNames[made->unit];
      fields.push_back({"unit", Held(ctx, JS_NewStringLen(ctx, name.data(), name.size()))});
    }
    auto object = options_result(ctx, std::move(fields));
    if (!object) return JS_EXCEPTION;
    objects.push_back(std::move(*object));
  }
  return returned(array_from_values(ctx, std::move(objects)));
}

JSValue resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  locale::ResolvedLocale locale;
  TextStyle style{};
  bool numeric_auto = false;
  {
    auto record = brand_check<RelativeTimeFormatRecord>(ctx, this_value, kClassName);
    if (!record) return JS_EXCEPTION;
    locale = (*record)->locale;
    style = (*record)->style;
    numeric_auto = (*record)->numeric_auto;
  }
  const std::string_view style_text = kTextStyles[static_cast<size_t>(style)];
  const std::string_view numeric_text = kNumerics[numeric_auto ? 1 : 0];
  // A reference into locale data, which the local copy of the locale keeps reachable until the
  // string is made.
  const std::string& system = locale.numbers->value.numbering_system;
  // The order of these entries is the order in which the properties are added to the result.
  std::vector<OptionValue> values;
  values.push_back({"locale", Held(ctx, JS_NewStringLen(ctx, locale.locale->value.data(), locale.locale->value.size()))});
  values.push_back({"style", Held(ctx, JS_NewStringLen(ctx, style_text.data(), style_text.size()))});
  values.push_back({"numeric", Held(ctx, JS_NewStringLen(ctx, numeric_text.data(), numeric_text.size()))});
  values.push_back({"numberingSystem", Held(ctx, JS_NewStringLen(ctx, system.data(), system.size()))});
  return returned(options_result(ctx, std::move(values)));
}

constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "formatToParts", format_to_parts, 2},
    {MethodKind::Named, "resolvedOptions", resolved_options, 0},
}};
constexpr std::array<AccessorEntry, 1> kAccessors = {{{"format", format_getter, nullptr}}};
constexpr std::array<StaticEntry, 1> kStatics = {{{"supportedLocalesOf", supported_locales_of, 1}}};

}  // namespace

// Expects a finite amount, already rounded as it will be printed, because the printed digits
// decide the form. The value is 0.DIGITS times ten to the exponent: 1.5 is "15" with exponent 1,
// two digits against one, so it has a fraction. 100 is "1" with exponent 3 and has none. Zero has
// no digits and exponent 0, and goes on with n as 0.
Plural plural_category(std::string_view tag, const number::DecimalValue& written) {
  // A fraction written keeps the amount in "other".
  if (static_cast<int64_t>(written.digits.size()) > written.exponent) return Plural::Other;
  uint64_t n = 0;
  // The largest 64-bit value has 20 digits, so longer numbers are capped without a loop. The cap
  // ends in 15, which no rule below treats as one or few.
  if (written.exponent > 20) {
    n = std::numeric_limits<uint64_t>::max();
  } else {
    for (int32_t i = 0; i < written.exponent; ++i) {
      // Places past the stored digits are zeros: "1" with exponent 3 is read as 1, 0, 0.
      const uint64_t digit = i < static_cast<int32_t>(written.digits.size()) ? written.digits[i] - '0' : 0;
      // Tests before multiplying that n * 10 + digit still fits; afterwards the product would
      // already have wrapped.
      if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
        n = std::numeric_limits<uint64_t>::max();
        break;
      }
      n = n * 10 + digit;
    }
  }
  // Only the language counts, so pt-BR is looked up as pt. Without a separator the whole tag is
  // used.
  const std::string_view language = tag.substr(0, tag.find_first_of("-_"));
  const uint64_t mod10 = n % 10;
  const uint64_t mod100 = n % 100;
  // Ends in 2 to 4 but not in 12 to 14: true for 22, false for 12.
  const bool few = mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14);
  // Russian takes one for 1, 21 and 101 but not for 11; 22 is few, and 5, 11 and 25 are many.
  if (language == "ru") return mod10 == 1 && mod100 != 11 ? Plural::One : few ? Plural::Few : Plural::Many;
  // Polish differs in that just the number 1 itself is one, so 21 is many.
  if (language == "pl") return n == 1 ? Plural::One : few ? Plural::Few : Plural::Many;
  // In these languages 0 shares the singular with 1.
  for (std::string_view l : {"fa", "fr", "hi", "pt"})
    if (language == l) return n <= 1 ? Plural::One : Plural::Other;
  for (std::string_view l : {"id", "ja", "ko", "th", "vi", "zh"})
    if (language == l) return Plural::Other;
  return n == 1 ? Plural::One : Plural::Other;
}

// At most one final s is dropped, so "day" and "days" both match and "dayss" does not. The
// comparison is case-sensitive.
std::optional<size_t> unit_index(std::string_view text) {
  std::string_view singular = text;
  if (singular.ends_with('s')) singular.remove_suffix(1);
  for (size_t i = 0; i < std::size(kUnitNames); ++i)
    if (kUnitNames[i] == singular) return i;
  return std::nullopt;
}

// Looks for a fixed word first and otherwise fills the amount into the past or future form for its
// plural category.
std::vector<FormatPart> phrase(const locale::ResolvedLocale& locale, TextStyle style, bool numeric_auto, double value,
                               size_t unit) {
  const locale::Relative& relative = locale.relative->value;
  const locale::Units& units =
      style == TextStyle::Long ? relative.long_form : style == TextStyle::Short ? relative.short_form : relative.narrow;
  const locale::UnitPatterns& patterns = unit_patterns(units, unit);
  // Words are keyed by 32-bit integers, so fractions are ruled out and the range is tested before
  // the cast, which would be undefined outside it. Negative zero passes and finds the word for 0.
  if (numeric_auto && std::trunc(value) == value && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    auto word = patterns.relative.find(static_cast<int32_t>(value));
    if (word != patterns.relative.end()) return {{kLiteral, word->second}};
  }
  // The sign bit is used and not a comparison with zero, so that -0 takes the past form.
  const locale::Forms& forms = std::signbit(value) ? patterns.past : patterns.future;
  const number::NumberFormatOptions options = amount_options();
  // The form already expresses the direction, so the amount goes in without a sign.
  const number::DecimalValue amount = number::decimal_from_double(std::fabs(value));
  // The amount as written, three fraction digits at most.
  const number::DecimalValue written = number::round_to_digits(amount, int64_t{amount.exponent} + 3);
  const std::string& form = form_of(forms, plural_category(locale.tag.view(), written));
  // A finite amount with three fraction digits is never too long.
  std::vector<FormatPart> number_parts = number::format_to_parts(amount, options, locale.numbers->value).value_or(
      std::vector<FormatPart>{});
  std::vector<FormatPart> parts;
  const size_t at = form.find("{0}");
  // A form without a placeholder is written first, with the number directly behind it.
  if (at == std::string::npos) {
    parts.push_back({kLiteral, form});
    for (FormatPart& p : number_parts) parts.push_back(std::move(p));
    return parts;
  }
  // Text before or after the placeholder gets a part just when there is some, so no empty literals
  // appear.
  if (at > 0) parts.push_back({kLiteral, form.substr(0, at)});
  for (FormatPart& p : number_parts) parts.push_back(std::move(p));
  // Skips the three characters of the placeholder.
  if (at + 3 < form.size()) parts.push_back({kLiteral, form.substr(at + 3)});
  return parts;
}

ClassMembers members() { return {kMethods, kAccessors, kStatics, {}, construct}; }

}  // namespace qel_js::web::format::relative
