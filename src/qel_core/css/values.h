// Value text primitives: trimming, splitting a value text outside brackets,
// and reading numbers, percentages, angles, lengths and lists of them.
//
// Every style value arrives as text, and every value reader of the system
// stands on these. They are pure functions over borrowed text: pieces are
// views into the caller's text (never copies), only the splitters allocate
// (the list of views), and a refusal is silent (nothing is returned).
//
// White space is the Unicode White_Space property. A number is a 32-bit float
// in the decimal floating-point grammar with one optional leading "+"; every
// reader here refuses a number that is infinite or NaN.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qel_core::css {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

// ASCII white space: tab, line feed, form feed, carriage return, space
// (https://infra.spec.whatwg.org/#ascii-whitespace).
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The value of an ASCII hex digit, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);

// The text read as a 32-bit float, or nothing when the whole text is not a
// number. Infinite and NaN results are returned as they read; no white space
// is allowed.
std::optional<float> parse_float(std::string_view text);

// A finite number: parse_float without infinities and NaN.
std::optional<float> parse_finite(std::string_view text);

// Pieces between commas at bracket depth 0, each trimmed; always at least one.
std::vector<std::string_view> split_top_level_commas(std::string_view text);

// Tokens separated by white space at bracket depth 0; none for a blank text.
std::vector<std::string_view> split_top_level_whitespace(std::string_view text);

// Calls f(token) for each token of split_top_level_whitespace, stopping early
// when f returns false; returns false then. Allocates nothing.
template <class F>
bool for_each_top_level_token(std::string_view text, F&& f);

// A finite number, or a finite number followed by "%" divided by 100.
std::optional<float> parse_number_or_percentage(std::string_view text);

// Degrees from "deg", "grad", "rad" or "turn", or a unitless zero.
std::optional<float> parse_angle(std::string_view text);
// Radians per degree, for the values kept in radians.
inline constexpr float kDegreesToRadians = 0.017453292f;

// Pixels from "px", "pt" (4/3 px), "rem" (16 px) or a bare number.
std::optional<float> parse_length_number(std::string_view text);

// Every piece between separators a finite number, else nothing.
std::optional<std::vector<float>> parse_number_list(std::string_view text, char separator);

// The same without allocating: the count, or nothing also when there are
// more pieces than out holds.
std::optional<size_t> parse_number_list(std::string_view text, char separator, std::span<float> out);

// The comma pieces that are finite numbers, in order; the others dropped.
std::vector<float> collect_numbers(std::string_view text);

// The same without allocating: stores the first out.size() numbers and
// returns how many there are in all.
size_t collect_numbers(std::string_view text, std::span<float> out);

// Lengths separated by white space or commas, each at least 0, else nothing.
std::optional<std::vector<float>> parse_length_list(std::string_view text);

// Whether text ends with suffix / starts with prefix (byte compare).
inline bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}
inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ASCII case-insensitive equality; `lower` must be lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);

// A percentage "N%": the last byte is "%" and the rest, trimmed, a finite
// number; the value is N / 100.
std::optional<float> parse_percentage(std::string_view text);

// The decoded code point at text[i] and its length in bytes; malformed
// UTF-8 decodes as one byte standing for U+FFFD.
struct DecodedCodePoint {
  char32_t code_point;
  size_t length;
};
DecodedCodePoint decode_utf8_at(std::string_view text, size_t i);

// ---------------------------------------------------------------------------

template <class F>
bool for_each_top_level_token(std::string_view text, F&& f) {
  int depth = 0;
  size_t start = 0;
  bool open = false;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    bool space;
    if (b < 0x80) {
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    } else {
      DecodedCodePoint d = decode_utf8_at(text, i);
      len = d.length;
      space = is_white_space(d.code_point);
    }
    if (space) {
      if (depth == 0) {
        if (open) {
          if (!f(text.substr(start, i - start))) return false;
          open = false;
        }
      } else if (!open) {
        open = true;
        start = i;
      }
    } else if (b == '(' || b == '[') {
      if (!open) {
        open = true;
        start = i;
      }
      ++depth;
    } else if (b == ')' || b == ']') {
      --depth;
    } else if (!open) {
      open = true;
      start = i;
    }
    i += len;
  }
  if (open) return f(text.substr(start));
  return true;
}

}  // namespace qel_core::css
