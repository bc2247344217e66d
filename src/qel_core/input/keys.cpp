#include "qel_core/input/keys.h"

namespace qel_core::keys {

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
  if (code >= 'A' && code <= 'Z') return ShortcutKey::character(char32_t(code - 'A' + 'a'));
  if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return ShortcutKey::character(char32_t('0' + code - VK_NUMPAD0));
  if (code >= VK_F1 && code <= VK_F24) return ShortcutKey::function(uint8_t(code - VK_F1 + 1));
  for (const CharKey& k : kCharKeys) {
    if (k.code == code) return ShortcutKey::character(k.ch);
  }
  return {};
}

}  // namespace qel_core::keys
