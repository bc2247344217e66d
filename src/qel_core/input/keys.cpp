/*
 * Translates Windows virtual-key codes to ShortcutKey values and back. The forward direction tries
 * single codes, then the digit, letter, keypad and function ranges, and last the character table
 * that both directions share. The two are not exact inverses: a keypad code gives the same
 * character as a main-keyboard key, and the way back yields only main-keyboard codes.
 */
#include "qel_core/input/keys.h"

#include <iterator>

namespace qel_core::input {

namespace {

// Virtual-key codes of the keys below.
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_NUMPAD9 = 0x69;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F24 = 0x87;

// Codes are unique in the table but characters are not: "-", "." and "/" appear once for the
// keypad and once for the main keyboard.
struct CharKey {
  uint32_t code;
  char32_t ch;
};
// The keypad operators and the US layout's punctuation keys.
constexpr CharKey kCharKeys[] = {
    {0x6A, U'*'}, {0x6B, U'+'}, {0x6D, U'-'}, {0x6E, U'.'}, {0x6F, U'/'}, {0xBA, U';'}, {0xBB, U'='},
    {0xBC, U','}, {0xBD, U'-'}, {0xBE, U'.'}, {0xBF, U'/'}, {0xC0, U'`'}, {0xDB, U'['}, {0xDC, U'\\'},
    {0xDD, U']'}, {0xDE, U'\''},
};

}  // namespace

// The single codes, the ranges and the table do not overlap, so the order of the tests affects
// only speed.
ShortcutKey key_from_virtual_key(uint32_t code) {
  switch (code) {
    case VK_BACK: return ShortcutKey::named(KeyKind::Backspace);
    case VK_TAB: return ShortcutKey::named(KeyKind::Tab);
    case VK_RETURN: return ShortcutKey::named(KeyKind::Enter);
    case VK_ESCAPE: return ShortcutKey::named(KeyKind::Escape);
    case VK_SPACE: return ShortcutKey::character(U' ');
    case VK_PRIOR: return ShortcutKey::named(KeyKind::PageUp);
    case VK_NEXT: return ShortcutKey::named(KeyKind::PageDown);
    case VK_END: return ShortcutKey::named(KeyKind::End);
    case VK_HOME: return ShortcutKey::named(KeyKind::Home);
    case VK_LEFT: return ShortcutKey::named(KeyKind::ArrowLeft);
    case VK_UP: return ShortcutKey::named(KeyKind::ArrowUp);
    case VK_RIGHT: return ShortcutKey::named(KeyKind::ArrowRight);
    case VK_DOWN: return ShortcutKey::named(KeyKind::ArrowDown);
    case VK_INSERT: return ShortcutKey::named(KeyKind::Insert);
    case VK_DELETE: return ShortcutKey::named(KeyKind::Delete);
    default: break;
  }
  if (code >= '0' && code <= '9') return ShortcutKey::character(char32_t(code));
  // Letter codes equal the upper-case ASCII letters, while keys hold lower case: 0x5A - 0x41 +
  // 0x61 is 0x7A, "z".
  if (code >= 'A' && code <= 'Z') return ShortcutKey::character(char32_t(code - 'A' + 'a'));
  if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return ShortcutKey::character(char32_t('0' + code - VK_NUMPAD0));
  // The codes run without gaps, so 0x7B - 0x70 + 1 gives F12.
  if (code >= VK_F1 && code <= VK_F24) return ShortcutKey::function(uint8_t(code - VK_F1 + 1));
  for (const CharKey& k : kCharKeys) {
    if (k.code == code) return ShortcutKey::character(k.ch);
  }
  // The default key has KeyKind::None, which callers must test for.
  return {};
}

std::optional<uint32_t> virtual_key_of(const ShortcutKey& key) {
  switch (key.kind) {
    case KeyKind::Enter: return VK_RETURN;
    case KeyKind::Escape: return VK_ESCAPE;
    case KeyKind::Tab: return VK_TAB;
    case KeyKind::Backspace: return VK_BACK;
    case KeyKind::Delete: return VK_DELETE;
    case KeyKind::Insert: return VK_INSERT;
    case KeyKind::ArrowUp: return VK_UP;
    case KeyKind::ArrowDown: return VK_DOWN;
    case KeyKind::ArrowLeft: return VK_LEFT;
    case KeyKind::ArrowRight: return VK_RIGHT;
    case KeyKind::Home: return VK_HOME;
    case KeyKind::End: return VK_END;
    case KeyKind::PageUp: return VK_PRIOR;
    case KeyKind::PageDown: return VK_NEXT;
    case KeyKind::Function:
      // The range check matters because neighbouring codes belong to other keys: number 0 would
      // give 0x6F, the keypad "/".
      if (key.number >= 1 && key.number <= 24) return VK_F1 + key.number - 1;
      return std::nullopt;
    // Only characters go on to the code below the switch.
    case KeyKind::Char: break;
    default: return std::nullopt;
  }
  const char32_t c = key.ch;
  if (c == U' ') return VK_SPACE;
  if (c >= U'0' && c <= U'9') return static_cast<uint32_t>(c);
  if (c >= U'a' && c <= U'z') return static_cast<uint32_t>(c - U'a' + U'A');
  // Upper-case letters are accepted too, although key_from_virtual_key only makes lower-case ones.
  if (c >= U'A' && c <= U'Z') return static_cast<uint32_t>(c);
  // The main keyboard's punctuation keys (after the keypad's operators in
  // the table, which share "-", "." and "/" with them).
  for (auto it = std::rbegin(kCharKeys); it != std::rend(kCharKeys); ++it) {
    // The bound shuts out the keypad operators: "-" gives 0xBD and not 0x6D, while "*" and "+",
    // which the table has only for the keypad, give no code.
    if (it->ch == c && it->code >= 0xBA) return it->code;
  }
  return std::nullopt;
}

}  // namespace qel_core::input
