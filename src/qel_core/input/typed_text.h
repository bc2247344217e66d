// Whether a typed character goes to a key binding of the focused element
// instead of text input. The keyboard code asks this for each character
// message; a matched action goes to the engine as an element event and the
// pending character messages are removed, so the character does not also
// reach the text input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qel_core::input {

// One binding of the focused element: kind 1 matches only its own key
// code, any other kind every key; `flag` lets a consuming lookup still
// answer the action.
struct TypedTextBinding {
  uint8_t match_kind = 0;
  uint32_t key = 0;
  uint32_t action = 0;
  bool flag = false;
};

// The modifiers held while the character was typed; `system` is the third
// flag (the system key), which makes any key a shortcut.
struct TypedModifiers {
  bool control = false;
  bool alt = false;
  bool system = false;
};

struct TypedTextMatch {
  enum class Kind : uint8_t { None, Action, Consumed };
  Kind kind = Kind::None;
  uint32_t action = 0;
  friend bool operator==(const TypedTextMatch&, const TypedTextMatch&) = default;
};

// No match without bindings, with `skip`, for a single space, for text with
// a control character (below U+0020, U+007F to U+009F) or when the
// modifiers make the key a shortcut (exactly one of Control and Alt, or the
// system key; Control with Alt is AltGr and counts as text). Otherwise the
// bindings are searched from the last; the first that matches decides: with
// `consume` and its flag clear the character is consumed without action,
// else its action is the answer.
TypedTextMatch match_typed_text(std::span<const TypedTextBinding> bindings, uint32_t key, std::string_view text,
                                TypedModifiers modifiers, bool skip, bool consume);

}  // namespace qel_core::input
