/*
 * Reads numbers, percentages, angles, lengths and lists out of borrowed text. Decoding and
 * trimming form the base, parse_float turns a whole text into a float, and parse_finite narrows
 * that to finite values. The unit readers strip a suffix and hand the rest to parse_finite, while
 * the list readers cut the text into pieces and pass them to these scalar readers. Nothing is kept
 * between calls, and returned views point into the caller's text, so they must not outlive it.
 */
#include "qel_core/css/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "os/icu/icu.h"

namespace qel_core::css {

// ASCII is answered without calling ICU. The range 0x09 to 0x0D includes the vertical tab, which
// is_ascii_space leaves out.
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return os::icu::has_binary_property(char32_t(c), os::icu::Property::kWhiteSpace);
}

// Requires i < text.size(), as the first byte is read unchecked. Every malformed case returns
// length 1, so a caller stepping by the length always advances and can pick up again at the next
// byte. For example, C2 A0 gives (0x02 << 6) | 0x20 = U+00A0.
DecodedCodePoint decode_utf8_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  char32_t c;
  char32_t min;
  // Each branch keeps the payload bits of the lead byte and the smallest value its length may
  // encode. C0 and C1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; c = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; c = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; c = b0 & 0x07; min = 0x10000; }
  else return {0xFFFD, 1};
  // Must come before the loop, which reads n - 1 further bytes.
  if (i + n > text.size()) return {0xFFFD, 1};
  for (size_t k = 1; k < n; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 would give 0, below 0x800), surrogates and values past the
  // Unicode range.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, n};
}

namespace {

// The start of the code point that ends at byte `end` (exclusive), walking
// back over continuation bytes; falls back to one byte for malformed text.
size_t code_point_start_before(std::string_view text, size_t end) {
  // Requires end to be at least 1. Three steps back are enough, as a sequence has at most three
  // continuation bytes.
  size_t k = end - 1;
  size_t back = 0;
  while (k > 0 && back < 3 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) {
    --k;
    ++back;
  }
  DecodedCodePoint d = decode_utf8_at(text, k);
  // The sequence found counts only if it ends exactly at `end`; otherwise the last byte is taken
  // alone as malformed.
  if (k + d.length == end) return k;
  return end - 1;
}

}  // namespace

namespace {

bool is_ascii_space_byte(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// The decimal fast path: up to seven digits with an optional fraction and no
// exponent. The digits form an integer below 2^24 and the power of ten is
// exact in single precision, so one division rounds correctly, as the full
// reader would (Clinger's fast path).
std::optional<float> parse_short_decimal(const char* p, const char* end, bool negative) {
  // An empty result means "not handled here", not "not a number": parse_float then tries the full
  // reader. For "12.5" the mantissa is 125 with one fraction digit, giving 125 / 10.
  uint32_t mantissa = 0;
  int digits = 0;
  int fraction_digits = 0;
  bool dot = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      // Leading zeros count as digits too. Seven digits reach at most 9999999, below 2^24 =
      // 16777216, so the conversion to float is exact.
      if (++digits > 7) return std::nullopt;
      mantissa = mantissa * 10 + uint32_t(c - '0');
      if (dot) ++fraction_digits;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  // The index stays within the table because fraction digits are also counted in digits, which is
  // at most 7.
  float v = float(mantissa) / kPowers[fraction_digits];
  return negative ? -v : v;
}

}  // namespace

// ASCII bytes are tested directly at both ends, and decoding is needed only for the others. A
// blank text gives an empty view.
std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[begin]);
    if (b < 0x80) {
      if (!is_ascii_space_byte(b)) break;
      ++begin;
      continue;
    }
    DecodedCodePoint d = decode_utf8_at(text, begin);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  size_t end = text.size();
  while (end > begin) {
    const unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (last == ' ' || (last >= 0x09 && last <= 0x0D)) {
        --end;
        continue;
      }
      break;
    }
    const size_t s = code_point_start_before(text, end);
    DecodedCodePoint d = decode_utf8_at(text, s);
    // The first test keeps end from moving in front of begin.
    if (s < begin || !is_white_space(d.code_point)) break;
    end = s;
  }
  return text.substr(begin, end - begin);
}

