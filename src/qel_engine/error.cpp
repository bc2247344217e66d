#include "qel_engine/error.h"

#include "qel_util/white_space.h"

namespace qel_engine::error {
namespace {

constexpr std::string_view kStackLineStart = "at ";

bool starts_stack(std::string_view line) {
  return qel_util::white_space::trim_start(line).starts_with(kStackLineStart);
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
