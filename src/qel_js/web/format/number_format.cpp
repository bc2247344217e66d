/*
 * Turns script-side options and values into the number engine's input, and the engine's output
 * back into script values. Construction runs `read_options`, which checks the properties one after
 * another and then settles rounding and grouping, two steps that depend on the style, currency and
 * notation read earlier. Formatting checks the receiver, copies its settled options and locale,
 * converts the value to a `DecimalValue` and hands all three to `number::format_to_parts`.
 * `resolvedOptions` goes the other way, naming the settled enums from the same string tables that
 * the options were matched against. Failures travel as `JsResult` errors, so callers stop at the
 * first one and pass it on.
 */
#include "qel_js/web/format/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "qel_util/white_space.h"

namespace qel_js::web::format::number_format {
namespace {

using number::NumberFormatOptions;
using number::RoundingType;
using number::Style;

// The order of names in these tables is part of the logic: `read_choice` casts a position to the
// enum and `resolved_options` indexes by the enum value. "currency" is at 2 because
// `Style::Currency` is 2; moving an entry here or an enumerator in the engine's header without the
// other would silently swap meanings.
constexpr std::string_view kStyles[] = {"decimal", "percent", "currency", "unit"};
constexpr std::string_view kCurrencyDisplays[] = {"symbol", "narrowSymbol", "code", "name"};
constexpr std::string_view kCurrencySigns[] = {"standard", "accounting"};
constexpr std::string_view kUnitDisplays[] = {"short", "narrow", "long"};
constexpr std::string_view kNotations[] = {"standard", "scientific", "engineering", "compact"};
constexpr std::string_view kRoundingPriorities[] = {"auto", "morePrecision", "lessPrecision"};
constexpr std::string_view kTrailingZeroDisplays[] = {"auto", "stripIfInteger"};
constexpr std::string_view kCompactDisplays[] = {"short", "long"};
constexpr std::string_view kSignDisplays[] = {"auto", "never", "always", "exceptZero", "negative"};
// `UseGrouping::False` has no name here. It is the last enumerator, so positions 0 to 2 still line
// up with `Always`, `Auto` and `Min2`.
constexpr std::string_view kGroupings[] = {"always", "auto", "min2"};

// Follows the order of `kRoundingPriorities`. It is not kept in the options: `resolve_digits`
// folds it into `rounding_type`.
enum class Priority : uint8_t { Auto, More, Less };

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads a string option into `out` through its position.
template <class E>
JsResult<void> read_choice(JSContext* ctx, JSValueConst options, std::string_view name,
                           std::span<const std::string_view> allowed, E& out) {
  // The result is doubly wrapped: an error means a script exception, an empty optional means the
  // option was not given. In the second case `out` keeps the default it came with. A found
  // position becomes the enum value by a plain cast, so `allowed` must follow the order of `E`.
  auto choice = get_string_option(ctx, options, name, allowed);
  if (!choice) return std::unexpected(choice.error());
  if (*choice) out = static_cast<E>(**choice);
  return {};
}

// A text option read without a list: none when undefined.
JsResult<std::optional<std::string>> read_text(JSContext* ctx, JSValueConst options, std::string_view name) {
  if (!JS_IsObject(options)) return std::optional<std::string>();
  auto value = get_property(ctx, options, name);
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return std::optional<std::string>();
  auto text = value_to_string(ctx, value->get());
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// An empty field means the option was not given. `resolve_digits` needs that difference, because
// an explicit 0 and an absent option lead to different rounding.
struct DigitOptions {
  std::optional<int32_t> min_integer, min_fraction, max_fraction, min_significant, max_significant;
};

// Settles the rounding of `o` from the digit options read.
JsResult<void> resolve_digits(JSContext* ctx, const DigitOptions& d, Priority priority, NumberFormatOptions& o) {
  // These defaults are the range used when no fraction option is given. Compact notation is tested
  // before currency, so a compact currency starts from 0 to 0, while a standard one takes its
  // minor digits for both ends: "USD" gives 2 to 2 and "KWD" 3 to 3.
  int32_t default_min = 0;
  int32_t default_max = 3;
  if (o.style == Style::Percent || o.notation == number::Notation::Compact) {
    default_max = 0;
  } else if (o.style == Style::Currency) {
    default_min = default_max = currency_digits(o.currency_or_unit);
  }
  const bool significant_given = d.min_significant || d.max_significant;
  const bool fraction_given = d.min_fraction || d.max_fraction;
  // Both stay true for "morePrecision" and "lessPrecision", where the two kinds of limit compete.
  // Under "auto" one kind is chosen: a significant digit option beats the fraction options, and
  // compact notation with no digit option at all leaves both false.
  bool need_significant = true;
  bool need_fraction = true;
  if (priority == Priority::Auto) {
    need_significant = significant_given;
    need_fraction = !significant_given && (fraction_given || o.notation != number::Notation::Compact);
  }
  const int32_t min_significant = d.min_significant.value_or(1);
  const int32_t max_significant = d.max_significant.value_or(21);
  // With the defaults 1 and 21 and each option already held to 1 to 21, this can fail just when
  // both were given, such as a minimum of 5 with a maximum of 3.
  if (need_significant && min_significant > max_significant)
    return std::unexpected(throw_range_error(ctx, kMaxSignificant));
  int32_t min_fraction = default_min;
  int32_t max_fraction = default_max;
  if (fraction_given) {
    if (d.min_fraction && d.max_fraction) {
      if (*d.min_fraction > *d.max_fraction) return std::unexpected(throw_range_error(ctx, kMaxFraction));
      min_fraction = *d.min_fraction;
      max_fraction = *d.max_fraction;
    } else if (d.max_fraction) {
      max_fraction = *d.max_fraction;
      min_fraction = std::min(default_min, max_fraction);
    } else {
      min_fraction = *d.min_fraction;
      max_fraction = std::max(default_max, min_fraction);
    }
  }
  // The narrowing loses nothing: fraction options are read with a limit of 100, significant ones
  // with 21, and currency defaults reach at most 4.
  o.minimum_fraction_digits = static_cast<uint8_t>(min_fraction);
  o.maximum_fraction_digits = static_cast<uint8_t>(max_fraction);
  o.minimum_significant_digits = static_cast<uint8_t>(min_significant);
  o.maximum_significant_digits = static_cast<uint8_t>(max_significant);
  if (need_significant && need_fraction) {
    // Both flags can be true here only when the priority is not `Auto`, so testing for `Less` is
    // enough to tell the two apart.
    o.rounding_type = priority == Priority::Less ? RoundingType::LessPrecision : RoundingType::MorePrecision;
  } else if (need_significant) {
    o.rounding_type = RoundingType::SignificantDigits;
  } else if (need_fraction) {
    o.rounding_type = RoundingType::FractionDigits;
  } else {
    // Compact notation without digit options: no fraction digits compete with up to two
    // significant digits, and the finer result wins. A scaled 1.234 keeps two significant digits
    // as 1.2 rather than 1, while 123.4 keeps its whole integer part as 123 rather than 120.
    o.rounding_type = RoundingType::MorePrecision;
    o.minimum_fraction_digits = o.maximum_fraction_digits = 0;
    o.minimum_significant_digits = 1;
    o.maximum_significant_digits = 2;
  }
  return {};
}

// The default depends on the notation, so `o.notation` must be settled before this is called. It
// also stands when `options` is no object or the property is undefined.
JsResult<void> read_grouping(JSContext* ctx, JSValueConst options, NumberFormatOptions& o) {
  const bool compact = o.notation == number::Notation::Compact;
  o.use_grouping = compact ? number::UseGrouping::Min2 : number::UseGrouping::Auto;
  if (!JS_IsObject(options)) return {};
  auto value = get_property(ctx, options, "useGrouping");
  if (!value) return std::unexpected(value.error());
  if (JS_IsUndefined(value->get())) return {};
  // Real booleans are taken before the conversion to text: `true` means `Always` and `false` turns
  // grouping off. As text, "true" and "false" take another branch below.
  if (JS_IsBool(value->get())) {
    o.use_grouping = JS_ToBool(ctx, value->get()) ? number::UseGrouping::Always : number::UseGrouping::False;
    return {};
  }
  auto text = value_to_string(ctx, value->get());
  if (!text) return std::unexpected(text.error());
  if (text->empty()) {
    o.use_grouping = number::UseGrouping::False;
  } else if (*text == "true" || *text == "false") {
    o.use_grouping = number::UseGrouping::Auto;
  } else if (auto at = std::ranges::find(kGroupings, *text); at != std::end(kGroupings)) {
    o.use_grouping = static_cast<number::UseGrouping>(at - std::begin(kGroupings));
  } else {
    return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kOutOfRange), *text, "useGrouping")));
  }
  return {};
}

