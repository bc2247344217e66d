/*
 * Turns a decimal value into a list of typed text parts according to format options and locale
 * symbols. Values are held as digits with a decimal exponent, so rounding, scaling and notation
 * work on digit strings and not on floating point. `format_to_parts` first has the body rounded
 * and written, then decides the sign, since that can depend on whether the body rounded to zero,
 * and places sign, currency, percent or unit around it. Native digits are put in last, over the
 * finished list. A text that would grow past the length limit ends as an error.
 */
#include "qel_js/web/format/number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_js::web::format::number {

namespace {

using Kind = DecimalValue::Kind;

// These names label the parts. `format_to_parts` looks for `kGroup` and `kDecimal` in a finished
// body to swap in currency separators, so the digit writer must go on using the same constants.
constexpr std::string_view kInteger = "integer";
constexpr std::string_view kGroup = "group";
constexpr std::string_view kDecimal = "decimal";
constexpr std::string_view kFraction = "fraction";
constexpr std::string_view kExponentSeparator = "exponentSeparator";
constexpr std::string_view kExponentMinusSign = "exponentMinusSign";
constexpr std::string_view kExponentInteger = "exponentInteger";
constexpr std::string_view kCompact = "compact";
constexpr std::string_view kPlusSign = "plusSign";
constexpr std::string_view kMinusSign = "minusSign";
constexpr std::string_view kPercentSign = "percentSign";
constexpr std::string_view kCurrency = "currency";
constexpr std::string_view kUnit = "unit";
constexpr std::string_view kLiteral = "literal";
constexpr std::string_view kNan = "nan";
constexpr std::string_view kInfinity = "infinity";
constexpr std::string_view kInfinityText = "\u221E";
constexpr std::string_view kNoBreakSpace = "\u00A0";

struct UnitRow {
  std::string_view id;
  UnitNames names;
};

// The units whose short name follows the number without a space, as the
// Unicode locale data writes them in English ("50%", "-3.5°C").
constexpr std::array<std::string_view, 3> kJoinedShortUnits = {"percent", "celsius", "fahrenheit"};

// The texts of a row are short, narrow, singular and plural, as in hr, h, hour, hours. Identifiers
// must match exactly. Where a language form does not change, as with percent, the same word is
// given twice.
constexpr UnitRow kUnits[] = {
    {"bit", {"bit", "bit", "bit", "bits"}},
    {"byte", {"byte", "B", "byte", "bytes"}},
    {"kilobyte", {"kB", "kB", "kilobyte", "kilobytes"}},
    {"megabyte", {"MB", "MB", "megabyte", "megabytes"}},
    {"gigabyte", {"GB", "GB", "gigabyte", "gigabytes"}},
    {"terabyte", {"TB", "TB", "terabyte", "terabytes"}},
    {"millisecond", {"ms", "ms", "millisecond", "milliseconds"}},
    {"second", {"sec", "s", "second", "seconds"}},
    {"minute", {"min", "m", "minute", "minutes"}},
    {"hour", {"hr", "h", "hour", "hours"}},
    {"day", {"day", "d", "day", "days"}},
    {"week", {"wk", "w", "week", "weeks"}},
    {"month", {"mth", "m", "month", "months"}},
    {"year", {"yr", "y", "year", "years"}},
    {"millimeter", {"mm", "mm", "millimeter", "millimeters"}},
    {"centimeter", {"cm", "cm", "centimeter", "centimeters"}},
    {"meter", {"m", "m", "meter", "meters"}},
    {"kilometer", {"km", "km", "kilometer", "kilometers"}},
    {"inch", {"in", "\u2033", "inch", "inches"}},
    {"foot", {"ft", "\u2032", "foot", "feet"}},
    {"mile", {"mi", "mi", "mile", "miles"}},
    {"gram", {"g", "g", "gram", "grams"}},
    {"kilogram", {"kg", "kg", "kilogram", "kilograms"}},
    {"pound", {"lb", "lb", "pound", "pounds"}},
    {"liter", {"L", "L", "liter", "liters"}},
    {"milliliter", {"mL", "mL", "milliliter", "milliliters"}},
    {"degree", {"deg", "\u00B0", "degree", "degrees"}},
    {"percent", {"%", "%", "percent", "percent"}},
    {"celsius", {"\u00B0C", "\u00B0C", "degree Celsius", "degrees Celsius"}},
    {"fahrenheit", {"\u00B0F", "\u00B0", "degree Fahrenheit", "degrees Fahrenheit"}},
    {"meter-per-second", {"m/s", "m/s", "meter per second", "meters per second"}},
    {"kilometer-per-hour", {"km/h", "km/h", "kilometer per hour", "kilometers per hour"}},
    {"mile-per-hour", {"mph", "mph", "mile per hour", "miles per hour"}},
};

// The code point starting at `pos` and its byte length (a broken sequence
// counts as one byte of U+FFFD).
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t pos) {
  // `pos` must lie inside the text, as the byte is read without a check.
  const auto b = static_cast<unsigned char>(s[pos]);
  // The lead byte tells the length. A continuation byte, 0x80 to 0xBF, cannot start a sequence and
  // gets length 0, which the next line turns into the replacement character, as it does a sequence
  // cut off by the end of the text.
  size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || pos + length > s.size()) return {0xFFFD, 1};
  if (length == 1) return {b, 1};
  // The mask drops the length bits of the lead byte. For E2 88 9E the length is 3, the mask 0x0F
  // leaves 2, and adding six bits from each of the other bytes gives 0x88 and then 0x221E.
  char32_t c = b & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return {c, length};
}

