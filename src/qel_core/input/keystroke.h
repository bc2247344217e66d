// Keystroke texts: the accelerators of menu items, the global shortcuts and
// the manifest's key map name one keystroke as modifiers and a key joined
// by "+" ("mod+shift+k"). This is the one parser; every failure is one line
// that quotes the text as written and says what to fix.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qel_core/input/keys.h"

namespace qel_core::keymap {

struct Keystroke {
  keys::ShortcutKey key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

inline constexpr std::string_view kInvalidKeystroke = "invalid keystroke {}: {}";
inline constexpr std::string_view kKeystrokeEmpty = "empty";
inline constexpr std::string_view kKeystrokeSequence =
    "one keystroke per binding (key sequences such as \"mod+k mod+s\" are not supported)";
inline constexpr std::string_view kKeystrokePlus = "write the plus key as \"plus\": {}";
inline constexpr std::string_view kKeystrokeNoKey = "no key after the modifiers";
inline constexpr std::string_view kEmptyModifier = "an empty modifier";
inline constexpr std::string_view kUnknownModifier = "unknown modifier {} (ctrl, alt, shift, cmd or mod)";
inline constexpr std::string_view kModifierTwice = "{} twice";
inline constexpr std::string_view kUnknownKey = "{} is not a key";

enum class Modifier : uint8_t { Ctrl, Alt, Shift, Meta };

// One lower-cased modifier name; "mod" and its spellings are the command
// key (meta) on a command-key platform, else ctrl. Fails with the reason.
std::expected<Modifier, std::string> read_modifier(std::string_view name, bool command_platform);

// The key part of a keystroke: a printable character of the US layout
// (letters in lower case), "plus", "space", a named key or F1 to F24.
std::expected<keys::ShortcutKey, std::string> read_key(std::string_view key);

// Fails with "invalid keystroke {text}: {reason}".
std::expected<Keystroke, std::string> parse_keystroke(std::string_view text, bool command_platform);

}  // namespace qel_core::keymap
