// The keyboard layouts, one table each, and the keyboard state.
#include "os/window/keyboard.h"

#include <array>

#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {
namespace detail {

// The shift states a key has characters for.
enum Column : uint8_t { kBase, kShifted, kCtrl, kAltGr, kShiftAltGr, kColumns };

// Key attributes.
inline constexpr uint8_t kCaps = 1;      // Caps Lock acts as Shift on the key
inline constexpr uint8_t kExtended = 2;  // the key's scan code comes with the E0 prefix

struct Key {
  uint8_t vk;
  uint8_t scan;
  uint8_t attributes;
  uint8_t dead;  // bit per column: that character is a dead key
  std::array<char16_t, kColumns> chars;
};

struct Layout {
  uint64_t hkl;
  bool altgr;
  std::span<const Key> keys;  // the layout's own keys, looked at first
};

namespace {

constexpr uint8_t dead_bit(Column c) { return static_cast<uint8_t>(1u << c); }

// A key: base, shifted, Ctrl, AltGr, Shift+AltGr characters (0: none).
constexpr Key key(uint32_t vk, uint32_t scan, char16_t base, char16_t shifted = 0, char16_t ctrl = 0,
                  char16_t altgr = 0, uint8_t attributes = 0, uint8_t dead = 0) {
  return Key{static_cast<uint8_t>(vk), static_cast<uint8_t>(scan), attributes, dead,
             {base, shifted, ctrl, altgr, 0}};
}
// A letter: Caps Lock shifts it, Ctrl gives its control character.
constexpr Key letter(char vk, uint32_t scan, char16_t altgr = 0) {
  return key(static_cast<uint32_t>(vk), scan, static_cast<char16_t>(vk + 32), static_cast<char16_t>(vk),
             static_cast<char16_t>(vk - 'A' + 1), altgr, kCaps);
}
constexpr Key no_char(uint32_t vk, uint32_t scan, uint8_t attributes = 0) {
  return key(vk, scan, 0, 0, 0, 0, attributes);
}

// The keys every layout shares: the same position, key and characters.
constexpr Key kCommonKeys[] = {
    key(VK_ESCAPE, 0x01, 0x1B, 0x1B, 0x1B), key(VK_BACK, 0x0E, 0x08, 0x08, 0x7F), key(VK_TAB, 0x0F, u'\t', u'\t'),
    key(VK_RETURN, 0x1C, u'\r', u'\r', u'\n'), key(VK_SPACE, 0x39, u' ', u' ', u' '),
    no_char(VK_LCONTROL, 0x1D), no_char(VK_RCONTROL, 0x1D, kExtended), no_char(VK_LSHIFT, 0x2A),
    no_char(VK_RSHIFT, 0x36), no_char(VK_LMENU, 0x38), no_char(VK_RMENU, 0x38, kExtended), no_char(VK_CAPITAL, 0x3A),
    no_char(VK_F1, 0x3B), no_char(VK_F1 + 1, 0x3C), no_char(VK_F1 + 2, 0x3D), no_char(VK_F1 + 3, 0x3E),
    no_char(VK_F1 + 4, 0x3F), no_char(VK_F1 + 5, 0x40), no_char(VK_F1 + 6, 0x41), no_char(VK_F1 + 7, 0x42),
    no_char(VK_F1 + 8, 0x43), no_char(VK_F10, 0x44), no_char(VK_F11, 0x57), no_char(VK_F12, 0x58),
    no_char(VK_PAUSE, 0x45), no_char(VK_NUMLOCK, 0x45, kExtended), no_char(VK_SCROLL, 0x46),
    key(VK_NUMPAD0 + 7, 0x47, u'7', u'7'), key(VK_NUMPAD0 + 8, 0x48, u'8', u'8'), key(VK_NUMPAD0 + 9, 0x49, u'9', u'9'),
    key(VK_SUBTRACT, 0x4A, u'-', u'-'), key(VK_NUMPAD0 + 4, 0x4B, u'4', u'4'), key(VK_NUMPAD0 + 5, 0x4C, u'5', u'5'),
    key(VK_NUMPAD0 + 6, 0x4D, u'6', u'6'), key(VK_ADD, 0x4E, u'+', u'+'), key(VK_NUMPAD0 + 1, 0x4F, u'1', u'1'),
    key(VK_NUMPAD0 + 2, 0x50, u'2', u'2'), key(VK_NUMPAD0 + 3, 0x51, u'3', u'3'), key(VK_NUMPAD0, 0x52, u'0', u'0'),
    key(VK_MULTIPLY, 0x37, u'*', u'*'), key(VK_DIVIDE, 0x35, u'/', u'/', 0, 0, kExtended),
    no_char(VK_HOME, 0x47, kExtended), no_char(VK_UP, 0x48, kExtended), no_char(VK_PRIOR, 0x49, kExtended),
    no_char(VK_LEFT, 0x4B, kExtended), no_char(VK_RIGHT, 0x4D, kExtended), no_char(VK_END, 0x4F, kExtended),
    no_char(VK_DOWN, 0x50, kExtended), no_char(VK_NEXT, 0x51, kExtended), no_char(VK_INSERT, 0x52, kExtended),
    no_char(VK_DELETE, 0x53, kExtended), no_char(VK_SNAPSHOT, 0x37, kExtended), no_char(VK_LWIN, 0x5B, kExtended),
    no_char(VK_RWIN, 0x5C, kExtended), no_char(VK_APPS, 0x5D, kExtended),
};

constexpr Key kUsKeys[] = {
    key('1', 0x02, u'1', u'!'), key('2', 0x03, u'2', u'@'), key('3', 0x04, u'3', u'#'),
    key('4', 0x05, u'4', u'$'), key('5', 0x06, u'5', u'%'), key('6', 0x07, u'6', u'^'),
    key('7', 0x08, u'7', u'&'), key('8', 0x09, u'8', u'*'), key('9', 0x0A, u'9', u'('),
    key('0', 0x0B, u'0', u')'), key(VK_OEM_MINUS, 0x0C, u'-', u'_'), key(VK_OEM_PLUS, 0x0D, u'=', u'+'),
    letter('Q', 0x10), letter('W', 0x11), letter('E', 0x12), letter('R', 0x13), letter('T', 0x14),
    letter('Y', 0x15), letter('U', 0x16), letter('I', 0x17), letter('O', 0x18), letter('P', 0x19),
    key(VK_OEM_4, 0x1A, u'[', u'{', 0x1B), key(VK_OEM_6, 0x1B, u']', u'}', 0x1D),
    letter('A', 0x1E), letter('S', 0x1F), letter('D', 0x20), letter('F', 0x21), letter('G', 0x22),
    letter('H', 0x23), letter('J', 0x24), letter('K', 0x25), letter('L', 0x26),
    key(VK_OEM_1, 0x27, u';', u':'), key(VK_OEM_7, 0x28, u'\'', u'"'), key(VK_OEM_3, 0x29, u'`', u'~'),
    key(VK_OEM_5, 0x2B, u'\\', u'|', 0x1C), letter('Z', 0x2C), letter('X', 0x2D), letter('C', 0x2E),
    letter('V', 0x2F), letter('B', 0x30), letter('N', 0x31), letter('M', 0x32),
    key(VK_OEM_COMMA, 0x33, u',', u'<'), key(VK_OEM_PERIOD, 0x34, u'.', u'>'), key(VK_OEM_2, 0x35, u'/', u'?'),
    key(VK_OEM_102, 0x56, u'\\', u'|', 0x1C), key(VK_DECIMAL, 0x53, u'.', u'.'),
};

constexpr Key kGermanKeys[] = {
    key(VK_OEM_5, 0x29, u'^', u'°', 0, 0, 0, dead_bit(kBase)),
    key('1', 0x02, u'1', u'!'), key('2', 0x03, u'2', u'"', 0, u'²'), key('3', 0x04, u'3', u'§', 0, u'³'),
    key('4', 0x05, u'4', u'$'), key('5', 0x06, u'5', u'%'), key('6', 0x07, u'6', u'&'),
    key('7', 0x08, u'7', u'/', 0, u'{'), key('8', 0x09, u'8', u'(', 0, u'['), key('9', 0x0A, u'9', u')', 0, u']'),
    key('0', 0x0B, u'0', u'=', 0, u'}'), key(VK_OEM_4, 0x0C, u'ß', u'?', 0, u'\\'),
    key(VK_OEM_6, 0x0D, u'´', u'`', 0, 0, 0, dead_bit(kBase) | dead_bit(kShifted)),
    letter('Q', 0x10, u'@'), letter('W', 0x11), letter('E', 0x12, u'€'), letter('R', 0x13), letter('T', 0x14),
    letter('Z', 0x15), letter('U', 0x16), letter('I', 0x17), letter('O', 0x18), letter('P', 0x19),
    key(VK_OEM_1, 0x1A, u'ü', u'Ü', 0, 0, kCaps), key(VK_OEM_PLUS, 0x1B, u'+', u'*', 0, u'~'),
    letter('A', 0x1E), letter('S', 0x1F), letter('D', 0x20), letter('F', 0x21), letter('G', 0x22),
    letter('H', 0x23), letter('J', 0x24), letter('K', 0x25), letter('L', 0x26),
    key(VK_OEM_3, 0x27, u'ö', u'Ö', 0, 0, kCaps), key(VK_OEM_7, 0x28, u'ä', u'Ä', 0, 0, kCaps),
    key(VK_OEM_2, 0x2B, u'#', u'\''), key(VK_OEM_102, 0x56, u'<', u'>', 0, u'|'),
    letter('Y', 0x2C), letter('X', 0x2D), letter('C', 0x2E), letter('V', 0x2F), letter('B', 0x30),
    letter('N', 0x31), letter('M', 0x32, u'µ'), key(VK_OEM_COMMA, 0x33, u',', u';'),
    key(VK_OEM_PERIOD, 0x34, u'.', u':'), key(VK_OEM_MINUS, 0x35, u'-', u'_'), key(VK_DECIMAL, 0x53, u',', u','),
};

constexpr Key kFrenchKeys[] = {
    key(VK_OEM_7, 0x29, u'²'),
    key('1', 0x02, u'&', u'1', 0, 0, kCaps), key('2', 0x03, u'é', u'2', 0, u'~', kCaps, dead_bit(kAltGr)),
    key('3', 0x04, u'"', u'3', 0, u'#', kCaps), key('4', 0x05, u'\'', u'4', 0, u'{', kCaps),
    key('5', 0x06, u'(', u'5', 0, u'[', kCaps), key('6', 0x07, u'-', u'6', 0, u'|', kCaps),
    key('7', 0x08, u'è', u'7', 0, u'`', kCaps, dead_bit(kAltGr)), key('8', 0x09, u'_', u'8', 0, u'\\', kCaps),
    key('9', 0x0A, u'ç', u'9', 0, u'^', kCaps), key('0', 0x0B, u'à', u'0', 0, u'@', kCaps),
    key(VK_OEM_4, 0x0C, u')', u'°', 0, u']'), key(VK_OEM_PLUS, 0x0D, u'=', u'+', 0, u'}'),
    letter('A', 0x10), letter('Z', 0x11), letter('E', 0x12, u'€'), letter('R', 0x13), letter('T', 0x14),
    letter('Y', 0x15), letter('U', 0x16), letter('I', 0x17), letter('O', 0x18), letter('P', 0x19),
    key(VK_OEM_6, 0x1A, u'^', u'¨', 0, 0, 0, dead_bit(kBase) | dead_bit(kShifted)),
    key(VK_OEM_1, 0x1B, u'$', u'£', 0, u'¤'),
    letter('Q', 0x1E), letter('S', 0x1F), letter('D', 0x20), letter('F', 0x21), letter('G', 0x22),
    letter('H', 0x23), letter('J', 0x24), letter('K', 0x25), letter('L', 0x26), letter('M', 0x27),
    key(VK_OEM_3, 0x28, u'ù', u'%'), key(VK_OEM_5, 0x2B, u'*', u'µ'), key(VK_OEM_102, 0x56, u'<', u'>'),
    letter('W', 0x2C), letter('X', 0x2D), letter('C', 0x2E), letter('V', 0x2F), letter('B', 0x30),
    letter('N', 0x31), key(VK_OEM_COMMA, 0x32, u',', u'?'), key(VK_OEM_PERIOD, 0x33, u';', u'.'),
    key(VK_OEM_2, 0x34, u':', u'/'), key(VK_OEM_8, 0x35, u'!', u'§'), key(VK_DECIMAL, 0x53, u'.', u'.'),
};

constexpr Layout kLayouts[] = {
    {kLayoutUs, false, kUsKeys},
    {kLayoutGerman, true, kGermanKeys},
    {kLayoutFrench, true, kFrenchKeys},
};

// What a dead key makes of the next character; space gives the accent
// itself, any other character the accent followed by it.
struct Composition {
  char16_t accent;
  std::u16string_view bases;
  std::u16string_view composed;  // one for each base
};
constexpr Composition kCompositions[] = {
    {u'^', u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"},
    {u'¨', u"aeiouyAEIOUY", u"äëïöüÿÄËÏÖÜŸ"},
    {u'´', u"aeiouyAEIOUY", u"áéíóúýÁÉÍÓÚÝ"},
    {u'`', u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"},
    {u'~', u"anoANO", u"ãñõÃÑÕ"},
};

char16_t compose(char16_t accent, char16_t base) {
  for (const Composition& c : kCompositions) {
    if (c.accent != accent) continue;
    const size_t at = c.bases.find(base);
    return at == std::u16string_view::npos ? 0 : c.composed[at];
  }
  return 0;
}

template <class F>
const Key* find_key(const Layout& layout, F&& match) {
  for (const Key& k : layout.keys) {
    if (match(k)) return &k;
  }
  for (const Key& k : kCommonKeys) {
    if (match(k)) return &k;
  }
  return nullptr;
}

// The sided modifier keys stand for their common key.
uint32_t sided(uint32_t vk) {
  switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
  }
}

}  // namespace

uint32_t common_vk(uint32_t vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

const Layout* find_layout(uint64_t hkl) {
  for (const Layout& l : kLayouts) {
    if (l.hkl == hkl) return &l;
  }
  return nullptr;
}

const Layout& layout_of(const ThreadQueue& q) {
  const Layout* l = find_layout(q.layout.load(std::memory_order_relaxed));
  return l != nullptr ? *l : kLayouts[0];
}

bool layout_has_altgr(const Layout& layout) { return layout.altgr; }

uint32_t layout_vk_for_scan(const Layout& layout, uint32_t scan, bool extended) {
  const Key* k = find_key(layout, [&](const Key& k) {
    return k.scan == scan && ((k.attributes & kExtended) != 0) == extended;
  });
  // The numeric pad's Enter is Enter.
  if (k == nullptr && extended && scan == 0x1C) return VK_RETURN;
  return k != nullptr ? k->vk : 0;
}

bool layout_scan_for_vk(const Layout& layout, uint32_t vk, uint32_t& scan, bool& extended) {
  const uint32_t want = sided(vk);
  const Key* k = find_key(layout, [&](const Key& k) { return k.vk == want; });
  if (k == nullptr) return false;
  scan = k->scan;
  extended = (k->attributes & kExtended) != 0;
  return true;
}

int layout_characters(const Layout& layout, uint32_t vk, std::span<const uint8_t, 256> state, char16_t& dead,
                      bool keep_dead, std::span<char16_t> out) {
  const Key* k = find_key(layout, [&](const Key& k) { return k.vk == vk; });
  if (k == nullptr) return 0;
  const bool shift = (state[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (state[VK_CONTROL] & 0x80) != 0;
  const bool alt = (state[VK_MENU] & 0x80) != 0;
  const bool caps = (state[VK_CAPITAL] & 0x01) != 0;
  Column column;
  if (ctrl && alt) {
    // Ctrl+Alt is AltGr where the layout has that level, else nothing.
    if (!layout.altgr) return 0;
    column = shift ? kShiftAltGr : kAltGr;
  } else if (ctrl) {
    column = kCtrl;
  } else {
    // Alt alone leaves the characters as they are (Alt+F types "f").
    const bool shifted = shift != (caps && (k->attributes & kCaps) != 0);
    column = shifted ? kShifted : kBase;
  }
  const char16_t c = k->chars[column];
  if (c == 0) return 0;  // a modifier or an empty level: a pending dead key waits on
  char16_t result[2];
  int count;
  const char16_t pending = dead;
  if ((k->dead & dead_bit(column)) != 0) {
    if (pending == 0) {
      if (!keep_dead) dead = c;
      if (!out.empty()) out[0] = c;
      return -1;
    }
    // Two dead keys give both accents.
    result[0] = pending;
    result[1] = c;
    count = 2;
  } else if (pending != 0) {
    const char16_t composed = c == u' ' ? pending : compose(pending, c);
    result[0] = composed != 0 ? composed : pending;
    result[1] = c;
    count = composed != 0 ? 1 : 2;
  } else {
    result[0] = c;
    count = 1;
  }
  if (!keep_dead) dead = 0;
  const int fits = std::min<int>(count, static_cast<int>(out.size()));
  for (int i = 0; i < fits; ++i) out[static_cast<size_t>(i)] = result[i];
  return fits;
}

}  // namespace detail

using namespace detail;

int16_t get_async_key_state(int vk) {
  if (vk < 0 || vk > 255) return 0;
  const uint8_t s = desktop().async_keys[static_cast<size_t>(vk)].load(std::memory_order_relaxed);
  return static_cast<int16_t>((s & 0x80) != 0 ? 0x8000 : 0);
}

void get_keyboard_state(std::span<uint8_t, 256> state) {
  const ThreadQueue& q = current_queue();
  std::copy(q.key_state.begin(), q.key_state.end(), state.begin());
}

void set_keyboard_state(std::span<const uint8_t, 256> state) {
  ThreadQueue& q = current_queue();
  std::copy(state.begin(), state.end(), q.key_state.begin());
}

Hkl get_keyboard_layout(uint32_t thread_id) {
  if (thread_id == 0 || thread_id == current_thread_id()) return Hkl{current_queue().layout.load()};
  Desktop& d = desktop();
  std::lock_guard lock(d.queues_mutex);
  for (const ThreadQueue* q : d.queues) {
    if (q->thread_id == thread_id) return Hkl{q->layout.load()};
  }
  return Hkl{};
}

Hkl activate_keyboard_layout(Hkl layout) {
  if (find_layout(layout.value) == nullptr) return Hkl{};
  ThreadQueue& q = current_queue();
  q.dead_key = 0;
  return Hkl{q.layout.exchange(layout.value)};
}

namespace {
const Layout* layout_or_thread(Hkl layout) {
  return layout ? find_layout(layout.value) : &layout_of(current_queue());
}
}  // namespace

uint32_t map_virtual_key(uint32_t code, uint32_t map_type, Hkl layout) {
  const Layout* l = layout_or_thread(layout);
  if (l == nullptr) return 0;
  switch (map_type) {
    case MAPVK_VK_TO_VSC: {
      uint32_t scan = 0;
      bool extended = false;
      return layout_scan_for_vk(*l, code, scan, extended) ? scan : 0;
    }
    case MAPVK_VSC_TO_VK:
      return common_vk(layout_vk_for_scan(*l, code, false));
    case MAPVK_VK_TO_CHAR: {
      const Key* k = find_key(*l, [&](const Key& k) { return k.vk == code; });
      if (k == nullptr || k->chars[kBase] == 0) return 0;
      if (code >= 'A' && code <= 'Z') return code;
      return k->chars[kBase] | ((k->dead & dead_bit(kBase)) != 0 ? 0x8000'0000u : 0u);
    }
    default:
      return 0;
  }
}

int to_unicode(uint32_t vk, uint32_t scan, std::span<const uint8_t, 256> state, std::span<char16_t> out,
               uint32_t flags, Hkl layout) {
  const Layout* l = layout_or_thread(layout);
  if (l == nullptr || (scan & 0x8000) != 0 || vk > 255) return 0;
  return layout_characters(*l, vk, state, current_queue().dead_key, (flags & kToUnicodeKeepState) != 0, out);
}

int16_t vk_key_scan(char16_t c, Hkl layout) {
  const Layout* l = layout_or_thread(layout);
  if (l == nullptr || c == 0) return -1;
  // The characters typed with Shift or AltGr or neither, key by key, the
  // layout's own keys before the common ones; then the control characters;
  // keys that type the character before dead keys (which type it before a
  // space).
  constexpr std::pair<Column, uint16_t> kTyped[] = {{kBase, 0}, {kShifted, 1}, {kAltGr, 6}, {kShiftAltGr, 7}};
  constexpr std::pair<Column, uint16_t> kControl[] = {{kCtrl, 2}};
  const std::span<const Key> common(kCommonKeys);
  for (const bool dead : {false, true}) {
    for (const std::span<const std::pair<Column, uint16_t>> states :
         {std::span<const std::pair<Column, uint16_t>>(kTyped), std::span<const std::pair<Column, uint16_t>>(kControl)}) {
      for (const std::span<const Key> keys : {l->keys, common}) {
        for (const Key& k : keys) {
          for (const auto& [column, bits] : states) {
            if (k.chars[column] == c && ((k.dead & dead_bit(column)) != 0) == dead) {
              return static_cast<int16_t>((bits << 8) | k.vk);
            }
          }
        }
      }
    }
  }
  return -1;
}

}  // namespace os::window
