/*
 * Makes the key messages the program itself sends to an editing service and swaps the thread's
 * modifier keys around them. send_key takes its own reference to the services and computes the
 * lParam, then a HeldModifiers object installs the wanted state. Both messages run inside that
 * object's scope, so the saved table goes back only after the key-up has returned.
 */
#include "qel_platform_windows/text_input/send_key.h"

#include "os/textedit/text_services.h"
#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/text_input/text_field.h"

namespace qel_platform_windows::text_input {

namespace w = os::window;

namespace {

constexpr std::uint8_t kDown = 0x80;
constexpr std::int64_t kExtendedKey = std::int64_t{1} << 24;
constexpr std::int64_t kKeyUpBits = 0xC000'0000;

bool is_extended(std::uint32_t vk) {
  switch (vk) {
    case w::VK_PRIOR:
    case w::VK_NEXT:
    case w::VK_END:
    case w::VK_HOME:
    case w::VK_LEFT:
    case w::VK_UP:
    case w::VK_RIGHT:
    case w::VK_DOWN:
    case w::VK_INSERT:
    case w::VK_DELETE: return true;
    default: return false;
  }
}

}  // namespace

HeldModifiers::HeldModifiers(KeyModifiers held) {
  w::get_keyboard_state(saved_);
  std::array<std::uint8_t, 256> state = saved_;
  // Only the down bit is compared and changed: a Shift byte of 0x01 (up, toggled) that must be
  // down becomes 0x81.
  const auto hold = [&](std::uint32_t vk, bool down) {
    std::uint8_t& key = state[vk];
    if (((key & kDown) != 0) == down) return;
    key = down ? static_cast<std::uint8_t>(key | kDown) : static_cast<std::uint8_t>(key & ~kDown);
    installed_ = true;
  };
  hold(w::VK_SHIFT, held.shift);
  hold(w::VK_CONTROL, held.control);
  hold(w::VK_MENU, held.alt);
  if (installed_) w::set_keyboard_state(state);
}

HeldModifiers::~HeldModifiers() {
  if (installed_) w::set_keyboard_state(saved_);
}

std::int64_t synthesized_key_lparam(std::uint32_t vk) {
  const auto scan = static_cast<std::int64_t>(w::map_virtual_key(vk, w::MAPVK_VK_TO_VSC));
  // Delete, with scan code 0x53, gives 1 + 0x530000 + 0x1000000 = 0x01530001.
  return 1 + (scan << 16) + (is_extended(vk) ? kExtendedKey : 0);
}

void send_key(TextField& field, std::uint32_t vk, KeyModifiers modifiers) {
  if (!field.pair) return;
  // Held for both messages, even should a handler replace the field's pair.
  const os::Ref<os::textedit::TextServices> services = field.pair.services;
  const std::int64_t lparam = synthesized_key_lparam(vk);
  const HeldModifiers held(modifiers);
  (void)services->send_message(w::WM_KEYDOWN, vk, lparam);
  (void)services->send_message(w::WM_KEYUP, vk, lparam | kKeyUpBits);
}

}  // namespace qel_platform_windows::text_input
