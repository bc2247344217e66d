#include "os/window/keyboard.h"

#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window {
namespace {

constexpr Hkl kUs{kLayoutUs}, kGerman{kLayoutGerman}, kFrench{kLayoutFrench};

std::array<uint8_t, 256> state_with(std::initializer_list<uint32_t> held, bool caps = false) {
  std::array<uint8_t, 256> s{};
  for (uint32_t vk : held) s[vk] = 0x80;
  if (caps) s[VK_CAPITAL] = 0x01;
  return s;
}

class Keyboard : public test_support::WindowFixture {};

TEST_F(Keyboard, EachLayoutsKeysGiveTheirCharactersInEachShiftState) {
  struct Case {
    Hkl layout;
    uint32_t vk;
    std::vector<uint32_t> held;
    bool caps;
    std::u16string chars;
  };
  const Case cases[] = {
      {kUs, 'A', {}, false, u"a"},
      {kUs, 'A', {VK_SHIFT}, false, u"A"},
      {kUs, 'A', {VK_SHIFT}, true, u"a"},  // Caps Lock and Shift cancel out
      {kUs, '2', {VK_SHIFT}, false, u"@"},
      {kUs, '2', {}, true, u"2"},  // Caps Lock leaves digits alone
      {kUs, 'C', {VK_CONTROL}, false, u"\x03"},
      {kUs, VK_OEM_4, {VK_CONTROL}, false, u"\x1B"},
      {kUs, 'Q', {VK_CONTROL, VK_MENU}, false, u""},  // no AltGr level
      {kUs, 'F', {VK_MENU}, false, u"f"},            // Alt alone types the key's character
      {kUs, VK_RETURN, {}, false, u"\r"},
      {kUs, VK_SHIFT, {}, false, u""},
      {kUs, 0xFF, {}, false, u""},
      {kGerman, 'Q', {VK_CONTROL, VK_MENU}, false, u"@"},  // AltGr+Q
      {kGerman, 'E', {VK_CONTROL, VK_MENU}, false, u"€"},
      {kGerman, '7', {VK_CONTROL, VK_MENU}, false, u"{"},
      {kGerman, VK_OEM_4, {}, false, u"ß"},
      {kGerman, VK_OEM_3, {}, true, u"Ö"},
      {kGerman, 'Z', {}, false, u"z"},
      {kGerman, VK_OEM_PLUS, {VK_SHIFT}, false, u"*"},
      {kGerman, VK_DECIMAL, {}, false, u","},
      {kFrench, '1', {}, false, u"&"},
      {kFrench, '1', {}, true, u"1"},  // Caps Lock gives the digits
      {kFrench, '2', {}, false, u"é"},
      {kFrench, '0', {VK_CONTROL, VK_MENU}, false, u"@"},
      {kFrench, 'A', {}, false, u"a"},
      {kFrench, VK_OEM_8, {VK_SHIFT}, false, u"§"},
      {kFrench, 'E', {VK_CONTROL, VK_MENU}, false, u"€"},
  };
  for (const Case& c : cases) {
    auto state = state_with({}, c.caps);
    for (uint32_t vk : c.held) state[vk] = 0x80;
    char16_t out[4] = {};
    const int n = to_unicode(c.vk, 0, state, out, 0, c.layout);
    ASSERT_GE(n, 0) << std::hex << c.layout.value << " " << c.vk;
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.chars) << std::hex << c.layout.value << " " << c.vk;
  }
}

