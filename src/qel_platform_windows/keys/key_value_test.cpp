/*
 * Checks how a physical key gets its code name, and how a key record becomes a key value with its
 * name, code and modifier flags. The first test calls code_name directly and needs no window. The
 * others build a record from a hand-made lParam and pass it to make_key_value; the table test
 * first activates a layout and writes the 256-byte key state for each case, because the same key
 * means different things under different layouts and held keys.
 */
#include "qel_platform_windows/keys/key_value.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::keys {
namespace {

namespace w = os::window;

// The extended flag is half of the lookup: scan code 0x4B is Numpad4 without it and ArrowLeft with
// it. A pair with no entry gives an empty name, so 0x1E is KeyA when plain and nameless when
// extended.
TEST(KeyCodeNameTest, ScanCodesNameThePhysicalKey) {
  struct Case {
    uint16_t scan;
    bool extended;
    std::string_view code;
  };
  const Case cases[] = {
      {0x1E, false, "KeyA"},        {0x1D, false, "ControlLeft"},  {0x1D, true, "ControlRight"},
      {0x1C, false, "Enter"},       {0x1C, true, "NumpadEnter"},   {0x4B, false, "Numpad4"},
      {0x4B, true, "ArrowLeft"},    {0x39, false, "Space"},        {0x64, false, "F13"},
      {0x76, false, "F24"},         {0x01, false, "Escape"},       {0x6D, true, "MediaSelect"},
      {0x0B, false, "Digit0"},      {0x53, true, "Delete"},
      // No name: scan code 0, the gaps of the table, an extended code the
      // table lacks.
      {0x00, false, ""},            {0x54, false, ""},             {0x7A, false, ""},
      {0x1E, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_name(c.scan, c.extended), c.code) << std::hex << c.scan << " extended " << c.extended;
  }
}

// The key values of records made on a UI thread whose layout and key state
// the cases set.
class KeyValueTest : public testing::UiFixture {
 protected:
  // Layout and key state go back before the base class tears down, so that a German layout or a
  // held Ctrl does not carry over into the next test.
  void TearDown() override {
    (void)w::activate_keyboard_layout(os::Hkl{w::kLayoutUs});
    std::array<uint8_t, 256> none{};
    w::set_keyboard_state(none);
    UiFixture::TearDown();
  }
  // Packs lParam the way a key message carries it: repeat count 1 in the low bits, the scan code
  // from bit 16, the extended flag in bit 24. The right Ctrl key, scan code 0x1D and extended,
  // gives 0x011D0001. The modifiers travel separately, so a case has to keep them in step with its
  // held keys.
  static KeyRecord record(uint32_t vk, uint8_t scan, bool extended, uint32_t modifiers) {
    return make_key_record(w::WM_KEYDOWN, vk, (int64_t{scan} << 16) | (extended ? 1 << 24 : 0) | 1, 0, modifiers);
  }
};

TEST_F(KeyValueTest, KeysAreNamedByMeaningAndPosition) {
  struct Case {
    const char* name;
    uint64_t layout;
    std::vector<uint32_t> down;
    std::vector<uint32_t> toggled;
    uint32_t vk;
    uint8_t scan;
    bool extended;
    uint32_t modifiers;
    std::string key;
    std::string_view code;
    bool alt_graph;
  };
  const Case cases[] = {
      {"keypad 4 with Num Lock off", w::kLayoutUs, {}, {}, w::VK_NUMPAD0 + 4, 0x4B, false, 0, "ArrowLeft", "Numpad4",
       false},
      {"keypad 4 with Num Lock on", w::kLayoutUs, {}, {w::VK_NUMLOCK}, w::VK_NUMPAD0 + 4, 0x4B, false, 0, "4",
       "Numpad4", false},
      {"the right Ctrl key", w::kLayoutUs, {w::VK_CONTROL, w::VK_RCONTROL}, {}, w::VK_CONTROL, 0x1D, true, kCtrlBit,
       "Control", "ControlRight", false},
      {"the left Ctrl key", w::kLayoutUs, {w::VK_CONTROL, w::VK_LCONTROL}, {}, w::VK_CONTROL, 0x1D, false, kCtrlBit,
       "Control", "ControlLeft", false},
      {"Space", w::kLayoutUs, {}, {}, w::VK_SPACE, 0x39, false, 0, " ", "Space", false},
      {"F13", w::kLayoutUs, {}, {}, 0x7C, 0x64, false, 0, "F13", "F13", false},
      {"Shift+A", w::kLayoutUs, {w::VK_SHIFT}, {}, 'A', 0x1E, false, kShiftBit, "A", "KeyA", false},
      {"Ctrl+A names the letter", w::kLayoutUs, {w::VK_CONTROL}, {}, 'A', 0x1E, false, kCtrlBit, "a", "KeyA", false},
      {"AltGr+Q on a German layout", w::kLayoutGerman, {w::VK_CONTROL, w::VK_MENU, w::VK_LCONTROL, w::VK_RMENU}, {},
       'Q', 0x10, false, kCtrlBit | kAltBit, "@", "KeyQ", true},
      // Left Ctrl and left Alt type the same character, but that is no
      // AltGr: the right Alt key is not down.
      {"Ctrl+Alt+Q with the left keys", w::kLayoutGerman, {w::VK_CONTROL, w::VK_MENU, w::VK_LCONTROL, w::VK_LMENU},
       {}, 'Q', 0x10, false, kCtrlBit | kAltBit, "@", "KeyQ", false},
      {"a French dead key", w::kLayoutFrench, {}, {}, w::VK_OEM_6, 0x1A, false, 0, "Unidentified", "BracketLeft",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(w::activate_keyboard_layout(os::Hkl{c.layout}));
    std::array<uint8_t, 256> state{};
    // The high bit marks a key as held, the low bit as toggled. This loop assigns and the next one
    // ORs, so a key named in both lists ends as 0x81; the other order would lose the toggle.
    for (uint32_t vk : c.down) state[vk] = 0x80;
    for (uint32_t vk : c.toggled) state[vk] |= 0x01;
    w::set_keyboard_state(state);
    const KeyValue value = make_key_value(record(c.vk, c.scan, c.extended, c.modifiers), true, false);
    EXPECT_EQ(value.key, c.key);
    EXPECT_EQ(value.code, c.code);
    EXPECT_EQ(value.alt_graph, c.alt_graph);
    EXPECT_EQ(value.ctrl, (c.modifiers & kCtrlBit) != 0);
    EXPECT_EQ(value.alt, (c.modifiers & kAltBit) != 0);
    EXPECT_EQ(value.shift, (c.modifiers & kShiftBit) != 0);
  }
}

TEST_F(KeyValueTest, RepeatIsToldOnlyWhenAskedAndCapturedIsTheCallers) {
  // Bit 30 says that the key was already down, which makes the record a repeat; the whole lParam
  // is 0x401E0001.
  KeyRecord held = make_key_record(w::WM_KEYDOWN, 'A', (0x1E << 16) | (1 << 30) | 1, 0, 0);
  ASSERT_TRUE(held.repeat);
  EXPECT_TRUE(make_key_value(held, true, false).repeat);
  EXPECT_FALSE(make_key_value(held, false, false).repeat);
  EXPECT_TRUE(make_key_value(held, false, true).captured);
  const qel_core::records::FieldList fields = key_value_fields(make_key_value(held, true, true));
  // The pointer checks are assertions because the next line dereferences what was found.
  ASSERT_NE(fields.find<std::string>("code"), nullptr);
  EXPECT_EQ(*fields.find<std::string>("code"), "KeyA");
  ASSERT_NE(fields.find<bool>("captured"), nullptr);
  EXPECT_TRUE(*fields.find<bool>("captured"));
}

}  // namespace
}  // namespace qel_platform_windows::keys
