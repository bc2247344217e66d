// Keys as menu accelerators and key bindings name them, and the key of a
// virtual-key code. Punctuation keys are the characters of the US keyboard
// layout whatever the active layout, so a binding means the same key on
// every machine.
#pragma once

#include <cstdint>
#include <optional>

namespace qel_core::input {

enum class KeyKind : uint8_t {
  Char = 0,  // with a code point; letters always lower case
  Enter = 1,
  Escape = 2,
  Tab = 3,
  Backspace = 4,
  Delete = 5,
  Insert = 6,
  ArrowUp = 7,
  ArrowDown = 8,
  ArrowLeft = 9,
  ArrowRight = 10,
  Home = 11,
  End = 12,
  PageUp = 13,
  PageDown = 14,
  Function = 15,  // with a number 1 to 24
  None = 255,
};

struct ShortcutKey {
  KeyKind kind = KeyKind::None;
  char32_t ch = 0;     // Char
  uint8_t number = 0;  // Function
  static constexpr ShortcutKey character(char32_t c) { return {KeyKind::Char, c, 0}; }
  static constexpr ShortcutKey function(uint8_t n) { return {KeyKind::Function, 0, n}; }
  static constexpr ShortcutKey named(KeyKind k) { return {k, 0, 0}; }
  friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

// The key of a Windows virtual-key code; KeyKind::None for codes without
// one (modifiers, the keypad separator, ...).
ShortcutKey key_from_virtual_key(uint32_t code);

// The main keyboard's virtual-key code of a key (letters by their upper
// case, punctuation by the US layout's key); none for a key without one.
std::optional<uint32_t> virtual_key_of(const ShortcutKey& key);

}  // namespace qel_core::input