// The byte offset of the last code point.
size_t last_start(std::string_view s) {
  // The text must not be empty, or the subtraction would wrap around. The loop steps back over
  // continuation bytes, whose top two bits are 10.
  size_t pos = s.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// White space and the three invisible direction marks: left-to-right, right-to-left and Arabic
// letter mark. `push_symbol` moves these out of a symbol's part.
bool is_ignorable(char32_t c) {
  return qel_util::white_space::is_white_space(c) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Used by `needs_space`: a currency text that ends in one of these signs may stand directly
// against the number.
bool is_currency_sign(char32_t c) {
  return c == 0x24 || (c >= 0xA2 && c <= 0xA5) || c == 0x58F || c == 0x60B || c == 0x9F2 || c == 0x9F3 ||
         c == 0xE3F || c == 0x17DB || (c >= 0x20A0 && c <= 0x20C0) || c == 0xFDFC || c == 0xFFE0 || c == 0xFFE1 ||
         c == 0xFFE5 || c == 0xFFE6;
}

// Zero is stored as no digits with exponent 0. The sign is kept, so a negative value that rounds
// away is still a negative zero.
DecimalValue zero_like(const DecimalValue& value) { return DecimalValue{Kind::Finite, {}, 0, value.negative}; }

// Moves the decimal point without touching the digits. A value reads as 0.DIGITS times ten to the
// exponent, so digits 12345 with exponent 5 are 12345 and with exponent 1 are 1.2345. Zero keeps
// its exponent of 0.
DecimalValue with_exponent(const DecimalValue& value, int64_t exponent) {
  DecimalValue out = value;
  if (!out.digits.empty()) out.exponent = static_cast<int32_t>(exponent);
  return out;
}

// Division in C++ cuts towards zero, which would pick too high an exponent for values below one.
// For 0.05 in engineering notation the call is floor_div(-2, 3), which must be -1 and not 0, so
// that the result is 50E-3.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A rounded value has no trailing zeros, so the number of fraction digits that must still be shown
// travels beside it.
struct Rounded {
  DecimalValue value;
  int64_t min_fraction = 0;
};

Rounded round_by_options(const DecimalValue& value, const NumberFormatOptions& o) {
  const int64_t e = value.exponent;
  auto by_fraction = [&] {
    // The exponent is the number of integer digits, so adding the fraction digits gives how many
    // digits to keep. For 12.345 and two fraction digits that is 2 + 2 = 4, giving 12.35. The sum
    // can be negative for very small values, which rounds to zero.
    return Rounded{round_to_digits(value, e + o.maximum_fraction_digits), o.minimum_fraction_digits};
  };
  auto by_significant = [&] {
    DecimalValue r = round_to_digits(value, o.maximum_significant_digits);
    // Taken after rounding, as a carry can add an integer digit: 9.99 at two significant digits
    // becomes 10 and then needs no padding. Zero counts as one integer digit, so a minimum of
    // three significant digits gives 0.00.
    const int64_t exponent = r.digits.empty() ? 1 : r.exponent;
    return Rounded{std::move(r), std::max<int64_t>(0, o.minimum_significant_digits - exponent)};
  };
  switch (o.rounding_type) {
    case RoundingType::FractionDigits: return by_fraction();
    case RoundingType::SignificantDigits: return by_significant();
    case RoundingType::MorePrecision:
    case RoundingType::LessPrecision: {
      // Compares how many digits each rule would keep. With 3.14159, two fraction digits keep 3
      // and two significant digits keep 2, so more precision gives 3.14 and less precision 3.1. On
      // a tie, more precision takes the significant digits and less precision the fraction digits.
      const bool fraction_keeps_more = e + o.maximum_fraction_digits > o.maximum_significant_digits;
      const bool take_fraction = (o.rounding_type == RoundingType::MorePrecision) == fraction_keeps_more;
      return take_fraction ? by_fraction() : by_significant();
    }
  }
  return by_fraction();
}

// Appends parts to a list owned by the caller and counts the bytes it has pushed. It holds
// references, so the locale numbers and the list must both outlive it.
class Writer {
 public:
  Writer(const locale::Numbers& numbers, std::vector<FormatPart>& out) : numbers_(numbers), out_(out) {}

  // Once set it stays set; whoever owns the writer has to look at it after writing.
  bool too_long = false;

  // A part that crosses the limit is still stored, and just the flag records it.
  void push(std::string_view type, std::string value) {
    length_ += value.size();
    if (length_ > kMaxFormattedLength) too_long = true;
    out_.push_back(FormatPart{type, std::move(value)});
  }

  // A locale symbol: its leading and trailing direction marks and white
  // space become literals around the part of `type`.
  void push_symbol(std::string_view type, std::string_view text) {
    // A symbol the locale leaves empty makes no part at all.
    if (text.empty()) return;
    size_t begin = 0;
    while (begin < text.size()) {
      auto [c, n] = decode_at(text, begin);
      if (!is_ignorable(c)) break;
      begin += n;
    }
    // Nothing but marks and space: the whole text becomes one literal. Past this point at least
    // one other character exists, which is what stops the backward scan.
    if (begin == text.size()) {
      push(kLiteral, std::string(text));
      return;
    }
    size_t end = text.size();
    while (end > begin) {
      const size_t start = last_start(text.substr(0, end));
      if (!is_ignorable(decode_at(text, start).first)) break;
      end = start;
    }
    // A compact suffix of " thousand" thus becomes the literal " " followed by the compact part
    // "thousand".
    if (begin > 0) push(kLiteral, std::string(text.substr(0, begin)));
    push(type, std::string(text.substr(begin, end - begin)));
    if (end < text.size()) push(kLiteral, std::string(text.substr(end)));
  }

  // Lays the digits out around the decimal point, pads both sides, then groups the integer.
  // Nothing is written when the result would be too long.
  void push_digit_parts(const Rounded& rounded, uint8_t minimum_integer_digits, TrailingZeroDisplay trailing,
                        UseGrouping grouping) {
    const std::string& d = rounded.value.digits;
    const int64_t n = static_cast<int64_t>(d.size());
    const int64_t e = rounded.value.exponent;
    // Sizes first: a huge exponent must not make a huge text.
    const int64_t integer_length = std::max<int64_t>({e, 1, minimum_integer_digits});
    // `n - e` is negative when the number ends in integer zeros, as in 1200 with digits 12 and
    // exponent 4, and then counts as no fraction.
    const int64_t fraction_length = std::max<int64_t>(std::max<int64_t>(n - e, 0), rounded.min_fraction);
    if (integer_length + fraction_length + length_ > static_cast<int64_t>(kMaxFormattedLength)) {
      too_long = true;
      return;
    }
    std::string integer;
    std::string fraction;
    // With a positive exponent the point falls inside or after the digits: 12345 with exponent 2
    // gives 12 and 345, and 12 with exponent 4 gives 1200. Otherwise the integer stays empty and
    // zeros go in front of the fraction, so 5 with exponent -1 gives the fraction 05.
    if (e > 0) {
      integer = d.substr(0, static_cast<size_t>(std::min(e, n)));
      if (e > n) integer.append(static_cast<size_t>(e - n), '0');
      if (e < n) fraction = d.substr(static_cast<size_t>(e));
    } else {
      fraction.assign(static_cast<size_t>(-e), '0');
      fraction += d;
    }
    if (static_cast<int64_t>(fraction.size()) < rounded.min_fraction) {
      fraction.append(static_cast<size_t>(rounded.min_fraction) - fraction.size(), '0');
    }
    // At least one integer digit is written even if the option is 0. This is where the leading 0
    // of 0.05 comes from, and the only digit of a zero value.
    const size_t min_integer = std::max<size_t>(1, minimum_integer_digits);
    if (integer.size() < min_integer) integer.insert(0, min_integer - integer.size(), '0');
    // Runs after padding, so it also removes zeros that the minimum fraction asked for: 5.00
    // becomes 5, while 5.50 keeps both digits.
    if (trailing == TrailingZeroDisplay::StripIfInteger &&
        fraction.find_first_not_of('0') == std::string::npos) {
      fraction.clear();
    }

    const size_t c = integer.size();
    bool grouped = false;
    // The count includes padding zeros. A locale with a minimum grouping of 2 needs five digits
    // under `Auto`, so 1000 stays whole and 10000 is split, whereas `Always` splits from four
    // digits on.
    switch (grouping) {
      case UseGrouping::Always: grouped = c >= 4; break;
      case UseGrouping::Auto: grouped = c >= size_t(numbers_.min_grouping) + 3; break;
      case UseGrouping::Min2: grouped = c >= 5; break;
      case UseGrouping::False: break;
    }
    if (!grouped) {
      push(kInteger, std::move(integer));
    } else {
      std::vector<size_t> splits;
      // Cuts are found from the right and then reversed for writing. For 1234567 they are 4 and 1,
      // giving 1,234,567. In the Indian style the step drops to 2 after the first cut, so they are
      // 4 and 2, giving 12,34,567.
      for (int64_t at = int64_t(c) - 3, step = 3; at > 0; at -= step) {
        splits.push_back(static_cast<size_t>(at));
        if (numbers_.indian) step = 2;
      }
      std::reverse(splits.begin(), splits.end());
      size_t from = 0;
      for (size_t at : splits) {
        push(kInteger, integer.substr(from, at - from));
        // With an empty separator the integer still comes out as several integer parts.
        if (!numbers_.group.empty()) push(kGroup, numbers_.group);
        from = at;
      }
      push(kInteger, integer.substr(from));
    }
    // The decimal sign is tied to a fraction, so a stripped or empty fraction leaves no stray
    // point.
    if (!fraction.empty()) {
      if (!numbers_.decimal.empty()) push(kDecimal, numbers_.decimal);
      push(kFraction, std::move(fraction));
    }
  }

 private:
  const locale::Numbers& numbers_;
  std::vector<FormatPart>& out_;
  size_t length_ = 0;
};

enum class Sign : uint8_t { None, Plus, Minus };

// `Auto` goes by the value's own sign, so -0.001 rounded to no decimals still shows a minus, while
// `Negative` drops it because the shown number is zero. That is why the result of rounding is
// passed in next to the unrounded value.
Sign sign_of(const DecimalValue& value, bool rounded_zero, SignDisplay display) {
  const bool finite = value.kind == Kind::Finite;
  switch (display) {
    case SignDisplay::Auto: return value.kind != Kind::NaN && value.negative ? Sign::Minus : Sign::None;
    case SignDisplay::Never: return Sign::None;
    case SignDisplay::Always:
      return value.kind != Kind::NaN && value.negative ? Sign::Minus : Sign::Plus;
    case SignDisplay::ExceptZero:
      if (finite && rounded_zero) return Sign::None;
      return value.kind != Kind::NaN && value.negative ? Sign::Minus : Sign::Plus;
    case SignDisplay::Negative:
      return value.kind != Kind::NaN && value.negative && !(finite && rounded_zero) ? Sign::Minus : Sign::None;
  }
  return Sign::None;
}

// One compact entry of `list` for magnitude `m`: the last whose exponent
// is at most m.
const locale::CompactEntry* compact_entry(const std::vector<locale::CompactEntry>& list, int64_t m) {
  // Searching from the back finds the largest fitting exponent only if the list is in rising
  // order. With entries for 3 and 6, magnitude 5 gives the entry for 3, and magnitude 2 gives
  // none.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->exponent <= m) return &*it;
  }
  return nullptr;
}

// Two missing entries count as the same, meaning that the number is written without a suffix both
// before and after rounding.
bool same_entry(const locale::CompactEntry* a, const locale::CompactEntry* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->exponent == b->exponent && a->suffix == b->suffix;
}

// The number without sign or affixes, plus what the caller must know to add them. `plural` is
// worked out in standard notation alone and stays true for the others, as well as for NaN and
// infinity.
struct Body {
  std::vector<FormatPart> parts;
  bool rounded_zero = false;
  bool plural = true;
  bool too_long = false;
};

Body format_body(const DecimalValue& value, const NumberFormatOptions& o, const locale::Numbers& numbers) {
  Body body;
  Writer w(numbers, body.parts);
  if (value.kind == Kind::NaN) {
    if (!numbers.nan.empty()) w.push(kNan, numbers.nan);
    return body;
  }
  if (value.kind == Kind::Infinity) {
    w.push(kInfinity, std::string(kInfinityText));
    return body;
  }
  const int64_t e = value.exponent;
  switch (o.notation) {
    case Notation::Standard: {
      Rounded r = round_by_options(value, o);
      body.rounded_zero = r.value.digits.empty();
      // The singular is used for a shown value of exactly one, whatever its sign. Digits "1" alone
      // would not do: with exponent 0 they mean 0.1 and with exponent 2 they mean 10.
      body.plural = !(r.value.digits == "1" && r.value.exponent == 1);
      w.push_digit_parts(r, o.minimum_integer_digits, o.trailing_zero_display, o.use_grouping);
      break;
    }
    case Notation::Scientific:
    case Notation::Engineering: {
      // The exponent shown is a multiple of this step. For 12345 it is 4 in scientific notation,
      // 1.2345E4, and 3 in engineering notation, 12.345E3.
      const int64_t s = o.notation == Notation::Scientific ? 1 : 3;
      int64_t x = value.is_zero() ? 0 : s * floor_div(e - 1, s);
      Rounded m = round_by_options(with_exponent(value, e - x), o);
      if (!m.value.digits.empty()) {
        // Rounding can carry into a new digit: 9.99 with no decimals becomes 10, which belongs to
        // exponent 1. The original value is then rounded again at the new exponent, not the
        // rounded one, so that no digit is rounded twice, and the result is 1E1.
        const int64_t x2 = s * floor_div(x + m.value.exponent - 1, s);
        if (x2 != x) {
          m = round_by_options(with_exponent(value, e - x2), o);
          x = x2;
        }
      }
      body.rounded_zero = m.value.digits.empty();
      w.push_digit_parts(m, o.minimum_integer_digits, o.trailing_zero_display, UseGrouping::False);
      if (!numbers.exponential.empty()) w.push(kExponentSeparator, numbers.exponential);
      // The minus sign is a part of its own, so the number is made positive before its digits are
      // written.
      if (x < 0) {
        w.push_symbol(kExponentMinusSign, numbers.minus);
        x = -x;
      }
      w.push(kExponentInteger, std::to_string(x));
      break;
    }
    case Notation::Compact: {
      const auto& list = o.compact_display == CompactDisplay::Short ? numbers.compact_short : numbers.compact_long;
      // Zero has no magnitude to look up and is written without a suffix.
      const locale::CompactEntry* entry = value.is_zero() ? nullptr : compact_entry(list, e - 1);
      Rounded m = round_by_options(entry ? with_exponent(value, e - entry->exponent) : value, o);
      if (!m.value.digits.empty()) {
        // The same carry as above, across suffixes. With entries for 3 and 6 and no decimals,
        // 999999 first rounds to 1000 of the lower entry; 3 + 4 - 1 = 6 selects the higher one,
        // and rounding the original again gives 1. Starting from no entry, 999.9 moves up to the
        // first one this way.
        const locale::CompactEntry* next = compact_entry(list, (entry ? entry->exponent : 0) + m.value.exponent - 1);
        if (!same_entry(entry, next)) {
          m = round_by_options(next ? with_exponent(value, e - next->exponent) : value, o);
          entry = next;
        }
      }
      body.rounded_zero = m.value.digits.empty();
      // `Auto` is tightened here, so a four-digit number before a suffix stays unsplit whatever
      // the locale's minimum grouping.
      w.push_digit_parts(m, o.minimum_integer_digits, o.trailing_zero_display,
                         o.use_grouping == UseGrouping::Auto ? UseGrouping::Min2 : o.use_grouping);
      if (entry != nullptr) w.push_symbol(kCompact, entry->suffix);
      break;
    }
  }
  body.too_long = w.too_long;
  return body;
}

// Whether a currency display text needs a space before the number.
bool needs_space(std::string_view text) {
  // "US$" ends in a currency sign and needs no space, while "USD" ends in a letter and does. Text
  // that already ends in white space gets no second one.
  if (text.empty()) return false;
  const char32_t last = decode_at(text, last_start(text)).first;
  return !qel_util::white_space::is_white_space(last) && !is_currency_sign(last);
}

}  // namespace

