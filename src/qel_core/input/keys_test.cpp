/*
 * Checks the translation of virtual-key codes in both directions, first on chosen codes and then
 * as a round trip over every code from 0 to 0xFF.
 */
#include "qel_core/input/keys.h"

#include <gtest/gtest.h>

namespace qel_core::input {
namespace {

TEST(VirtualKeys, Keys) {
  struct Case {
    uint32_t code;
    ShortcutKey key;
  };
  // The rows take both ends of the letter and function ranges. The last line has three codes
  // without a key, 0x88 being just past F24, and 0x61 - 0x20, which is 0x41 again.
  const Case cases[] = {
      {0x41, ShortcutKey::character(U'a')},  {0x5A, ShortcutKey::character(U'z')},
      {0x30, ShortcutKey::character(U'0')},  {0x66, ShortcutKey::character(U'6')},
      {0x6B, ShortcutKey::character(U'+')},  {0x6F, ShortcutKey::character(U'/')},
      {0x70, ShortcutKey::function(1)},      {0x7B, ShortcutKey::function(12)},
      {0x87, ShortcutKey::function(24)},     {0xDC, ShortcutKey::character(U'\\')},
      {0xC0, ShortcutKey::character(U'`')},  {0xBD, ShortcutKey::character(U'-')},
      {0x20, ShortcutKey::character(U' ')},  {0x0D, ShortcutKey::named(KeyKind::Enter)},
      {0x21, ShortcutKey::named(KeyKind::PageUp)}, {0x25, ShortcutKey::named(KeyKind::ArrowLeft)},
      {0x28, ShortcutKey::named(KeyKind::ArrowDown)}, {0x2E, ShortcutKey::named(KeyKind::Delete)},
      {0x88, ShortcutKey{}},  {0x10, ShortcutKey{}},  {0x6C, ShortcutKey{}},  {0x61 - 0x20, ShortcutKey::character(U'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_virtual_key(c.code), c.key) << std::hex << c.code;
  EXPECT_EQ(key_from_virtual_key(0x88).kind, KeyKind::None);
}

TEST(VirtualKeyOf, TheMainKeyboardsCodeComesBackForEveryKeyThatHasOne) {
  // Each main-keyboard code names a key whose code is that code again (the
  // keypad's keys share theirs with the main keyboard's).
  for (uint32_t code = 0; code <= 0xFF; ++code) {
    const ShortcutKey key = key_from_virtual_key(code);
    // Keypad codes cannot make the round trip: 0x66 gives "6", whose code is 0x36.
    if (key.kind == KeyKind::None || (code >= 0x60 && code <= 0x6F)) continue;
    EXPECT_EQ(virtual_key_of(key), std::optional<uint32_t>(code)) << std::hex << code;
  }
  EXPECT_EQ(virtual_key_of(ShortcutKey::character(U'*')), std::nullopt) << "typed with Shift: no key of its own";
  // The number is one past the last function key, so the range check must refuse it.
  EXPECT_EQ(virtual_key_of(ShortcutKey::function(25)), std::nullopt);
  EXPECT_EQ(virtual_key_of(ShortcutKey{}), std::nullopt);
}

}  // namespace
}  // namespace qel_core::input
