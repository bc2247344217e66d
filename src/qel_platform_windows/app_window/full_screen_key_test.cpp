/*
 * Checks which key-downs the F11 interceptor takes and what they do to the window's mode. Most
 * tests call full_screen_key directly with a hand-built key record; the last one sends real key
 * messages, so that the repeat bit and the Shift state are read on the way. The fixture supplies a
 * shown main window, and full screen is observed through the window data.
 */
#include "qel_platform_windows/app_window/full_screen_key.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "os/window/keyboard.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/full_screen.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;

class FullScreenKeyTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = shown_surface_with_window();
    main = surface->window_cell->get();
  }
  // The keyboard state is zeroed because a test may end with Shift still down, which would turn a
  // later test's F11 into Shift+F11.
  void TearDown() override {
    std::array<uint8_t, 256> none{};
    w::set_keyboard_state(none);
    // The windows go while their surface lives: the main window's end
    // closes the further windows through it.
    UiFixture::TearDown();
    surface.reset();
  }
  // Needs a window that still has its window data, since the lookup is dereferenced directly.
  bool full_screen(w::Hwnd hwnd) { return window_data_of(hwnd)->full_screen.has_value(); }

  surface::SurfaceRef surface;
  w::Hwnd main{};
};

// The defaults describe a fresh key-down without modifiers, so a case names just what differs from
// that.
keys::KeyRecord key(int32_t vk, uint32_t modifiers = 0, bool repeat = false, bool down = true) {
  return {.modifiers = modifiers, .virtual_key = vk, .down = down, .repeat = repeat};
}

TEST_F(FullScreenKeyTest, OnlyAPlainF11OnAWindowThatMayChangeModeIsTaken) {
  struct Case {
    const char* name;
    keys::KeyRecord key;
    bool fixed_size;  // the window has no sizing frame
    bool handled;
    bool full_after;
  };
  // Each row starts windowed with a sizing frame. The repeated F11 is the one row where handled
  // and full_after differ: the key is taken but the mode stays.
  const Case cases[] = {
      {"F11", key(kFullScreenKey), false, true, true},
      {"a repeated F11", key(kFullScreenKey, 0, true), false, true, false},
      {"Shift+F11", key(kFullScreenKey, keys::kShiftBit), false, false, false},
      {"Ctrl+F11", key(kFullScreenKey, keys::kCtrlBit), false, false, false},
      {"Alt+F11", key(kFullScreenKey, keys::kAltBit), false, false, false},
      {"Win+F11", key(kFullScreenKey, keys::kWinBit), false, false, false},
      {"F11 released", key(kFullScreenKey, 0, false, false), false, false, false},
      {"F10", key(121), false, false, false},
      {"F11 on a fixed-size window", key(kFullScreenKey), true, false, false},
  };
  // Kept so that the frame removed for the fixed-size row can be put back.
  const auto style = static_cast<uint32_t>(w::get_window_long(main, w::GWL_STYLE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)w::set_window_long(main, w::GWL_STYLE, c.fixed_size ? style & ~w::WS_THICKFRAME : style);
    EXPECT_EQ(full_screen_key(*surface, qel_core::records::kRootNode, c.key), c.handled);
    EXPECT_EQ(full_screen(main), c.full_after);
    // Without this the first row would leave the window full screen, and the repeated F11 row
    // would read true where it expects false.
    if (full_screen(main)) window_state::toggle_full_screen(main);
    (void)w::set_window_long(main, w::GWL_STYLE, style);
  }
}

TEST_F(FullScreenKeyTest, AFixedSizeWindowAlreadyFullScreenCanAlwaysLeaveIt) {
  const auto style = static_cast<uint32_t>(w::get_window_long(main, w::GWL_STYLE));
  (void)w::set_window_long(main, w::GWL_STYLE, style & ~w::WS_THICKFRAME);
  // Toggled directly, because F11 would be refused on a windowed window without a sizing frame.
  window_state::toggle_full_screen(main);
  ASSERT_TRUE(full_screen(main));
  EXPECT_TRUE(full_screen_key(*surface, qel_core::records::kRootNode, key(kFullScreenKey)));
  EXPECT_FALSE(full_screen(main));
}

TEST_F(FullScreenKeyTest, AHiddenOrMinimisedWindowOrAnUnknownOneIsNotTaken) {
  (void)w::show_window(main, w::SW_MINIMIZE);
  EXPECT_FALSE(full_screen_key(*surface, qel_core::records::kRootNode, key(kFullScreenKey)));
  (void)w::show_window(main, w::SW_HIDE);
  EXPECT_FALSE(full_screen_key(*surface, qel_core::records::kRootNode, key(kFullScreenKey)));
  // No window was opened with id 9, so the record lookup finds nothing.
  EXPECT_FALSE(full_screen_key(*surface, 9, key(kFullScreenKey)));
  EXPECT_FALSE(full_screen(main));
}

TEST_F(FullScreenKeyTest, AFurtherWindowsF11TogglesThatWindow) {
  const auto [view, hwnd] = testing::open_app_window(*surface, 5, 300, 200);
  ASSERT_TRUE(hwnd);
  w::send_message(hwnd, window::MSG_WINDOW_STATE, 0, 0);
  // A hidden window refuses F11, so the test means nothing unless this one is visible first.
  ASSERT_TRUE(w::is_window_visible(hwnd));
  EXPECT_TRUE(full_screen_key(*surface, 5, key(kFullScreenKey)));
  EXPECT_TRUE(full_screen(hwnd));
  EXPECT_FALSE(full_screen(main));
}

// Through the window procedure: holding F11 (one key-down, then the
// auto-repeated ones with bit 30 set) toggles once; Shift+F11 goes on.
TEST_F(FullScreenKeyTest, HoldingF11TogglesOnceAndShiftF11PassesThrough) {
  // Bit 30 of a WM_KEYDOWN lparam says that the key was already down; the low word is the repeat
  // count, 1 here.
  constexpr w::LParam kRepeat = w::LParam{1} << 30;
  w::send_message(main, w::WM_KEYDOWN, kFullScreenKey, 1);
  EXPECT_TRUE(full_screen(main));
  for (int i = 0; i < 3; ++i) w::send_message(main, w::WM_KEYDOWN, kFullScreenKey, kRepeat | 1);
  EXPECT_TRUE(full_screen(main)) << "the repeats are swallowed";
  // A key-up carries bits 30 and 31 both set, hence 3 shifted by 30. The key-down after it has bit
  // 30 clear and counts as a new press, which leaves full screen.
  w::send_message(main, w::WM_KEYUP, kFullScreenKey, (w::LParam{3} << 30) | 1);
  w::send_message(main, w::WM_KEYDOWN, kFullScreenKey, 1);
  EXPECT_FALSE(full_screen(main));

  std::array<uint8_t, 256> state{};
  // The high bit of a key's byte marks it as held down.
  state[w::VK_SHIFT] = 0x80;
  w::set_keyboard_state(state);
  w::send_message(main, w::WM_KEYDOWN, kFullScreenKey, 1);
  EXPECT_FALSE(full_screen(main));
}

}  // namespace
}  // namespace qel_platform_windows::app_window