// The callback that `construct_formatter` uses to build the record. It fills just the options; the
// locale that `copy_of` reads later is not set here.
JsResult<std::unique_ptr<NumberFormatRecord>> read_record(JSContext* ctx, JSValueConst options) {
  auto read = read_options(ctx, options);
  if (!read) return std::unexpected(read.error());
  auto record = std::make_unique<NumberFormatRecord>();
  record->options = std::move(*read);
  return record;
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  return construct_formatter<NumberFormatRecord>(ctx, new_target, argc, argv, kNumberFormatClass, read_record);
}

// Formatting a value can run script, for example a `valueOf` called by ToNumber. The callers work
// on this copy from then on and not on the record inside the receiver.
struct Copied {
  NumberFormatOptions options;
  locale::ResolvedLocale locale;
};

JsResult<Copied> copy_of(JSContext* ctx, JSValueConst receiver) {
  auto record = brand_check<NumberFormatRecord>(ctx, receiver, kClassName);
  if (!record) return std::unexpected(record.error());
  return Copied{(*record)->options, (*record)->locale};
}

// The receiver is checked before the value is touched, so a call on a wrong object fails without
// running the value's conversion. Both `format` and `formatToParts` take their parts from here,
// which keeps the joined text and the parts in agreement.
JsResult<std::vector<FormatPart>> format_parts(JSContext* ctx, JSValueConst receiver, JSValueConst value) {
  auto copied = copy_of(ctx, receiver);
  if (!copied) return std::unexpected(copied.error());
  return format_value(ctx, value, copied->options, copied->locale.numbers->value);
}

