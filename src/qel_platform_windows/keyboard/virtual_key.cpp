#include "qel_platform_windows/keyboard/virtual_key.h"

namespace qel_platform_windows::keyboard {

namespace {

constexpr uint32_t kFirstKeypadKey = 0x60;  // VK_NUMPAD0
constexpr uint32_t kLastKeypadKey = 0x6F;   // VK_DIVIDE

}  // namespace

std::optional<qel_core::input::ShortcutKey> key_of_virtual_key(uint32_t vk) {
  // The keypad's digits and operators name no shortcut key of their own.
  if (vk >= kFirstKeypadKey && vk <= kLastKeypadKey) return std::nullopt;
  const qel_core::input::ShortcutKey key = qel_core::input::key_from_virtual_key(vk);
  if (key.kind == qel_core::input::KeyKind::None) return std::nullopt;
  return key;
}

}  // namespace qel_platform_windows::keyboard
