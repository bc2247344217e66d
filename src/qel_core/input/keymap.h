// Key maps: keystrokes bound to named actions, each binding optionally
// only within a context. The order is the meaning: the key dispatch
// searches the bindings without a context from the last to the first, so a
// binding added later overrides an earlier one for the same keystroke, and
// a binding without an action unbinds it. A key map text is taken whole or
// not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/input/keystroke.h"
#include "qel_core/input/predicate.h"
#include "qel_util/json.h"

namespace qel_core::input {

// A named action ("editor::Rename") with its optional argument.
struct Action {
  std::string name;
  std::optional<qel_util::JsonValue> argument;
  friend bool operator==(const Action&, const Action&) = default;
};

struct KeymapBinding {
  std::optional<ContextPredicate> context;  // none: everywhere
  std::optional<Action> action;             // none: the keystroke is unbound
  Keystroke keystroke;
  friend bool operator==(const KeymapBinding&, const KeymapBinding&) = default;
};

struct Keymap {
  std::vector<KeymapBinding> bindings;
  bool mod_is_meta = false;  // "mod" is meta when true, ctrl when false
};

// The error of every key map and keystroke operation.
struct ActionError {
  std::string message;
  friend bool operator==(const ActionError&, const ActionError&) = default;
};
// "ActionError(" with the quoted message and ")".
std::string debug_text(const ActionError& error);

// The runtime's platform code.
enum class PlatformKind : uint8_t { Ios = 0, Android = 1, Macos = 2, Windows = 3, Linux = 4, Web = 5 };

inline constexpr std::string_view kKeymapNotJson = "the keymap is not valid JSON: {}";
inline constexpr std::string_view kKeymapNotArray = "the keymap must be an array of sections";
inline constexpr std::string_view kSectionNotObject = "each keymap section must be an object with \"bindings\"";
inline constexpr std::string_view kSectionContextNotString = "a section's \"context\" must be a string";
inline constexpr std::string_view kSectionNoBindings = "each keymap section needs a \"bindings\" object";
inline constexpr std::string_view kBadAction = "the action of {} must be a name, [name, args] or null";
inline constexpr std::string_view kDefaultKeymapsValid = "the default keymaps are valid";

// Reads a key map text and, when all of it is valid, appends its bindings
// to `keymap` (sections in order, a section's bindings in the sorted order
// of their keystroke texts); on the first error nothing is appended.
std::expected<void, ActionError> parse_keymap(Keymap& keymap, std::string_view text);

// The platform's default key map (`apple` matters only on the web).
Keymap default_keymap(PlatformKind platform, bool apple);

// `parse_keystroke` with its refusal as an ActionError.
std::expected<Keystroke, ActionError> parse_keystroke_text(std::string_view text, bool mod_is_meta);

// What the platform itself does with the keystroke (quit, hide, minimise,
// full screen, close), which bindings may not take; none when it is free.
std::optional<std::string_view> role_description(const Keystroke& stroke, PlatformKind platform);

// The default key map texts, for the reader and its tests; the Linux map is
// the Windows text without its ctrl+y bindings.
extern const std::string_view kDefaultKeymapWindows;
extern const std::string_view kDefaultKeymapApple;

}  // namespace qel_core::input
