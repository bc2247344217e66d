// Keystroke texts: menu accelerators, `captureKeys`, the global shortcuts
// and the key maps name one key combination as modifiers and a key joined
// by "+" ("mod+shift+k"). Keys are named by the characters of the US
// layout without Shift, so a binding means the same physical key on every
// layout; a character that needs Shift is written as "shift+" and its
// unshifted key. This is the one parser; every failure is one line that
// quotes the text as written and says how to write it instead.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/input/keys.h"

namespace qel_core::input {

struct Keystroke {
  input::ShortcutKey key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  // Never set by the parser; kept with the keystroke and compared with the
  // other flags, so a caller may mark keystrokes of its own kind.
  bool fifth = false;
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
inline constexpr std::string_view kShiftedCharacter = "'{}' is typed with Shift: write \"shift+{}\"";
inline constexpr std::string_view kNotUsLayout =
    "keys are named by the US layout's characters (they match on any layout)";
inline constexpr std::string_view kUnknownKey = "unknown key {}{}";
inline constexpr std::string_view kJoinHint = " (join modifiers and the key with \"+\": {})";

enum class Modifier : uint8_t { Ctrl, Alt, Shift, Meta };

// One lower-cased modifier name; "mod" and its spellings are the command
// key (meta) when `mod_is_meta`, else ctrl. Fails with the reason.
std::expected<Modifier, std::string> read_modifier(std::string_view name, bool mod_is_meta);

// The key part of a keystroke, lower-cased: a named key ("plus" is the
// "=" key, "minus" the "-" key, "space" the space character), F1 to F24, or
// one character of the US layout that needs no Shift. Fails with the reason.
std::expected<input::ShortcutKey, std::string> read_key(std::string_view key);

// Fails with "invalid keystroke {quoted text}: {reason}".
std::expected<Keystroke, std::string> parse_keystroke(std::string_view text, bool mod_is_meta);

// Whether a member of `list` has the same key and the same five flags.
bool keystroke_in_list(const Keystroke& stroke, std::span<const Keystroke> list);

// A key-capture filter's kind: what an element's `captureKeys` takes.
enum class KeyFilter : uint8_t { None = 0, All = 1, List = 2, Text = 3 };

// All: true; List: `keystroke_in_list` when a keystroke is given; None and
// Text: false.
bool keystroke_matches(KeyFilter filter, std::span<const Keystroke> list, const std::optional<Keystroke>& stroke);

// The text with every byte `from` replaced by `to`.
std::string replace_byte(std::string_view text, char from, char to);

}  // namespace qel_core::input
