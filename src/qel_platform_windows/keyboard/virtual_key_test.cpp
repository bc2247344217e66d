/*
 * Checks the mapping from virtual-key codes to shortcut keys with a table of code and expected
 * key, where nullopt stands for a code that names none.
 */
#include "qel_platform_windows/keyboard/virtual_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace qel_platform_windows::keyboard {
namespace {

using qel_core::input::KeyKind;
using qel_core::input::ShortcutKey;

TEST(KeyOfVirtualKey, TheShortcutKeysOfTheTable) {
  // The codes sit at the edges of the ranges: 0x70 and 0x87 are the first and last function keys
  // and 0x88 is one past them, while 0x60 and 0x6F are the two ends of the keypad range. 0xBD and
  // 0x6D both type a minus, but only the first names a key.
  const std::vector<std::pair<uint32_t, std::optional<ShortcutKey>>> cases = {
      {0x30, ShortcutKey::character(U'0')},   {0x41, ShortcutKey::character(U'a')},
      {0x5A, ShortcutKey::character(U'z')},   {0x70, ShortcutKey::function(1)},
      {0x87, ShortcutKey::function(24)},      {0x0D, ShortcutKey::named(KeyKind::Enter)},
      {0x20, ShortcutKey::character(U' ')},   {0x25, ShortcutKey::named(KeyKind::ArrowLeft)},
      {0x22, ShortcutKey::named(KeyKind::PageDown)}, {0xBA, ShortcutKey::character(U';')},
      {0xBD, ShortcutKey::character(U'-')},   {0xC0, ShortcutKey::character(U'`')},
      {0xDE, ShortcutKey::character(U'\'')},
      // The keypad names no key: its minus, its digits and its divide key.
      {0x6D, std::nullopt},                   {0x60, std::nullopt},
      {0x6F, std::nullopt},
      // Modifiers and codes without a key.
      {0x10, std::nullopt},                   {0x88, std::nullopt},
      {0xFF, std::nullopt},
  };
  // A mismatch does not stop the loop, and its message shows the code in hex as the table writes
  // it.
  for (const auto& [vk, key] : cases) EXPECT_EQ(key_of_virtual_key(vk), key) << std::hex << vk;
}

}  // namespace
}  // namespace qel_platform_windows::keyboard
