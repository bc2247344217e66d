/*
 * Splits the text of a script error into its message and its stack: from_script_message walks the
 * lines after the first and cuts before the earliest one that starts_stack accepts.
 */
#include "qel_js/script_error.h"

namespace qel_js::script_error {
namespace {

// The length of the Unicode White_Space character (UTF-8) at the start of
// `s`, 0 when there is none.
size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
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

// Strips one code point at a time, so mixed ASCII and multi-byte indentation both go; the space
// after `at` keeps a line such as `attempt 2` in the message.
bool starts_stack(std::string_view line) {
  while (size_t n = white_space_length(line)) line.remove_prefix(n);
  return line.starts_with("at ");
}

}  // namespace

ScriptError from_script_message(uint8_t kind, std::string_view text) {
  size_t first_end = text.find('\n');
  size_t start = first_end == std::string_view::npos ? text.size() : first_end + 1;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (starts_stack(line)) {
      // start is at least 1 here, so start - 1 drops just the newline between the parts: `E: x`, a
      // newline and `  at f` give `E: x` and `  at f`, indentation kept.
      return {std::string(text.substr(0, start - 1)), std::string(text.substr(start)), kind};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {std::string(text), std::nullopt, kind};
}

}  // namespace qel_js::script_error
