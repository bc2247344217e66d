/*
 * Both entry points turn away a dead key before translating, then read the key state into a local
 * 256-byte array and pass it to one shared translation step. key_character goes on where
 * typed_character stops: it edits that array, translates a second time, and at last uses the
 * layout's plain character. No state is kept between calls.
 */
#include "qel_platform_windows/keyboard/key_character.h"

#include <array>
#include <span>

#include "os/window/keyboard.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::keyboard {

namespace w = os::window;

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The first scalar value of what the key types with `state`, unless that
// is a control character; none for a dead key or no character.
std::optional<char32_t> translate(std::uint32_t vk, std::uint32_t scan, std::span<const std::uint8_t, 256> state) {
  std::array<char16_t, 4> out{};
  const int count = w::to_unicode(vk, scan, state, out, w::kToUnicodeKeepState);
  // A dead key gives a negative count and a key without a translation gives 0.
  if (count < 1) return std::nullopt;
  char32_t c = out[0];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (count < 2 || out[1] < 0xDC00 || out[1] > 0xDFFF) return std::nullopt;
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    c = 0x10000 + ((c - 0xD800) << 10) + (out[1] - 0xDC00);
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    return std::nullopt;
  }
  if (is_control(c)) return std::nullopt;
  return c;
}

// The layout's plain character of the key; its high bit marks a dead key.
std::uint32_t plain_character(std::uint16_t virtual_key) {
  return w::map_virtual_key(virtual_key, w::MAPVK_VK_TO_CHAR);
}

bool is_dead(std::uint32_t plain) { return static_cast<std::int32_t>(plain) < 0; }

}  // namespace

std::optional<char32_t> typed_character(std::uint16_t virtual_key, std::uint16_t scan_code) {
  if (is_dead(plain_character(virtual_key))) return std::nullopt;
  std::array<std::uint8_t, 256> state{};
  w::get_keyboard_state(state);
  return translate(virtual_key, scan_code, state);
}

std::optional<char32_t> key_character(std::uint16_t virtual_key, std::uint16_t scan_code) {
  const std::uint32_t plain = plain_character(virtual_key);
  if (is_dead(plain)) return std::nullopt;

  std::array<std::uint8_t, 256> state{};
  w::get_keyboard_state(state);
  if (std::optional<char32_t> typed = translate(virtual_key, scan_code, state)) return typed;

  for (const std::uint32_t held : {w::VK_CONTROL, w::VK_MENU, w::VK_LWIN, w::VK_RWIN, w::VK_LCONTROL, w::VK_RCONTROL,
                                   w::VK_LMENU, w::VK_RMENU}) {
    // AltGr shows up as Ctrl plus Alt, so clearing must wait until the first translation fails:
    // German AltGr+Q would otherwise name q, not @.
    state[held] = 0;
  }
  if (std::optional<char32_t> typed = translate(virtual_key, scan_code, state)) return typed;

  // A key without a character maps to 0, which the control check below rejects.
  const char32_t fallback = plain & 0xFFFF;
  if ((fallback >= 0xD800 && fallback <= 0xDFFF) || is_control(fallback)) return std::nullopt;
  return fallback;
}

}  // namespace qel_platform_windows::keyboard
