// The engine's record of a script failure.
//
// Reporters build a ScriptError from an error text (a script exception's
// string form followed by its stack trace, or a label and a description),
// attach their own context as `origin`, and pass the record by reference to
// the surface sink, which shows its rendered text; the fatal kinds (Bundle,
// Stopped) also go to the engine's failure handler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel_engine::error {

enum class ScriptErrorKind : uint8_t {
  Bundle = 0,     // running the application's bundle failed ("bundle failed")
  Uncaught = 1,   // an exception no script code caught ("uncaught exception: ")
  Stopped = 2,    // the engine stopped the script after one of its limits ("stopped")
  HotUpdate = 3,  // applying a hot module update failed ("hot update failed")
  Runtime = 4,    // any other failure while the application runs
};

// True for the kinds that end the application's run.
constexpr bool is_fatal(ScriptErrorKind kind) {
  return kind == ScriptErrorKind::Bundle || kind == ScriptErrorKind::Stopped;
}

// Four texts a reporter attaches from its own context; shared between the
// threads that see the record, so the count is atomic.
struct ScriptErrorOrigin {
  std::string first;
  std::string second;
  std::string third;
  std::string fourth;
};

struct ScriptError {
  std::string message;
  std::optional<std::string> stack;
  std::shared_ptr<const ScriptErrorOrigin> origin;
  ScriptErrorKind kind = ScriptErrorKind::Runtime;

  // `message`, then a line feed and `stack` when there is one.
  std::string rendered() const;
};

// Splits an error text into its description and its stack: the stack starts
// at the first line after the first whose text, after leading Unicode white
// space, begins with "at ". The line feed that ends the line before it is
// dropped; nothing else is trimmed.
ScriptError from_script_message(ScriptErrorKind kind, std::string_view text);

}  // namespace qel_engine::error
