#include "qel_platform_windows/global_shortcut/global_shortcut.h"

#include <gtest/gtest.h>

#include "os/hotkey/hotkey.h"
#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::global_shortcut {
namespace {

using qel_core::input::KeyKind;
using qel_core::input::ShortcutKey;

TEST(KeyForVirtualKey, TheShortcutKeysOfTheTable) {
  const std::vector<std::pair<uint16_t, ShortcutKey>> cases = {
      {0x30, ShortcutKey::character(U'0')},   {0x41, ShortcutKey::character(U'a')},
      {0x5A, ShortcutKey::character(U'z')},   {0x70, ShortcutKey::function(1)},
      {0x87, ShortcutKey::function(24)},      {0x0D, ShortcutKey::named(KeyKind::Enter)},
      {0x20, ShortcutKey::character(U' ')},   {0x25, ShortcutKey::named(KeyKind::ArrowLeft)},
      {0x22, ShortcutKey::named(KeyKind::PageDown)}, {0xBD, ShortcutKey::character(U'-')},
      {0xC0, ShortcutKey::character(U'`')},   {0xDE, ShortcutKey::character(U'\'')},
      // The keypad names no key: its minus and its digits.
      {0x6D, ShortcutKey{}},                  {0x60, ShortcutKey{}},
      {0x10, ShortcutKey{}},                  {0xFF, ShortcutKey{}},
  };
  for (const auto& [vk, key] : cases) EXPECT_EQ(key_for_virtual_key(vk), key) << std::hex << vk;
}

class GlobalShortcutTest : public testing::UiFixture {
 protected:
  void TearDown() override {
    (void)registrations().take();
    next_hot_key_id_cell() = 1;
    os::hotkey::testing::reset_for_testing();
    UiFixture::TearDown();
  }
};

TEST_F(GlobalShortcutTest, IdsWrapToOnePastTheLiveOnes) {
  auto surface = surface_with_window();
  const os::window::Hwnd hwnd = surface->window_cell->get();
  registrations().replace({{surface, hwnd, 7, 1}, {surface, hwnd, 8, 2}});
  next_hot_key_id_cell() = kLastHotKeyId;
  EXPECT_EQ(take_hot_key_id(), kLastHotKeyId);
  EXPECT_EQ(take_hot_key_id(), 3u);
  EXPECT_EQ(next_hot_key_id_cell(), 4u);
}

TEST_F(GlobalShortcutTest, NoIdLeftIsAWarning) {
  qel_testing::CapturingLogger log;
  std::vector<ShortcutRegistration> all;
  for (uint32_t id = 1; id <= kLastHotKeyId; ++id) all.push_back({{}, {}, id, id});
  registrations().replace(std::move(all));
  EXPECT_FALSE(take_hot_key_id());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_platform_windows::global_shortcut: " +
                                                 std::string(kNoHotKeyIdLeft)}));
}

TEST_F(GlobalShortcutTest, UnregisteringTakesOnlyThatSurfacesShortcut) {
  auto first = surface_with_window();
  auto second = surface_with_window();
  const os::window::Hwnd a = first->window_cell->get();
  const os::window::Hwnd b = second->window_cell->get();
  ASSERT_TRUE(os::hotkey::register_hot_key(a, 1, 2, 'A').has_value());
  ASSERT_TRUE(os::hotkey::register_hot_key(b, 2, 2, 'B').has_value());
  registrations().replace({{first, a, 5, 1}, {second, b, 5, 2}});
  unregister(*first, 9);  // never registered: nothing changes
  EXPECT_EQ(registrations().borrow()->size(), 2u);
  unregister(*first, 5);
  ASSERT_EQ(registrations().borrow()->size(), 1u);
  EXPECT_EQ(registrations().borrow()->front().hot_key_id, 2u);
  EXPECT_FALSE(os::hotkey::unregister_hot_key(a, 1).has_value());
  EXPECT_TRUE(os::hotkey::unregister_hot_key(b, 2).has_value());
}

TEST_F(GlobalShortcutTest, APressReportsTheShortcutsIdToItsSurface) {
  auto surface = surface_with_window();
  const os::window::Hwnd hwnd = surface->window_cell->get();
  testing::EngineEnd engine(*surface);
  ASSERT_TRUE(os::hotkey::register_hot_key(hwnd, 3, os::hotkey::MOD_CONTROL, 'K').has_value());
  registrations().replace({{surface, hwnd, 42, 3}});
  os::hotkey::testing::press(os::hotkey::MOD_CONTROL, 'K');
  // Not registered here: ignored.
  os::window::post_message(hwnd, os::hotkey::WM_HOTKEY, 9, 0);
  os::window::testing::pump_until_idle();
  const auto events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, qel_core::records::EventKind::Menu);
  EXPECT_EQ(events[0].target, qel_core::records::kRootNode);
  const auto* id = std::get<qel_core::records::FieldList>(events[0].payload).find<double>(kIdField);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(*id, 42);
}

}  // namespace
}  // namespace qel_platform_windows::global_shortcut