TEST_F(Keyboard, DeadKeysComposeWithTheNextKeyOrGiveBoth) {
  struct Press {
    uint32_t vk;
    std::vector<uint32_t> held;
    int count;
    std::u16string chars;
  };
  struct Case {
    const char* name;
    Hkl layout;
    std::vector<Press> presses;
  };
  const Case cases[] = {
      {"^ then e", kFrench, {{VK_OEM_6, {}, -1, u"^"}, {'E', {}, 1, u"ê"}}},
      {"¨ then u", kFrench, {{VK_OEM_6, {VK_SHIFT}, -1, u"¨"}, {'U', {}, 1, u"ü"}}},
      {"^ then Shift then E", kFrench,
       {{VK_OEM_6, {}, -1, u"^"}, {VK_SHIFT, {VK_SHIFT}, 0, u""}, {'E', {VK_SHIFT}, 1, u"Ê"}}},
      {"^ then space", kFrench, {{VK_OEM_6, {}, -1, u"^"}, {VK_SPACE, {}, 1, u"^"}}},
      {"^ then x", kFrench, {{VK_OEM_6, {}, -1, u"^"}, {'X', {}, 2, u"^x"}}},
      {"^ then ^", kFrench, {{VK_OEM_6, {}, -1, u"^"}, {VK_OEM_6, {}, 2, u"^^"}}},
      {"AltGr+2 ~ then n", kFrench, {{'2', {VK_CONTROL, VK_MENU}, -1, u"~"}, {'N', {}, 1, u"ñ"}}},
      {"AltGr+9 is a plain ^", kFrench, {{'9', {VK_CONTROL, VK_MENU}, 1, u"^"}, {'E', {}, 1, u"e"}}},
      {"German ´ then e", kGerman, {{VK_OEM_6, {}, -1, u"´"}, {'E', {}, 1, u"é"}}},
      {"German ^ then o", kGerman, {{VK_OEM_5, {}, -1, u"^"}, {'O', {}, 1, u"ô"}}},
  };
  for (const Case& c : cases) {
    char16_t clear[2];
    (void)to_unicode(VK_SPACE, 0, state_with({}), clear, 0, c.layout);  // no dead key left over
    for (const Press& p : c.presses) {
      auto state = state_with({});
      for (uint32_t vk : p.held) state[vk] = 0x80;
      char16_t out[4] = {};
      const int n = to_unicode(p.vk, 0, state, out, 0, c.layout);
      EXPECT_EQ(n, p.count) << c.name << ": " << std::hex << p.vk;
      EXPECT_EQ(std::u16string(out, static_cast<size_t>(n < 0 ? 1 : n)), p.chars) << c.name;
    }
  }
}

