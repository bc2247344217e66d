/*
 * Splits a report text into message and stack by looking, from the second line on, for a line that
 * starts a stack.
 */
#include "qel_js/context/script_error.h"

#include "qel_util/white_space.h"

namespace qel_js::inline context::script_error {
namespace {

bool starts_stack(std::string_view line) {
  return qel_util::white_space::trim_start(line).starts_with("at ");
}

}  // namespace

ScriptError from_script_message(uint8_t kind, std::string_view text) {
  size_t first_end = text.find('\n');
  size_t start = first_end == std::string_view::npos ? text.size() : first_end + 1;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (starts_stack(line)) {
      // `start - 1` is the line feed before the stack. For "m\n at f" start is 2, so the message
      // is "m" and the stack " at f".
      return {std::string(text.substr(0, start - 1)), std::string(text.substr(start)), kind};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {std::string(text), std::nullopt, kind};
}

}  // namespace qel_js::context::script_error