JSValue format_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  return joined_format_getter(ctx, this_value, kNumberFormatRecord, kClassName, format_parts);
}

JSValue format_to_parts(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
  return parts_array_of(ctx, this_value, arg(argc, argv, 0), format_parts);
}

Held text(JSContext* ctx, std::string_view t) { return Held(ctx, JS_NewStringLen(ctx, t.data(), t.size())); }
Held integer(JSContext* ctx, int32_t v) { return Held(ctx, JS_NewInt32(ctx, v)); }

// Reports what was settled, not what was passed in: a `unit` given with the decimal style was
// checked on construction but dropped, so it does not appear. Entries are pushed in the order in
// which they are handed to `options_result`.
JSValue resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  auto copied = copy_of(ctx, this_value);
  if (!copied) return JS_EXCEPTION;
  const NumberFormatOptions& o = copied->options;
  std::vector<OptionValue> v;
  v.push_back({"locale", text(ctx, copied->locale.locale->value)});
  v.push_back({"numberingSystem", text(ctx, copied->locale.numbers->value.numbering_system)});
  v.push_back({"style", text(ctx, kStyles[static_cast<size_t>(o.style)])});
  if (o.style == Style::Currency) {
    v.push_back({"currency", text(ctx, o.currency_or_unit)});
    v.push_back({"currencyDisplay", text(ctx, kCurrencyDisplays[static_cast<size_t>(o.currency_display)])});
    v.push_back({"currencySign", text(ctx, "standard")});
  } else if (o.style == Style::Unit) {
    v.push_back({"unit", text(ctx, o.currency_or_unit)});
    v.push_back({"unitDisplay", text(ctx, kUnitDisplays[static_cast<size_t>(o.unit_display)])});
  }
  v.push_back({"minimumIntegerDigits", integer(ctx, o.minimum_integer_digits)});
  // Only the limits that take part in rounding are reported. Plain decimal defaults list fraction
  // digits 0 and 3 and no significant digits; a lone `maximumSignificantDigits` of 3 lists
  // significant digits 1 and 3 and no fraction digits.
  const bool both = o.rounding_type == RoundingType::MorePrecision || o.rounding_type == RoundingType::LessPrecision;
  if (both || o.rounding_type == RoundingType::FractionDigits) {
    v.push_back({"minimumFractionDigits", integer(ctx, o.minimum_fraction_digits)});
    v.push_back({"maximumFractionDigits", integer(ctx, o.maximum_fraction_digits)});
  }
  if (both || o.rounding_type == RoundingType::SignificantDigits) {
    v.push_back({"minimumSignificantDigits", integer(ctx, o.minimum_significant_digits)});
    v.push_back({"maximumSignificantDigits", integer(ctx, o.maximum_significant_digits)});
  }
  // Must be tested before the lookup: `False` has the value 3, one past the end of `kGroupings`.
  // It is reported as a boolean, not as text.
  if (o.use_grouping == number::UseGrouping::False) {
    v.push_back({"useGrouping", Held(ctx, JS_FALSE)});
  } else {
    v.push_back({"useGrouping", text(ctx, kGroupings[static_cast<size_t>(o.use_grouping)])});
  }
  v.push_back({"notation", text(ctx, kNotations[static_cast<size_t>(o.notation)])});
  if (o.notation == number::Notation::Compact)
    v.push_back({"compactDisplay", text(ctx, kCompactDisplays[static_cast<size_t>(o.compact_display)])});
  v.push_back({"signDisplay", text(ctx, kSignDisplays[static_cast<size_t>(o.sign_display)])});
  // The increment and mode are fixed, since neither is read as an option. "halfExpand" is the name
  // for rounding half away from zero, which is how the engine rounds.
  v.push_back({"roundingIncrement", integer(ctx, 1)});
  v.push_back({"roundingMode", text(ctx, "halfExpand")});
  // Derived from the rounding type, so it can differ from the option given: compact notation
  // without digit options reports "morePrecision" even though the priority was "auto".
  const std::string_view priority = o.rounding_type == RoundingType::MorePrecision   ? "morePrecision"
                                    : o.rounding_type == RoundingType::LessPrecision ? "lessPrecision"
                                                                                     : "auto";
  v.push_back({"roundingPriority", text(ctx, priority)});
  v.push_back({"trailingZeroDisplay", text(ctx, kTrailingZeroDisplays[static_cast<size_t>(o.trailing_zero_display)])});
  return returned(options_result(ctx, std::move(v)));
}

constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "formatToParts", format_to_parts, 1},
    {MethodKind::Named, "resolvedOptions", resolved_options, 0},
}};
// `format` is an accessor with no setter, so reading the property runs `format_getter`; it is not
// a method like the two above.
constexpr std::array<AccessorEntry, 1> kAccessors = {{{"format", format_getter, nullptr}}};
constexpr std::array<StaticEntry, 1> kStatics = {{{"supportedLocalesOf", supported_locales_of, 1}}};

// True for empty text as well, so a caller that needs at least one digit must test for that
// separately.
bool all_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The comparison is exact, so the code must already be upper case: "JPY" gives 0 but "jpy" would
// fall through to 2. A well-formed code that is in none of the lists also gives 2.
uint8_t currency_digits(std::string_view code) {
  static constexpr std::string_view kZero[] = {"JPY", "KRW", "VND", "CLP", "ISK", "UGX", "PYG", "XAF", "XOF", "RWF", "KMF",
                                               "GNF", "DJF", "VUV", "AFN", "ALL", "BIF", "COP", "HUF", "IDR", "IQD", "IRR",
                                               "KPW", "LAK", "LBP", "MGA", "MMK", "SOS", "SYP", "UYI", "XPF", "YER"};
  static constexpr std::string_view kThree[] = {"BHD", "KWD", "OMR", "JOD", "LYD", "TND"};
  static constexpr std::string_view kFour[] = {"CLF", "UYW"};
  if (code.size() != 3) return 2;
  if (std::ranges::find(kZero, code) != std::end(kZero)) return 0;
  if (std::ranges::find(kThree, code) != std::end(kThree)) return 3;
  if (std::ranges::find(kFour, code) != std::end(kFour)) return 4;
  return 2;
}

