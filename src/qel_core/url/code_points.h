// Code point classes of the URL Standard and the small UTF helpers the parser
// needs (the parser works on UTF-8 bytes; every class it tests is ASCII).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::url {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(char c) {
  return is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// The text with A-Z made a-z; other bytes unchanged.
inline std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// A set of bytes as a 256-entry table, for the scanning loops of the parser
// (one load per byte instead of a chain of comparisons).
struct ByteSet {
  bool table[256] = {};
  constexpr ByteSet(std::string_view bytes) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return table[static_cast<unsigned char>(c)]; }
};

// https://infra.spec.whatwg.org/#c0-control-or-space
constexpr bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
// https://infra.spec.whatwg.org/#ascii-tab-or-newline
constexpr bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether every byte of `s` is in 0x20..0x7F: then it holds no C0 control
// (tab and newlines included) and no UTF-8 sequence. Eight bytes at a time,
// as the parser asks this of every input.
inline bool is_printable_ascii(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    __builtin_memcpy(&x, s.data() + i, 8);
    // A byte >= 0x80, or a byte below 0x20 (the "has less" test).
    if (((x | ((x - kOnes * 0x20) & ~x)) & kHigh) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b >= 0x80) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// https://url.spec.whatwg.org/#forbidden-domain-code-point
// "The forbidden host code points, C0 controls, U+0025 (%), and U+007F DELETE."
constexpr bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// https://url.spec.whatwg.org/#normalized-windows-drive-letter
constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// https://url.spec.whatwg.org/#special-scheme
// The default port of a special scheme, or -1 for "file" (special, no port);
// nullopt when the scheme is not special.
std::optional<int> special_scheme_default_port(std::string_view scheme);
inline bool is_special_scheme(std::string_view scheme) {
  return special_scheme_default_port(scheme).has_value();
}

// Whether the text is a URL scheme: an ASCII letter, then ASCII letters,
// digits, "+", "-" or ".".
constexpr bool is_scheme_text(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) return false;
  for (char ch : text) {
    if (!is_ascii_alphanumeric(ch) && ch != '+' && ch != '-' && ch != '.') return false;
  }
  return true;
}

// Appends `s` as UTF-8, a lone surrogate as U+FFFD (as the conversion of a
// script string to a USVString does), without a temporary string. The other
// conversions are in qel_util/utf.h.
void append_utf16_as_utf8(std::string& out, std::u16string_view s);

}  // namespace qel_core::url
