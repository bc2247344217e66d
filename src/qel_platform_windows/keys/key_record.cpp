#include "qel_platform_windows/keys/key_record.h"

#include <optional>
#include <string_view>

#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/keyboard/key_character.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::keys {

namespace w = os::window;

namespace {

bool key_down(int vk) { return (w::get_key_state(vk) & 0x8000) != 0; }

struct NamedKey {
  uint8_t vk;
  std::string_view name;
};

// The keys named by what they do rather than by a character.
constexpr NamedKey kNamedKeys[] = {
    {0x03, "Cancel"}, {0x08, "Backspace"}, {0x09, "Tab"}, {0x0C, "Clear"}, {0x0D, "Enter"},
    {0x10, "Shift"}, {0x11, "Control"}, {0x12, "Alt"}, {0x13, "Pause"}, {0x14, "CapsLock"},
    {0x1B, "Escape"}, {0x20, " "}, {0x21, "PageUp"}, {0x22, "PageDown"}, {0x23, "End"},
    {0x24, "Home"}, {0x25, "ArrowLeft"}, {0x26, "ArrowUp"}, {0x27, "ArrowRight"}, {0x28, "ArrowDown"},
    {0x29, "Select"}, {0x2A, "Print"}, {0x2B, "Execute"}, {0x2C, "PrintScreen"}, {0x2D, "Insert"},
    {0x2E, "Delete"}, {0x2F, "Help"}, {0x5B, "Meta"}, {0x5C, "Meta"}, {0x5D, "ContextMenu"},
    {0x5F, "Sleep"}, {0x6C, "Separator"}, {0x90, "NumLock"}, {0x91, "ScrollLock"}, {0xA0, "Shift"},
    {0xA1, "Shift"}, {0xA2, "Control"}, {0xA3, "Control"}, {0xA4, "Alt"}, {0xA5, "Alt"},
    {0xA6, "BrowserBack"}, {0xA7, "BrowserForward"}, {0xA8, "BrowserRefresh"}, {0xA9, "BrowserStop"},
    {0xAA, "BrowserSearch"}, {0xAB, "BrowserFavorites"}, {0xAC, "BrowserHome"}, {0xAD, "AudioVolumeMute"},
    {0xAE, "AudioVolumeDown"}, {0xAF, "AudioVolumeUp"}, {0xB0, "MediaTrackNext"},
    {0xB1, "MediaTrackPrevious"}, {0xB2, "MediaStop"}, {0xB3, "MediaPlayPause"}, {0xB4, "LaunchMail"},
    {0xB5, "LaunchMediaPlayer"}, {0xB6, "LaunchApplication1"}, {0xB7, "LaunchApplication2"},
    {0xFA, "MediaPlay"},
};

// Keypad 0 to 9 (0x60 ...) and the decimal key while Num Lock is off.
constexpr std::string_view kKeypadNavigation[] = {"Insert", "End",  "ArrowDown", "PageDown", "ArrowLeft",
                                                  "Clear",  "ArrowRight", "Home", "ArrowUp", "PageUp"};

}  // namespace

bool names_a_key(char16_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c <= 0xDFFF); }

bool is_key_message(uint32_t message) {
  return message == w::WM_KEYDOWN || message == w::WM_KEYUP || message == w::WM_SYSKEYDOWN ||
         message == w::WM_SYSKEYUP || message == window::MSG_KEY_DOWN || message == window::MSG_SYSKEY_DOWN;
}

KeyRecord make_key_record(uint32_t message, w::WParam wparam, w::LParam lparam, uint32_t time, uint32_t modifiers) {
  const auto bits = static_cast<uint32_t>(lparam);
  KeyRecord record;
  record.time = time;
  record.modifiers = modifiers;
  record.virtual_key = static_cast<int32_t>(wparam);
  record.scan_code = static_cast<uint8_t>((bits >> 16) & 0xFF);
  record.down = message == w::WM_KEYDOWN || message == w::WM_SYSKEYDOWN || message == window::MSG_KEY_DOWN ||
                message == window::MSG_SYSKEY_DOWN;
  // Bit 30 of a key-up is always set: it tells nothing there.
  record.repeat = record.down && (bits & (1u << 30)) != 0;
  record.extended = (bits & (1u << 24)) != 0;
  record.system = message == w::WM_SYSKEYDOWN || message == w::WM_SYSKEYUP || message == window::MSG_SYSKEY_DOWN;
  record.from_system_message = message == w::WM_KEYDOWN || message == w::WM_KEYUP || message == w::WM_SYSKEYDOWN ||
                               message == w::WM_SYSKEYUP;
  return record;
}

uint32_t current_modifiers() {
  uint32_t bits = 0;
  if (key_down(static_cast<int>(w::VK_SHIFT))) bits |= kShiftBit;
  if (key_down(static_cast<int>(w::VK_CONTROL))) bits |= kCtrlBit;
  if (key_down(static_cast<int>(w::VK_MENU))) bits |= kAltBit;
  if (key_down(static_cast<int>(w::VK_LWIN)) || key_down(static_cast<int>(w::VK_RWIN))) bits |= kWinBit;
  return bits;
}

KeyRecord read_key_record(uint32_t message, w::WParam wparam, w::LParam lparam) {
  return make_key_record(message, wparam, lparam, w::get_message_time(), current_modifiers());
}

std::string key_name(const KeyRecord& record) {
  const uint32_t vk = static_cast<uint32_t>(record.virtual_key) & 0xFFFF;
  const bool num_lock = (w::get_key_state(static_cast<int>(w::VK_NUMLOCK)) & 1) != 0;
  if (!num_lock && vk >= w::VK_NUMPAD0 && vk <= w::VK_NUMPAD0 + 9) {
    return std::string(kKeypadNavigation[vk - w::VK_NUMPAD0]);
  }
  if (!num_lock && vk == w::VK_DECIMAL) return "Delete";
  for (const NamedKey& named : kNamedKeys) {
    if (named.vk == vk) return std::string(named.name);
  }
  if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x6F);
  const std::optional<char32_t> typed =
      keyboard::key_character(static_cast<std::uint16_t>(vk), record.scan_code);
  if (!typed) return "Unidentified";
  std::string name;
  qel_util::utf::append_utf8(name, *typed);
  return name;
}

}  // namespace qel_platform_windows::keys