// Every property read may run a getter in script, so the order of the reads can be observed and is
// part of the behaviour. The first failure ends the reading, and later properties are then not
// touched.
JsResult<NumberFormatOptions> read_options(JSContext* ctx, JSValueConst given) {
  auto checked = options_object(ctx, given);
  if (!checked) return std::unexpected(checked.error());
  const JSValueConst options = *checked;
  NumberFormatOptions o;
  if (auto r = read_choice(ctx, options, "style", kStyles, o.style); !r) return std::unexpected(r.error());
  auto currency = read_text(ctx, options, "currency");
  if (!currency) return std::unexpected(currency.error());
  // Checked whatever the style is, so a malformed code throws even for plain decimals. "usd"
  // becomes "USD" here, which the lookup in `currency_digits` relies on.
  if (*currency) {
    if ((*currency)->size() != 3 || !std::ranges::all_of(**currency, is_ascii_letter))
      return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kBadCurrency), **currency)));
    for (char& c : **currency) c = ascii_upper(c);
  }
  if (auto r = read_choice(ctx, options, "currencyDisplay", kCurrencyDisplays, o.currency_display); !r)
    return std::unexpected(r.error());
  // "accounting" is accepted and formats as "standard".
  size_t sign = 0;
  if (auto r = read_choice(ctx, options, "currencySign", kCurrencySigns, sign); !r) return std::unexpected(r.error());
  auto unit = read_text(ctx, options, "unit");
  if (!unit) return std::unexpected(unit.error());
  if (*unit && !number::unit_names(**unit))
    return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kBadUnit), **unit)));
  if (auto r = read_choice(ctx, options, "unitDisplay", kUnitDisplays, o.unit_display); !r)
    return std::unexpected(r.error());
  // The two styles share one field, filled once the style, currency and unit are all known. A
  // missing code or unit is a TypeError, whereas a malformed one was a RangeError above. For the
  // other styles the field stays empty.
  if (o.style == Style::Currency) {
    if (!*currency) return std::unexpected(throw_type_error(ctx, kCurrencyRequired));
    o.currency_or_unit = **currency;
  } else if (o.style == Style::Unit) {
    if (!*unit) return std::unexpected(throw_type_error(ctx, kUnitRequired));
    o.currency_or_unit = **unit;
  }
  if (auto r = read_choice(ctx, options, "notation", kNotations, o.notation); !r) return std::unexpected(r.error());
  DigitOptions d;
  // Each row holds a reference to a field of `d`, so the loop writes its result straight into `d`
  // although the rows are const. `d` must be declared before the table and outlive it. The minimum
  // and maximum are the accepted range of that option.
  const struct {
    std::string_view name;
    int32_t minimum, maximum;
    std::optional<int32_t>& out;
  } digit_options[] = {{"minimumIntegerDigits", 1, 21, d.min_integer},
                       {"minimumFractionDigits", 0, 100, d.min_fraction},
                       {"maximumFractionDigits", 0, 100, d.max_fraction},
                       {"minimumSignificantDigits", 1, 21, d.min_significant},
                       {"maximumSignificantDigits", 1, 21, d.max_significant}};
  for (const auto& option : digit_options) {
    auto value = get_number_option(ctx, options, option.name, option.minimum, option.maximum);
    if (!value) return std::unexpected(value.error());
    option.out = *value;
  }
  o.minimum_integer_digits = static_cast<uint8_t>(d.min_integer.value_or(1));
  Priority priority = Priority::Auto;
  if (auto r = read_choice(ctx, options, "roundingPriority", kRoundingPriorities, priority); !r)
    return std::unexpected(r.error());
  if (auto r = read_choice(ctx, options, "trailingZeroDisplay", kTrailingZeroDisplays, o.trailing_zero_display); !r)
    return std::unexpected(r.error());
  if (auto r = read_choice(ctx, options, "compactDisplay", kCompactDisplays, o.compact_display); !r)
    return std::unexpected(r.error());
  // Needs the style, the currency code, the notation, all five digit options and the priority, so
  // it cannot move above any of those reads.
  if (auto r = resolve_digits(ctx, d, priority, o); !r) return std::unexpected(r.error());
  if (auto r = read_grouping(ctx, options, o); !r) return std::unexpected(r.error());
  if (auto r = read_choice(ctx, options, "signDisplay", kSignDisplays, o.sign_display); !r)
    return std::unexpected(r.error());
  return o;
}

