// The US keyboard layout's characters, for translate_message.
#include <array>

#include "os/window/state.h"
#include "os/window/window_values.h"

namespace os::window::detail {
namespace {

struct Pair {
  uint32_t vk;
  char16_t plain;
  char16_t shifted;
};

// Keys whose character does not depend on Caps Lock.
constexpr std::array kKeys{
    Pair{'0', u'0', u')'},          Pair{'1', u'1', u'!'},          Pair{'2', u'2', u'@'},
    Pair{'3', u'3', u'#'},          Pair{'4', u'4', u'$'},          Pair{'5', u'5', u'%'},
    Pair{'6', u'6', u'^'},          Pair{'7', u'7', u'&'},          Pair{'8', u'8', u'*'},
    Pair{'9', u'9', u'('},          Pair{VK_SPACE, u' ', u' '},     Pair{VK_RETURN, u'\r', u'\r'},
    Pair{VK_BACK, 0x08, 0x08},      Pair{VK_TAB, u'\t', u'\t'},     Pair{VK_ESCAPE, 0x1B, 0x1B},
    Pair{VK_OEM_1, u';', u':'},     Pair{VK_OEM_PLUS, u'=', u'+'},  Pair{VK_OEM_COMMA, u',', u'<'},
    Pair{VK_OEM_MINUS, u'-', u'_'}, Pair{VK_OEM_PERIOD, u'.', u'>'}, Pair{VK_OEM_2, u'/', u'?'},
    Pair{VK_OEM_3, u'`', u'~'},     Pair{VK_OEM_4, u'[', u'{'},     Pair{VK_OEM_5, u'\\', u'|'},
    Pair{VK_OEM_6, u']', u'}'},     Pair{VK_OEM_7, u'\'', u'"'},    Pair{VK_MULTIPLY, u'*', u'*'},
    Pair{VK_ADD, u'+', u'+'},       Pair{VK_SUBTRACT, u'-', u'-'},  Pair{VK_DECIMAL, u'.', u'.'},
    Pair{VK_DIVIDE, u'/', u'/'},
};

// Ctrl with these gives the control characters.
constexpr std::array kControlKeys{
    Pair{VK_OEM_4, 0x1B, 0}, Pair{VK_OEM_5, 0x1C, 0}, Pair{VK_OEM_6, 0x1D, 0},
    Pair{VK_RETURN, 0x0A, 0}, Pair{VK_BACK, 0x7F, 0}, Pair{VK_SPACE, u' ', 0},
};

}  // namespace

char16_t us_layout_character(uint32_t vk, const std::array<uint8_t, 256>& key_state) {
  const bool shift = (key_state[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (key_state[VK_CONTROL] & 0x80) != 0;
  const bool alt = (key_state[VK_MENU] & 0x80) != 0;
  const bool caps = (key_state[VK_CAPITAL] & 0x01) != 0;
  // The US layout has no AltGr level: Ctrl+Alt gives nothing.
  if (ctrl && alt) return 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
    return static_cast<char16_t>((shift != caps) ? vk : vk + 32);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return ctrl ? 0 : static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  if (ctrl) {
    for (const Pair& p : kControlKeys) {
      if (p.vk == vk) return p.plain;
    }
    return 0;
  }
  for (const Pair& p : kKeys) {
    if (p.vk == vk) return shift ? p.shifted : p.plain;
  }
  return 0;
}

}  // namespace os::window::detail
