/*
 * Turns plain numbers and text into the forms that popup code needs: a count of decimal places, a
 * duration, and a class list marked important. The functions keep no state and answer unusable
 * input with a zero, a zero duration or an empty string. The class marking decodes UTF-8 one code
 * point at a time, so that white space beyond ASCII also separates classes.
 */
#include "qel_base/popup/values.h"

#include <cmath>
#include <utility>
#include <cstdint>
#include <vector>

namespace qel_base::number {

int decimal_places(double x) {
  if (!std::isfinite(x)) return 0;
  double y = std::fabs(x);
  for (int k = 0; k < 10; ++k) {
    // The tolerance is relative above 1, since rounding errors grow with the scaled value. For
    // -2.5 the first pass sees 2.5, which is 0.5 away from a whole number; the second sees 25 and
    // returns 1.
    if (std::fabs(y - std::round(y)) <= 1e-9 * std::fmax(1.0, y)) return k;
    y *= 10.0;
  }
  return 10;
}

}  // namespace qel_base::number

namespace qel_base::time {

qel_core::records::Duration duration_from_secs_f64(double seconds) {
  // The largest value whose nanoseconds fit the 64-bit count.
  constexpr double kLargest = 18'446'744'073.0;
  // Written as a negated comparison because NaN fails every comparison and so lands here with zero
  // and the negative values.
  if (!(seconds > 0) || seconds > kLargest) return {};
  double whole = std::floor(seconds);
  double nanos = std::round((seconds - whole) * 1e9);
  // Rounding can reach a full second: 0.9999999999 gives 1e9 nanoseconds, which becomes 1 second
  // and 0 nanoseconds.
  if (nanos >= 1e9) {
    whole += 1;
    nanos -= 1e9;
  }
  return {static_cast<uint64_t>(whole), static_cast<uint32_t>(nanos)};
}

}  // namespace qel_base::time

namespace qel_base::popup {

namespace {

// The code point that starts at `at` and its length in bytes; a byte that
// starts no valid sequence counts as itself.
std::pair<char32_t, size_t> decode(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // Checks the bound before it reads the byte, so a sequence cut off at the end of the text falls
  // through to the single-byte case.
  auto cont = [&](size_t i) { return at + i < text.size() && (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80; };
  auto part = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]) & 0x3F); };
  if (b < 0x80) return {b, 1};
  if ((b & 0xE0) == 0xC0 && cont(1)) return {(static_cast<char32_t>(b & 0x1F) << 6) | part(1), 2};
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2))
    return {(static_cast<char32_t>(b & 0x0F) << 12) | (part(1) << 6) | part(2), 3};
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
    return {(static_cast<char32_t>(b & 0x07) << 18) | (part(1) << 12) | (part(2) << 6) | part(3), 4};
  return {b, 1};
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool already_important(std::string_view name) {
  if (name.ends_with('!')) return true;
  const size_t colon = name.rfind(':');
  // A name that ends in its colon, such as "w:", has no character to look at and counts as not yet
  // marked.
  return colon != std::string_view::npos && colon + 1 < name.size() && name[colon + 1] == '!';
}

}  // namespace

std::string important_classes(std::string_view text) {
  std::string out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    // Neighbouring or leading white space leaves end equal to start, so no empty class is written.
    if (end > start) {
      const std::string_view name = text.substr(start, end - start);
      if (!out.empty()) out.push_back(' ');
      out.append(name);
      if (!already_important(name)) out.push_back('!');
    }
  };
  for (size_t at = 0; at < text.size();) {
    const auto [c, length] = decode(text, at);
    if (white_space(c)) {
      flush(at);
      start = at + length;
    }
    at += length;
  }
  // The last class has no white space behind it to trigger the flush.
  flush(text.size());
  return out;
}

}  // namespace qel_base::popup
