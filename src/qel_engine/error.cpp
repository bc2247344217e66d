#include "qel_engine/error.h"

namespace qel_engine::error {
namespace {

constexpr std::string_view kStackLineStart = "at ";

// The byte length of the Unicode White_Space character at the start of
// `s`, or 0 when it does not start with one.
size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == '\t' || b0 == '\n' || b0 == '\v' || b0 == '\f' || b0 == '\r' || b0 == ' ') return 1;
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

bool starts_stack(std::string_view line) {
  while (size_t n = white_space_length(line)) line.remove_prefix(n);
  return line.starts_with(kStackLineStart);
}

}  // namespace

std::string ScriptError::rendered() const {
  if (!stack) return message;
  std::string text;
  text.reserve(message.size() + 1 + stack->size());
  text.append(message).append("\n").append(*stack);
  return text;
}

ScriptError from_script_message(ScriptErrorKind kind, std::string_view text) {
  size_t line_start = text.find('\n');  // the first line never starts the stack
  while (line_start != std::string_view::npos) {
    ++line_start;
    if (line_start >= text.size()) break;
    size_t line_end = text.find('\n', line_start);
    const size_t stop = line_end == std::string_view::npos ? text.size() : line_end + 1;
    if (starts_stack(text.substr(line_start, stop - line_start))) {
      return ScriptError{std::string(text.substr(0, line_start - 1)), std::string(text.substr(line_start)),
                         nullptr, kind};
    }
    line_start = line_end;
  }
  return ScriptError{std::string(text), std::nullopt, nullptr, kind};
}

}  // namespace qel_engine::error