// Strips the sign, cuts off the exponent, joins the digits around the point, then trims zeros and
// corrects the exponent. "-0012.50e1" has integer part "0012" and fraction "50"; the joined
// "001250" loses two leading zeros and one trailing zero to become "125", and the exponent is 1 +
// 4 - 2 = 3, so 0.125 × 10^3 = 125, negative. No step goes through a double, so no digit is lost.
number::DecimalValue parse_decimal(std::string_view text) {
  // A separate value, so that a sign already stored in `value` does not end up on a NaN result.
  number::DecimalValue nan;
  nan.kind = number::DecimalValue::Kind::NaN;
  number::DecimalValue value;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    value.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "NaN") return nan;
  if (text == "Infinity") {
    value.kind = number::DecimalValue::Kind::Infinity;
    return value;
  }
  int64_t exponent = 0;
  if (size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    text = text.substr(0, e);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    // `std::from_chars` would take a second minus by itself, so "1e+-5" has to be turned away
    // here, as is "1e" with no digits.
    if (digits.empty() || !all_digits(digits)) return nan;
    // `std::from_chars` accepts a leading minus but no plus, so the sign is removed first and only
    // a minus is put back. An exponent that does not fit 32 bits makes the whole text NaN.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), parsed);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return nan;
    exponent = parsed;
  }
  const size_t point = text.find('.');
  // Without a point, `point` is `npos` and the integer part is the whole text. A second point
  // lands in the fraction part and fails the digit test, so "1.2.3" is NaN.
  const std::string_view integer_part = text.substr(0, point);
  const std::string_view fraction_part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One side of the point may be empty: "5." and ".5" are numbers, a lone "." is not.
  if ((integer_part.empty() && fraction_part.empty()) || !all_digits(integer_part) || !all_digits(fraction_part))
    return nan;
  std::string digits = std::string(integer_part) + std::string(fraction_part);
  // For all zeros the search gives `npos`; the `min` turns that into the full length, so
  // everything is erased and the zero case below applies.
  const size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  digits.erase(0, leading);
  // Returns before the exponent is stored, which keeps zero in its normal form with exponent 0:
  // "-0.00e7" is simply a negative zero.
  if (digits.empty()) return value;  // zero, with its sign
  digits.erase(digits.find_last_not_of('0') + 1);
  // Each leading zero removed moves the first digit one place down; trailing zeros do not matter,
  // because the value is read as 0.d1d2... For "0.00123" this is 0 + 1 - 3 = -2, and 0.123 × 10^-2
  // is the value again. The sum is taken in 64 bits because adding the length of the integer part
  // can pass the 32-bit limit.
  const int64_t e = exponent + static_cast<int64_t>(integer_part.size()) - static_cast<int64_t>(leading);
  if (e > std::numeric_limits<int32_t>::max() || e < std::numeric_limits<int32_t>::min()) return nan;
  value.digits = std::move(digits);
  value.exponent = static_cast<int32_t>(e);
  return value;
}

// Text keeps digits that a double cannot hold: the string "9007199254740993" stays exact, while as
// a Number it would become 9007199254740992. Objects, String objects included, are not strings to
// this test and go through ToNumber.
JsResult<number::DecimalValue> to_decimal_value(JSContext* ctx, JSValueConst value) {
  if (JS_IsString(value) || JS_IsBigInt(value)) {
    auto text = value_to_string(ctx, value);
    if (!text) return std::unexpected(text.error());
    return parse_decimal(qel_util::white_space::trim(*text));
  }
  auto number = to_number(ctx, value);
  if (!number) return std::unexpected(number.error());
  return number::decimal_from_double(*number);
}

// The engine knows nothing of script exceptions and returns its refusal as text, which becomes the
// RangeError here. A short input can cause it: "1e2000000" in standard notation needs over two
// million digits.
JsResult<std::vector<FormatPart>> format_value(JSContext* ctx, JSValueConst value, const NumberFormatOptions& options,
                                               const locale::Numbers& numbers) {
  auto decimal = to_decimal_value(ctx, value);
  if (!decimal) return std::unexpected(decimal.error());
  auto parts = number::format_to_parts(*decimal, options, numbers);
  if (!parts) return std::unexpected(throw_range_error(ctx, parts.error()));
  return std::move(*parts);
}

// The tables named here are constants with static storage, so they remain valid for as long as the
// class uses them.
ClassMembers members() { return {kMethods, kAccessors, kStatics, {}, construct}; }

}  // namespace qel_js::web::format::number_format
