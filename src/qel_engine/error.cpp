#include "qel_engine/error.h"

#include "qel_js/context/script_error.h"

namespace qel_engine::error {

std::string ScriptError::rendered() const {
  if (!stack) return message;
  std::string text;
  text.reserve(message.size() + 1 + stack->size());
  text.append(message).append("\n").append(*stack);
  return text;
}

// The script host splits report texts the same way; one splitter serves both.
ScriptError from_script_message(ScriptErrorKind kind, std::string_view text) {
  auto split = qel_js::script_error::from_script_message(static_cast<uint8_t>(kind), text);
  return ScriptError{std::move(split.message), std::move(split.stack), nullptr, kind};
}

}  // namespace qel_engine::error
