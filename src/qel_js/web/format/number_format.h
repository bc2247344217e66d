// Intl.NumberFormat: the options read and checked into the engine's
// `NumberFormatOptions`, the values handed to `format` and `formatToParts`
// turned into the engine's decimal value (strings and BigInts exactly,
// other values through their number), and the settled options reported by
// `resolvedOptions`.
#pragma once

#include <optional>
#include <string_view>

#include "qel_js/web/format/formatter.h"
#include "qel_js/web/format/number.h"

namespace qel_js::web::format::number_format {

inline constexpr std::string_view kClassName = "NumberFormat";
inline constexpr std::string_view kBadCurrency = "Invalid currency code : {}";
inline constexpr std::string_view kBadUnit = "Invalid unit argument for Intl.NumberFormat() '{}'";
inline constexpr std::string_view kCurrencyRequired = "Currency code is required with currency style.";
inline constexpr std::string_view kUnitRequired = "Unit is required with unit style.";
inline constexpr std::string_view kMaxSignificant = "maximumSignificantDigits value is out of range.";
inline constexpr std::string_view kMaxFraction = "maximumFractionDigits value is out of range.";

class NumberFormatRecord final : public FormatterRecord {
 public:
  static constexpr uint32_t kRecordType = web::kNumberFormatRecord;
  uint32_t record_type() const override { return kRecordType; }

  number::NumberFormatOptions options;
};

// The minor digits of a currency code (upper case): 0, 2, 3 or 4; 2 for
// any text that is not three bytes.
uint8_t currency_digits(std::string_view code);

// The options argument read into settled options (null throws; a value
// that is no object reads as no options).
JsResult<number::NumberFormatOptions> read_options(JSContext* ctx, JSValueConst options);

// The exact decimal value of a numeric text (sign, "NaN", "Infinity",
// digits with an optional point and exponent); NaN for any other text.
number::DecimalValue parse_decimal(std::string_view text);

// A value to format: strings and BigInts by their text, trimmed of
// White_Space; anything else by ToNumber.
JsResult<number::DecimalValue> to_decimal_value(JSContext* ctx, JSValueConst value);

// The parts of `value` by `options` and `numbers`; RangeError when the
// text would be too long.
JsResult<std::vector<FormatPart>> format_value(JSContext* ctx, JSValueConst value,
                                               const number::NumberFormatOptions& options,
                                               const locale::Numbers& numbers);

ClassMembers members();

}  // namespace qel_js::web::format::number_format