// An identifier outside the table gives no value; the formatter then carries on with empty names.
std::optional<UnitNames> unit_names(std::string_view identifier) {
  for (const UnitRow& row : kUnits) {
    if (row.id == identifier) return row.names;
  }
  return std::nullopt;
}

// The sign is kept for infinity and for negative zero, and dropped for NaN.
DecimalValue decimal_from_double(double x) {
  if (std::isnan(x)) return DecimalValue{Kind::NaN, {}, 0, false};
  if (std::isinf(x)) return DecimalValue{Kind::Infinity, {}, 0, x < 0};
  DecimalValue out{Kind::Finite, {}, 0, std::signbit(x)};
  if (x == 0) return out;
  char buffer[64];
  // Without a precision this writes the shortest digits that read back as the same double, so 0.1
  // gives 1e-01 and not a long binary expansion. That form easily fits the buffer.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e_at = text.find('e');
  int exponent = 0;
  // `from_chars` accepts a leading minus but not a plus, so the plus is skipped by hand.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  for (char c : text.substr(0, e_at)) {
    if (c != '.') out.digits += c;
  }
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  // Scientific form has one digit before the point, while here the point stands before all digits,
  // hence the extra one. 1500 is written 1.5e+03 and becomes digits 15 with exponent 4.
  out.exponent = exponent + 1;
  return out;
}