TEST_F(Keyboard, AShortBufferTakesWhatFitsAndTheKeepFlagLeavesTheDeadKey) {
  const auto none = state_with({});
  char16_t one[1];
  ASSERT_EQ(to_unicode(VK_OEM_6, 0, none, one, 0, kFrench), -1);
  EXPECT_EQ(to_unicode('X', 0, none, one, 0, kFrench), 1);  // "^x" does not fit
  EXPECT_EQ(one[0], u'^');
  char16_t out[4];
  EXPECT_EQ(to_unicode('X', 0, none, out, 0, kFrench), 1);  // the dead key was used up
  EXPECT_EQ(out[0], u'x');
  // With kToUnicodeKeepState the dead key is reported but not kept...
  EXPECT_EQ(to_unicode(VK_OEM_6, 0, none, out, kToUnicodeKeepState, kFrench), -1);
  EXPECT_EQ(to_unicode('E', 0, none, out, 0, kFrench), 1);
  EXPECT_EQ(out[0], u'e');
  // ...and a pending one is left pending.
  ASSERT_EQ(to_unicode(VK_OEM_6, 0, none, out, 0, kFrench), -1);
  EXPECT_EQ(to_unicode('E', 0, none, out, kToUnicodeKeepState, kFrench), 1);
  EXPECT_EQ(out[0], u'ê');
  EXPECT_EQ(to_unicode('E', 0, none, out, 0, kFrench), 1);
  EXPECT_EQ(out[0], u'ê');
  // A key-up gives nothing; an unknown layout neither.
  EXPECT_EQ(to_unicode('A', 0x8000 | 0x1E, none, out, 0, kUs), 0);
  EXPECT_EQ(to_unicode('A', 0, none, out, 0, Hkl{0x0411'0411}), 0);
}

TEST_F(Keyboard, VkKeyScanFindsTheKeyAndShiftStateThatTypeACharacter) {
  struct Case {
    Hkl layout;
    char16_t c;
    uint16_t answer;
  };
  const Case cases[] = {
      {kUs, u'@', 0x0132},     {kUs, u'a', 0x0041},    {kUs, u'A', 0x0141},    {kUs, u'+', 0x01BB},
      {kUs, u'\x03', 0x0243},  {kUs, u'\r', 0x000D},   {kUs, u'€', 0xFFFF},    {kUs, u'é', 0xFFFF},
      {kGerman, u'@', 0x0651}, {kGerman, u'z', 0x005A}, {kGerman, u'^', 0x00DC}, {kFrench, u'1', 0x0131},
      {kFrench, u'&', 0x0031}, {kFrench, u'@', 0x0630}, {kFrench, u'^', 0x0639},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint16_t>(vk_key_scan(c.c, c.layout)), c.answer)
        << std::hex << c.layout.value << " " << static_cast<uint32_t>(c.c);
  }
}

TEST_F(Keyboard, MapVirtualKeyTranslatesThroughTheLayout) {
  struct Case {
    Hkl layout;
    uint32_t code, type, answer;
  };
  const Case cases[] = {
      {kUs, VK_LCONTROL, MAPVK_VK_TO_VSC, 0x1D},
      {kUs, VK_CONTROL, MAPVK_VK_TO_VSC, 0x1D},
      {kUs, VK_RSHIFT, MAPVK_VK_TO_VSC, 0x36},
      {kUs, 'Q', MAPVK_VK_TO_VSC, 0x10},
      {kFrench, 'A', MAPVK_VK_TO_VSC, 0x10},
      {kGerman, 'Z', MAPVK_VK_TO_VSC, 0x15},
      {kUs, 0x10, MAPVK_VSC_TO_VK, 'Q'},
      {kFrench, 0x10, MAPVK_VSC_TO_VK, 'A'},
      {kUs, 0x2A, MAPVK_VSC_TO_VK, VK_SHIFT},
      {kUs, 0x7F, MAPVK_VSC_TO_VK, 0},
      {kUs, 'A', MAPVK_VK_TO_CHAR, 'A'},
      {kUs, VK_OEM_2, MAPVK_VK_TO_CHAR, '/'},
      {kFrench, VK_OEM_6, MAPVK_VK_TO_CHAR, 0x8000'005E},  // a dead key
      {kUs, VK_F1, MAPVK_VK_TO_CHAR, 0},
      {kUs, 'A', 7, 0},
      {Hkl{0x0411'0411}, 'A', MAPVK_VK_TO_VSC, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_virtual_key(c.code, c.type, c.layout), c.answer)
        << std::hex << c.layout.value << " " << c.code << " " << c.type;
  }
}

TEST_F(Keyboard, LayoutsAreSelectedPerThread) {
  EXPECT_EQ(get_keyboard_layout(0), kUs);
  EXPECT_EQ(activate_keyboard_layout(kGerman), kUs);
  EXPECT_EQ(get_keyboard_layout(0), kGerman);
  EXPECT_EQ(activate_keyboard_layout(Hkl{0x0411'0411}), Hkl{});  // unknown: nothing changes
  EXPECT_EQ(get_keyboard_layout(current_thread_id()), kGerman);
  // A null layout in the calls is the thread's.
  EXPECT_EQ(static_cast<uint16_t>(vk_key_scan(u'@', Hkl{})), 0x0651);
  Hkl other;
  uint32_t other_id = 0;
  std::thread t([&] {
    // The thread's first call makes its queue under the desktop's lock.
    EXPECT_TRUE(post_message(Hwnd{}, WM_APP, 0, 0).has_value());
    other = get_keyboard_layout(0);
    other_id = current_thread_id();
  });
  t.join();
  EXPECT_EQ(other, kUs);
  EXPECT_EQ(get_keyboard_layout(other_id), Hkl{});  // that thread is gone
}

TEST_F(Keyboard, TheKeyboardStateRoundTripsAndFeedsTheCharacters) {
  std::array<uint8_t, 256> state{};
  state[VK_SHIFT] = 0x80;
  state[VK_CAPITAL] = 0x01;
  set_keyboard_state(state);
  std::array<uint8_t, 256> read{};
  get_keyboard_state(read);
  EXPECT_EQ(read, state);
  EXPECT_LT(get_key_state(VK_SHIFT), 0);
  EXPECT_EQ(get_key_state(VK_CAPITAL), 1);
}

}  // namespace
}  // namespace os::window
