// ScriptError: the engine's record of a script failure, built from a report
// text: the message, and the stack when a later line begins with "at ".
//
// This is the least the host needs of the engine's error record; the engine
// builds it in its error callback from a host::ScriptErrorReport.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel_js::inline context::script_error {

struct ScriptError {
  std::string message;
  std::optional<std::string> stack;
  // 0 bundle, 1 uncaught, 2 stopped, 3 hot update, 4 runtime.
  uint8_t kind = 1;
  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// Lines split at line feeds. The stack starts at the first line other than
// the first that begins with "at " once its leading white space (Unicode
// White_Space) is skipped; the message is the text before that line without
// the line feed ending it; the stack is that line, its white space included,
// and everything after it. Without such a line the whole text is the message.
ScriptError from_script_message(uint8_t kind, std::string_view text);

}  // namespace qel_js::context::script_error
