/*
 * These tests run against real keyboard layouts: each activates one for the thread, writes a key
 * state, and then asks for a character. A table covers single keys with and without modifiers, a
 * second test plays a dead-key sequence through the system translation, and the last checks the
 * name that key_name builds for a whole record. Layout and key state belong to the thread, so
 * every step depends on what was set before it.
 */
#include "qel_platform_windows/keyboard/key_character.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::keyboard {
namespace {

namespace w = os::window;

constexpr std::uint32_t kF5 = 0x74;

class KeyCharacterTest : public testing::UiFixture {
 protected:
  // Replaces the whole key state, so a key not listed in `held` counts as up. The high bit, 0x80,
  // is what marks a key as down.
  static void use(std::uint64_t layout, std::initializer_list<std::uint32_t> held) {
    ASSERT_TRUE(w::activate_keyboard_layout(os::Hkl{layout}));
    std::array<std::uint8_t, 256> state{};
    for (const std::uint32_t vk : held) state[vk] = 0x80;
    w::set_keyboard_state(state);
  }
  // The mapping follows the active layout, so the layout has to be activated before this is
  // called.
  static std::uint16_t scan_of(std::uint32_t vk) {
    return static_cast<std::uint16_t>(w::map_virtual_key(vk, w::MAPVK_VK_TO_VSC));
  }
};

TEST_F(KeyCharacterTest, EachLayoutGivesTheCharacterAKeyNames) {
  struct Case {
    const char* what;
    std::uint64_t layout;
    std::uint32_t vk;
    std::vector<std::uint32_t> held;
    std::optional<char32_t> expected;
  };
  // Ctrl+A first translates to U+0001, which is rejected, and gives its letter once Ctrl is
  // cleared. Enter gives U+000D with or without modifiers and as its plain character, so all three
  // steps turn it down.
  const Case cases[] = {
      {"plain letter", w::kLayoutUs, 'A', {}, U'a'},
      {"Shift keeps its state", w::kLayoutUs, 'A', {w::VK_SHIFT}, U'A'},
      {"Ctrl+A names its letter, not its control character", w::kLayoutUs, 'A', {w::VK_CONTROL}, U'a'},
      {"Ctrl+Shift+A", w::kLayoutUs, 'A', {w::VK_CONTROL, w::VK_SHIFT}, U'A'},
      {"Shift+2", w::kLayoutUs, '2', {w::VK_SHIFT}, U'@'},
      {"Enter types a control character and has no plain one", w::kLayoutUs, w::VK_RETURN, {}, std::nullopt},
      {"F5 types nothing", w::kLayoutUs, kF5, {}, std::nullopt},
      {"a modifier types nothing", w::kLayoutUs, w::VK_SHIFT, {}, std::nullopt},
      {"German AltGr+Q", w::kLayoutGerman, 'Q', {w::VK_CONTROL, w::VK_MENU, w::VK_RMENU, w::VK_LCONTROL}, U'@'},
      {"German Ctrl+Q", w::kLayoutGerman, 'Q', {w::VK_CONTROL, w::VK_LCONTROL}, U'q'},
      {"German umlaut key", w::kLayoutGerman, w::VK_OEM_3, {}, U'ö'},
      {"German dead acute", w::kLayoutGerman, w::VK_OEM_6, {}, std::nullopt},
      {"French dead circumflex", w::kLayoutFrench, w::VK_OEM_6, {}, std::nullopt},
      {"French digit row", w::kLayoutFrench, '2', {}, U'é'},
      {"French Shift on the digit row", w::kLayoutFrench, '2', {w::VK_SHIFT}, U'2'},
  };
  for (const Case& c : cases) {
    // The held keys of a case are a vector, which does not convert to an initializer list, so this
    // call only sets the layout and the state is written below.
    use(c.layout, {});
    std::array<std::uint8_t, 256> state{};
    for (const std::uint32_t vk : c.held) state[vk] = 0x80;
    w::set_keyboard_state(state);
    EXPECT_EQ(key_character(static_cast<std::uint16_t>(c.vk), scan_of(c.vk)), c.expected) << c.what;
  }
}

// Asking for a key's character in the middle of a dead-key sequence names
// the composed character and leaves the sequence alone: the key typed next
// still composes with the accent.
TEST_F(KeyCharacterTest, AskingDoesNotDisturbADeadKeyInProgress) {
  use(w::kLayoutFrench, {});
  const std::array<std::uint8_t, 256> none{};
  std::array<char16_t, 4> out{};
  // Flags of 0 let this call change the keyboard's internal state, as a real key press does; -1
  // reports that the accent is now pending.
  ASSERT_EQ(w::to_unicode(w::VK_OEM_6, scan_of(w::VK_OEM_6), none, out, 0), -1);
  EXPECT_EQ(key_character('E', scan_of('E')), U'ê');
  // Had the question above used up the accent, this would give a plain e.
  ASSERT_EQ(w::to_unicode('E', scan_of('E'), none, out, 0), 1);
  EXPECT_EQ(out[0], u'ê');
}

// The key name of a character key is that character, in UTF-8.
TEST_F(KeyCharacterTest, KeyNamesOfCharacterKeysAreTheirCharacters) {
  // Ctrl and Alt together act as AltGr here, which puts @ on the German Q key.
  use(w::kLayoutGerman, {w::VK_CONTROL, w::VK_MENU});
  keys::KeyRecord record{.virtual_key = 'Q', .scan_code = static_cast<std::uint8_t>(scan_of('Q')), .down = true};
  EXPECT_EQ(keys::key_name(record), "@");
  use(w::kLayoutFrench, {});
  record.virtual_key = w::VK_OEM_6;
  record.scan_code = static_cast<std::uint8_t>(scan_of(w::VK_OEM_6));
  EXPECT_EQ(keys::key_name(record), "Unidentified");
}

}  // namespace
}  // namespace qel_platform_windows::keyboard
