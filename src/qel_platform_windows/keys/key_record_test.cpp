#include "qel_platform_windows/keys/key_record.h"

#include <gtest/gtest.h>

#include "os/window/window_values.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::keys {
namespace {

namespace w = os::window;

constexpr int64_t kScanA = 0x1E << 16;
constexpr int64_t kExtended = 1 << 24;
constexpr int64_t kWasDown = 1 << 30;
constexpr int64_t kReleased = int64_t{1} << 31;

struct RecordCase {
  const char* name;
  uint32_t message;
  int64_t lparam;
  bool down, repeat, extended, system, from_system_message;
};

TEST(KeyRecordTest, EachKeyMessageMakesItsRecord) {
  const RecordCase cases[] = {
      {"a first key-down", w::WM_KEYDOWN, kScanA | 1, true, false, false, false, true},
      {"a held key-down repeats", w::WM_KEYDOWN, kScanA | kWasDown | 1, true, true, false, false, true},
      // Bit 30 of every key-up is set: an up is never a repeat.
      {"a key-up", w::WM_KEYUP, kScanA | kWasDown | kReleased | 1, false, false, false, false, true},
      {"a system key-down", w::WM_SYSKEYDOWN, kScanA | (1 << 29) | 1, true, false, false, true, true},
      {"a system key-up is system", w::WM_SYSKEYUP, kScanA | kWasDown | kReleased | 1, false, false, false, true,
       true},
      {"an extended key", w::WM_KEYDOWN, kScanA | kExtended | 1, true, false, true, false, true},
      {"a captured key-down", window::MSG_KEY_DOWN, kScanA | kWasDown | 1, true, true, false, false, false},
      {"a captured system key-down", window::MSG_SYSKEY_DOWN, kScanA | 1, true, false, false, true, false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyRecord r = make_key_record(c.message, 'A', c.lparam, 1234, kShiftBit | kCtrlBit);
    EXPECT_EQ(r.present, 1u);
    EXPECT_EQ(r.time, 1234u);
    EXPECT_EQ(r.modifiers, kShiftBit | kCtrlBit);
    EXPECT_EQ(r.virtual_key, 'A');
    EXPECT_EQ(r.scan_code, 0x1E);
    EXPECT_EQ(r.down, c.down);
    EXPECT_EQ(r.repeat, c.repeat);
    EXPECT_EQ(r.extended, c.extended);
    EXPECT_EQ(r.system, c.system);
    EXPECT_EQ(r.from_system_message, c.from_system_message);
  }
}

TEST(KeyRecordTest, OnlyKeyMessagesAreKeyMessages) {
  for (const uint32_t m : {w::WM_KEYDOWN, w::WM_KEYUP, w::WM_SYSKEYDOWN, w::WM_SYSKEYUP, window::MSG_KEY_DOWN,
                           window::MSG_SYSKEY_DOWN}) {
    EXPECT_TRUE(is_key_message(m)) << m;
  }
  for (const uint32_t m : {w::WM_CHAR, w::WM_SYSCHAR, w::WM_IME_COMPOSITION, window::MSG_OUTSIDE_PRESS}) {
    EXPECT_FALSE(is_key_message(m)) << m;
  }
}

TEST(KeyRecordTest, KeysAreNamedByWhatTheyDoOrTheCharacterTheyType) {
  struct NameCase {
    uint32_t vk;
    const char* name;
  };
  // The thread's layout is the US one; no key is held.
  const NameCase cases[] = {{w::VK_RETURN, "Enter"}, {w::VK_LEFT, "ArrowLeft"}, {w::VK_SPACE, " "},
                            {w::VK_F1, "F1"},        {0x7C, "F13"},           {w::VK_RCONTROL, "Control"},
                            {'A', "a"},              {'7', "7"},              {0xFF, "Unidentified"}};
  for (const NameCase& c : cases) {
    KeyRecord r = make_key_record(w::WM_KEYDOWN, c.vk, 0, 0, 0);
    EXPECT_EQ(key_name(r), c.name) << c.vk;
  }
}

}  // namespace
}  // namespace qel_platform_windows::keys