// `n` counts digits from the first one, not decimals. The result keeps the stored form: no
// trailing zeros, and exponent 0 for zero.
DecimalValue round_to_digits(const DecimalValue& value, int64_t n) {
  if (value.kind != Kind::Finite) return value;
  // A negative count means that the first digit lies at least two places below the last kept
  // place, so the value is under half a unit there and rounds to zero.
  if (n < 0) return zero_like(value);
  // Nothing to cut off. This also covers zero, which has no digits, and makes sure that index `n`
  // exists below.
  if (n >= static_cast<int64_t>(value.digits.size())) return value;
  DecimalValue out = value;
  // The first dropped digit decides alone, so a half goes away from zero for either sign.
  const bool up = value.digits[static_cast<size_t>(n)] >= '5';
  out.digits.resize(static_cast<size_t>(n));
  if (up) {
    // The carry turns trailing nines into zeros. If it runs off the front, a new leading 1 is
    // added and the exponent grows: 9.96 at two digits goes from 99 to 100 and, once trimmed, is
    // digits 1 with exponent 2, which is 10. With `n` of 0 the loop is skipped and a 1 is added
    // the same way.
    int64_t i = n - 1;
    while (i >= 0 && out.digits[static_cast<size_t>(i)] == '9') out.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      out.digits.insert(out.digits.begin(), '1');
      ++out.exponent;
    } else {
      ++out.digits[static_cast<size_t>(i)];
    }
  }
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  if (out.digits.empty()) return zero_like(value);
  return out;
}

