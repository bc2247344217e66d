// The number formatting engine: one number, the settled options and the
// locale's number symbols in, the typed parts of its localised text out.
//
// It works on decimal digit text throughout: a double enters once as its
// shortest round-trip digits, and rounding (half away from zero), scaling
// by powers of ten, compact and exponent forms are operations on that text
// and an integer exponent, never binary floating point, so 1.005 rounds to
// two fraction digits as 1.01.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/format/format.h"
#include "qel_js/web/format/locale.h"

namespace qel_js::web::format::number {

// A number in normal form: `digits` ASCII without leading or trailing "0"
// (empty for zero) and magnitude 0.d1d2...dn × 10^exponent (123.45 is
// "12345" with exponent 3; zero has exponent 0). `negative` is the sign bit.
struct DecimalValue {
  enum class Kind : uint8_t { Finite, NaN, Infinity };
  Kind kind = Kind::Finite;
  std::string digits;
  int32_t exponent = 0;
  bool negative = false;

  bool is_zero() const { return kind == Kind::Finite && digits.empty(); }
  friend bool operator==(const DecimalValue&, const DecimalValue&) = default;
};

enum class Style : uint8_t { Decimal, Percent, Currency, Unit };
enum class CurrencyDisplay : uint8_t { Symbol, NarrowSymbol, Code, Name };
enum class UnitDisplay : uint8_t { Short, Narrow, Long };
enum class Notation : uint8_t { Standard, Scientific, Engineering, Compact };
enum class CompactDisplay : uint8_t { Short, Long };
enum class SignDisplay : uint8_t { Auto, Never, Always, ExceptZero, Negative };
enum class RoundingType : uint8_t { FractionDigits, SignificantDigits, MorePrecision, LessPrecision };
enum class UseGrouping : uint8_t { Always, Auto, Min2, False };
enum class TrailingZeroDisplay : uint8_t { Auto, StripIfInteger };

// The settled options of one formatter.
struct NumberFormatOptions {
  Style style = Style::Decimal;
  CurrencyDisplay currency_display = CurrencyDisplay::Symbol;  // currency style
  UnitDisplay unit_display = UnitDisplay::Short;               // unit style
  std::string currency_or_unit;  // upper-case code, or a unit identifier
  uint8_t minimum_integer_digits = 1;
  Notation notation = Notation::Standard;
  CompactDisplay compact_display = CompactDisplay::Short;
  SignDisplay sign_display = SignDisplay::Auto;
  RoundingType rounding_type = RoundingType::FractionDigits;
  uint8_t minimum_fraction_digits = 0;
  uint8_t maximum_fraction_digits = 3;
  uint8_t minimum_significant_digits = 1;
  uint8_t maximum_significant_digits = 21;
  UseGrouping use_grouping = UseGrouping::Auto;
  TrailingZeroDisplay trailing_zero_display = TrailingZeroDisplay::Auto;
};

// The names of one unit of the built-in table.
struct UnitNames {
  std::string_view short_name;
  std::string_view narrow;
  std::string_view singular;
  std::string_view plural;
};

// The table's row for an identifier (exact text), of 33 units.
std::optional<UnitNames> unit_names(std::string_view identifier);

// NaN, an infinity, or the shortest round-trip digits of a finite value.
DecimalValue decimal_from_double(double x);

// Rounds to `n` significant digits, half away from zero (n < 0 gives zero).
DecimalValue round_to_digits(const DecimalValue& value, int64_t n);

// No formatted number is longer than this; a longer one is refused.
inline constexpr size_t kMaxFormattedLength = 1048576;
inline constexpr std::string_view kTooLong = "the formatted number would be longer than 1048576 characters";

// The typed parts of `value` formatted by `options` with `numbers`; the
// caller has checked the options (a code or a known unit for those styles).
// kTooLong, and no parts, when the text would pass kMaxFormattedLength.
std::expected<std::vector<FormatPart>, std::string_view> format_to_parts(const DecimalValue& value,
                                                                         const NumberFormatOptions& options,
                                                                         const locale::Numbers& numbers);

// Replaces the ASCII digits of every part by `digits` (nothing to do for
// "0" to "9").
void transliterate_digits(std::vector<FormatPart>& parts, const std::array<char32_t, 10>& digits);

}  // namespace qel_js::web::format::number
