/*
 * Converts by decoding one scalar value at a time and encoding it again in the other form. The
 * decoders move the caller's index by at least one unit even when they answer none, which is what
 * ends the loops below. The strict functions give up at the first none, while the lossy ones write
 * kReplacement and go on from that index.
 */
#include "os/utf.h"

#include <cstdint>

namespace os {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `i` (advancing it); nullopt for an ill-formed
// sequence, after which `i` has moved past the maximal invalid subpart.
std::optional<char32_t> next_scalar(std::string_view s, size_t& i) {
  // Reads without a check: `i` must be below s.size().
  const auto b0 = static_cast<uint8_t>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  // Bounds for the second byte alone. They shut out overlong forms (E0, F0), surrogates (ED) and
  // values above U+10FFFF (F4).
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1; cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2; cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return std::nullopt;
    const auto b = static_cast<uint8_t>(s[i]);
    // The offending byte is not consumed: E2 82 41 gives none, then "A".
    if (b < lo || b > hi) return std::nullopt;
    lo = 0x80; hi = 0xBF;
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600, hence D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<char32_t> next_unit(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u >= 0xDC00 || i >= s.size()) return std::nullopt;
  const char16_t v = s[i];
  // The unit after a lone high surrogate stays for the next call.
  if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
  ++i;
  return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
}

}  // namespace

std::optional<std::u16string> utf16_strict(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto cp = next_scalar(utf8, i);
    if (!cp) return std::nullopt;
    append_utf16(out, *cp);
  }
  return out;
}

std::u16string utf16_lossy(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) append_utf16(out, next_scalar(utf8, i).value_or(kReplacement));
  return out;
}

std::optional<std::string> utf8_strict(std::u16string_view utf16) {
  std::string out;
  // Only a lower bound; one unit can need three bytes.
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    auto cp = next_unit(utf16, i);
    if (!cp) return std::nullopt;
    append_utf8(out, *cp);
  }
  return out;
}

std::string utf8_lossy(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) append_utf8(out, next_unit(utf16, i).value_or(kReplacement));
  return out;
}

}  // namespace os