std::expected<std::vector<FormatPart>, std::string_view> format_to_parts(const DecimalValue& input,
                                                                         const NumberFormatOptions& o,
                                                                         const locale::Numbers& numbers) {
  DecimalValue value = input;
  if (o.style == Style::Percent && value.kind == Kind::Finite && !value.digits.empty()) {
    // Scaling by 100 moves the exponent; one past the 32-bit range is
    // beyond any text we write anyway.
    if (value.exponent > INT32_MAX - 2) return std::unexpected(kTooLong);
    // Zero is kept out by the condition above, so its exponent remains 0.
    value.exponent += 2;
  }
  // Must come before the sign, which needs `rounded_zero`. The sign itself is read from the value
  // before rounding.
  Body body = format_body(value, o, numbers);
  if (body.too_long) return std::unexpected(kTooLong);

  std::vector<FormatPart> parts;
  Writer w(numbers, parts);
  auto push_sign = [&] {
    switch (sign_of(value, body.rounded_zero, o.sign_display)) {
      case Sign::Plus: w.push_symbol(kPlusSign, numbers.plus); break;
      case Sign::Minus: w.push_symbol(kMinusSign, numbers.minus); break;
      case Sign::None: break;
    }
  };
  // Moves the parts out of the body, so it may run once per call, and any change to them has to be
  // made earlier.
  auto push_body = [&] {
    for (FormatPart& part : body.parts) parts.push_back(std::move(part));
  };

  switch (o.style) {
    case Style::Decimal:
      push_sign();
      push_body();
      break;
    case Style::Percent:
      push_sign();
      if (numbers.percent_before) w.push_symbol(kPercentSign, numbers.percent);
      push_body();
      if (!numbers.percent_before) w.push_symbol(kPercentSign, numbers.percent);
      break;
    case Style::Currency: {
      // Currency amounts may use separators of their own, which replace the general ones while the
      // parts are still in the body.
      for (FormatPart& part : body.parts) {
        if (part.type == kGroup && numbers.currency_group) part.value = *numbers.currency_group;
        if (part.type == kDecimal && numbers.currency_decimal) part.value = *numbers.currency_decimal;
      }
      // The text given in the options is the fallback: it is shown for the display kinds that are
      // not symbols, and for a code that the locale's table lacks.
      std::string display = o.currency_or_unit;
      if (o.currency_display == CurrencyDisplay::Symbol || o.currency_display == CurrencyDisplay::NarrowSymbol) {
        if (auto it = numbers.currencies.find(o.currency_or_unit); it != numbers.currencies.end()) {
          display = o.currency_display == CurrencyDisplay::Symbol ? it->second.symbol : it->second.narrow;
        }
      }
      push_sign();
      if (numbers.currency_before && o.currency_display != CurrencyDisplay::Name) {
        if (!numbers.currency_mark.empty()) w.push(kLiteral, numbers.currency_mark);
        // Worked out first because the next line moves the text away.
        const bool space = needs_space(display);
        if (!display.empty()) w.push(kCurrency, std::move(display));
        // A space set by the locale is used whatever the currency text ends in; the no-break space
        // is added only when the locale has none and the text calls for it.
        if (!numbers.currency_space.empty()) {
          w.push(kLiteral, numbers.currency_space);
        } else if (space) {
          w.push(kLiteral, std::string(kNoBreakSpace));
        }
        push_body();
      } else {
        push_body();
        // After the number there is always a space, even when the currency text ends in a sign.
        w.push(kLiteral, numbers.currency_space.empty() ? std::string(kNoBreakSpace) : numbers.currency_space);
        if (!display.empty()) w.push(kCurrency, std::move(display));
      }
      break;
    }
    case Style::Unit: {
      // An unknown unit leaves every name empty, so the number is still written, without a unit
      // part.
      const UnitNames names = unit_names(o.currency_or_unit).value_or(UnitNames{});
      push_sign();
      push_body();
      switch (o.unit_display) {
        case UnitDisplay::Long: {
          const std::string_view name = body.plural ? names.plural : names.singular;
          w.push(kLiteral, " ");
          if (!name.empty()) w.push(kUnit, std::string(name));
          break;
        }
        case UnitDisplay::Narrow:
          if (!names.narrow.empty()) w.push(kUnit, std::string(names.narrow));
          break;
        case UnitDisplay::Short:
          // Percent and the two temperature units stand right against the number; other short
          // names follow a space.
          if (std::ranges::find(kJoinedShortUnits, o.currency_or_unit) != kJoinedShortUnits.end()) {
            w.push(kUnit, std::string(names.short_name));
          } else {
            w.push(kLiteral, " ");
            if (!names.short_name.empty()) w.push(kUnit, std::string(names.short_name));
          }
          break;
      }
      break;
    }
  }
  // Done at the end so that it reaches all parts, exponents included, whatever their type.
  transliterate_digits(parts, numbers.digits);
  return parts;
}

void transliterate_digits(std::vector<FormatPart>& parts, const std::array<char32_t, 10>& digits) {
  bool ascii = true;
  // When every entry is the ASCII digit itself there is nothing to replace, and the parts are left
  // untouched.
  for (char32_t i = 0; i < 10; ++i) ascii = ascii && digits[i] == U'0' + i;
  if (ascii) return;
  std::string encoded[10];
  for (size_t i = 0; i < 10; ++i) qel_util::utf::append_utf8(encoded[i], digits[i]);
  for (FormatPart& part : parts) {
    if (part.value.find_first_of("0123456789") == std::string::npos) continue;
    std::string out;
    // Going byte by byte is enough in UTF-8, because the bytes of a longer sequence are all 0x80
    // or above and cannot be taken for a digit. With Arabic digits "12" becomes "١٢".
    for (char c : part.value) {
      if (c >= '0' && c <= '9') {
        out += encoded[c - '0'];
      } else {
        out += c;
      }
    }
    part.value = std::move(out);
  }
}

}  // namespace qel_js::web::format::number