// Narrower than trim: the vertical tab and non-ASCII spaces such as U+00A0 stay in place.
std::string_view trim_ascii(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_ascii_space(text[b])) ++b;
  while (e > b && is_ascii_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::optional<float> parse_float(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  // One leading "+" is allowed; from_chars takes only "-".
  if (*first == '+') {
    ++first;
    // from_chars would accept the minus in "+-1" once the plus is skipped, so a second sign is
    // refused here. The first test also covers a lone "+", before *first is read past the end.
    if (first == last || *first == '-' || *first == '+') return std::nullopt;
  }
  {
    const bool negative = *first == '-';
    if (std::optional<float> fast = parse_short_decimal(first + (negative ? 1 : 0), last, negative))
      return fast;
  }
  // from_chars also reads "nan(chars)"; the grammar has the bare word only.
  if (std::memchr(first, '(', size_t(last - first)) != nullptr) return std::nullopt;
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text has to be consumed: "12px" stops at the p and is refused. This check comes
  // before the range check, as from_chars reports the end of the number for out-of-range values as
  // well.
  if (ptr != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range, the decimal value rounds to an infinity (or,
    // below it, to zero); read it in double precision to tell which.
    double wide = 0.0;
    auto [wptr, wec] = std::from_chars(first, last, wide, std::chars_format::general);
    if (wptr != last) return std::nullopt;
    const bool negative = *first == '-';
    if (wec == std::errc::result_out_of_range) {
      // Even double could not hold it: the exponent decides.
      const char* e = static_cast<const char*>(std::memchr(first, 'e', size_t(last - first)));
      if (!e) e = static_cast<const char*>(std::memchr(first, 'E', size_t(last - first)));
      const bool tiny = e && e + 1 < last && e[1] == '-';
      if (tiny) return negative ? -0.0f : 0.0f;
      return negative ? -INFINITY : INFINITY;
    }
    // "1e39" fits a double but not a float, so it becomes infinity; "1e-50" takes the cast below
    // and becomes zero.
    if (std::fabs(wide) >= 1.0) return negative ? -INFINITY : INFINITY;
    return static_cast<float>(wide);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// parse_float can return infinity or NaN, from the words "inf" and "nan" or from overflow as in
// "1e39"; they are turned away here.
std::optional<float> parse_finite(std::string_view text) {
  std::optional<float> v = parse_float(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// "a, f(1,2)" gives "a" and "f(1,2)", since the inner comma is met at depth 1.
std::vector<std::string_view> split_top_level_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  size_t start = 0;
  // Brackets and commas are ASCII, so a byte walk sees code points whole.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The text after the last comma is added even when empty, so "a," gives two pieces and an empty
  // text gives one.
  pieces.push_back(trim(text.substr(start)));
  return pieces;
}

std::vector<std::string_view> split_top_level_whitespace(std::string_view text) {
  std::vector<std::string_view> tokens;
  for_each_top_level_token(text, [&](std::string_view t) {
    tokens.push_back(t);
    return true;
  });
  return tokens;
}

// The "%" has to be the very last byte, so callers trim first. Space before it is accepted: "50 %"
// is 0.5.
std::optional<float> parse_percentage(std::string_view text) {
  if (text.empty() || text.back() != '%') return std::nullopt;
  std::optional<float> v = parse_finite(trim(text.substr(0, text.size() - 1)));
  if (!v) return std::nullopt;
  return *v / 100.0f;
}

// The two forms are on different scales: "50%" gives 0.5, but "50" gives 50.
std::optional<float> parse_number_or_percentage(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.back() == '%') return parse_percentage(text);
  return parse_finite(text);
}

// The result is in degrees. Unit names are matched in lower case only, and white space may stand
// between number and unit.
std::optional<float> parse_angle(std::string_view text) {
  text = trim(text);
  if (text.size() >= 3) {
    auto number = [&](size_t unit) { return parse_finite(trim(text.substr(0, text.size() - unit))); };
    std::optional<float> v;
    if (ends_with(text, "deg")) {
      v = number(3);
      if (!v) return std::nullopt;
      return *v;
    }
    // Has to be tested before "rad", which is also a suffix of "grad": "100grad" would otherwise
    // leave "100g" and be refused. A full turn is 400 grad, hence 0.9 degrees each, and 100grad
    // gives 90.
    if (text.size() > 3 && ends_with(text, "grad")) {
      v = number(4);
      if (!v) return std::nullopt;
      return *v * 0.9f;
    }
    if (ends_with(text, "rad")) {
      v = number(3);
      if (!v) return std::nullopt;
      return *v * 57.29578f;
    }
    if (text.size() > 3 && ends_with(text, "turn")) {
      v = number(4);
      if (!v) return std::nullopt;
      return *v * 360.0f;
    }
  }
  // Without a known unit only zero passes; "90" is refused.
  std::optional<float> zero = parse_finite(text);
  if (!zero || *zero != 0.0f) return std::nullopt;
  return *zero;
}

// "12pt" gives 12 * 4 / 3 = 16 and "1.5rem" gives 24. Negative lengths are allowed here, while
// parse_length_list refuses them.
std::optional<float> parse_length_number(std::string_view text) {
  text = trim(text);
  auto number = [&](size_t unit) { return parse_finite(trim(text.substr(0, text.size() - unit))); };
  if (text.size() >= 2 && ends_with(text, "px")) return number(2);
  if (ends_with(text, "pt")) {
    std::optional<float> v = number(2);
    if (!v) return std::nullopt;
    return *v * 4.0f / 3.0f;
  }
  if (text.size() > 2 && ends_with(text, "rem")) {
    std::optional<float> v = number(3);
    if (!v) return std::nullopt;
    return *v * 16.0f;
  }
  return parse_finite(text);
}

namespace {

// Calls f(piece) for each piece between separators, trimmed, stopping early
// when f returns false; returns false then.
template <class F>
bool for_each_piece(std::string_view text, char separator, F&& f) {
  // f runs at least once, also for an empty text, and empty pieces are passed on: "1,,2" gives
  // three calls, the second with an empty view.
  constexpr size_t npos = std::string_view::npos;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    if (!f(trim(text.substr(start, at == npos ? npos : at - start)))) return false;
    if (at == npos) return true;
    start = at + 1;
  }
}

}  // namespace

// An empty piece is not a number, so a blank text, a doubled separator or a trailing one refuses
// the whole list.
std::optional<std::vector<float>> parse_number_list(std::string_view text, char separator) {
  std::vector<float> out;
  const bool ok = for_each_piece(text, separator, [&](std::string_view piece) {
    std::optional<float> v = parse_finite(piece);
    if (v) out.push_back(*v);
    return v.has_value();
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<size_t> parse_number_list(std::string_view text, char separator,
                                        std::span<float> out) {
  size_t count = 0;
  const bool ok = for_each_piece(text, separator, [&](std::string_view piece) {
    std::optional<float> v = parse_finite(piece);
    // The capacity test comes before the write, so out is never overrun. On a refusal, the numbers
    // stored before it remain in out.
    if (!v || count == out.size()) return false;
    out[count++] = *v;
    return true;
  });
  if (!ok) return std::nullopt;
  return count;
}

std::vector<float> collect_numbers(std::string_view text) {
  std::vector<float> out;
  for_each_piece(text, ',', [&](std::string_view piece) {
    if (std::optional<float> v = parse_finite(piece)) out.push_back(*v);
    return true;
  });
  return out;
}

size_t collect_numbers(std::string_view text, std::span<float> out) {
  size_t count = 0;
  for_each_piece(text, ',', [&](std::string_view piece) {
    if (std::optional<float> v = parse_finite(piece)) {
      // Counting goes on once out is full, so the result may exceed out.size(). The caller has to
      // limit its reads to the smaller of the two.
      if (count < out.size()) out[count] = *v;
      ++count;
    }
    return true;
  });
  return count;
}

std::optional<std::vector<float>> parse_length_list(std::string_view text) {
  std::vector<float> out;
  size_t start = 0;
  size_t i = 0;
  auto flush = [&](size_t end) -> bool {
    // Empty runs are skipped, so the comma and space in "1, 2" act as one separator, and a blank
    // text gives an empty list rather than nothing.
    if (end > start) {
      std::optional<float> v = parse_length_number(text.substr(start, end - start));
      if (!v || *v < 0.0f) return false;
      out.push_back(*v);
    }
    return true;
  };
  while (i < text.size()) {
    DecodedCodePoint d = decode_utf8_at(text, i);
    if (d.code_point == ',' || is_white_space(d.code_point)) {
      if (!flush(i)) return std::nullopt;
      // Moves past the whole separator, which may be several bytes long for a non-ASCII space.
      start = i + d.length;
    }
    i += d.length;
  }
  // The last length has no separator after it and would be lost without this call.
  if (!flush(text.size())) return std::nullopt;
  return out;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only A to Z are folded, by the fixed distance of 32; bytes outside ASCII have to match
    // exactly.
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace qel_core::css
