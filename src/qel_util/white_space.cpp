/*
 * Trims by matching the byte patterns of white space at the front of the text, and tests the back
 * with the same matcher on its last one to three bytes.
 */
#include "qel_util/white_space.h"

namespace qel_util::white_space {
namespace {

// The length of the White_Space character that ends `s`, or 0.
size_t trailing_length(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The match must fill the whole tail. For a space followed by C4 A0, the three-byte tail
    // matches only its first byte, so nothing is cut. E3 80 80 fails at one and two bytes and
    // matches at three.
    if (leading_length(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

size_t leading_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == '\t' || b0 == '\n' || b0 == '\v' || b0 == '\f' || b0 == '\r' || b0 == ' ') return 1;
  // The size is checked before later bytes are read, so a cut-off character gives 0.
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

std::string_view trim_start(std::string_view s) {
  while (size_t n = leading_length(s)) s.remove_prefix(n);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (size_t n = trailing_length(s)) s.remove_suffix(n);
  return s;
}

}  // namespace qel_util::white_space
