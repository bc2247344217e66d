/*
 * Sends simulated session, power and appearance messages to a real test window and checks the
 * thread's conditions, the surface's lifecycle and the events its engine would get. The fixture
 * holds the receiving end of the engine channel, and counting events empties it, so tests drain it
 * just before the step they measure. The palette decoder is also tested alone, without a window.
 */
#include "qel_platform_windows/system/changes.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "os/registry/registry.h"
#include "os/session/testing.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::system {
namespace {

namespace w = os::window;
using qel_core::ambient::Lifecycle;
using qel_core::messages::EngineEventTag;

class SystemChangesTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::registry::use_store({});
    // The conditions belong to the thread and outlive a surface, so they are reset here and again
    // in TearDown; a lock left over from one test would otherwise hide the next test's surface.
    surface::thread_conditions() = {};
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    auto [sender, receiver] = qel_util::channel<qel_core::messages::EngineEvent>();
    receiver_.emplace(std::move(receiver));
    // From here on, whatever the surface sends to its engine lands in receiver_.
    surface->engine_handle.replace(surface::EngineHandle{
        std::move(sender), std::make_shared<std::atomic<bool>>(false),
        std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
    // The lifecycle tests need a window that starts out visible, since they watch it go to
    // Background and return.
    w::show_window(hwnd, w::SW_SHOWNORMAL);
  }
  void TearDown() override {
    surface.reset();
    UiFixture::TearDown();
    os::session::testing::reset_for_testing();
    surface::thread_conditions() = {};
  }

  // How many events of `tag` the engine received since the last call.
  int received(EngineEventTag tag) {
    // The loop takes every waiting event and counts only the matching ones. Events of other tags
    // are lost, so two calls in a row cannot count two tags.
    int count = 0;
    while (auto e = receiver_->try_recv()) count += e->tag() == tag;
    return count;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  // Optional because the receiver exists only once SetUp has made the channel.
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> receiver_;
};

TEST_F(SystemChangesTest, LockAndUnlockHideTheSurfaceAndShowItAgain) {
  const Lifecycle shown = surface->environment.lifecycle;
  // If the surface started in Background, the checks after the lock would pass without proving
  // anything.
  ASSERT_NE(shown, Lifecycle::Background);
  (void)received(EngineEventTag::EnvironmentProvider);
  os::session::testing::lock();
  EXPECT_EQ(surface->environment.lifecycle, Lifecycle::Background);
  EXPECT_EQ(received(EngineEventTag::EnvironmentProvider), 1);
  os::session::testing::unlock();
  EXPECT_EQ(surface->environment.lifecycle, shown);
  // The session is unlocked again by now, so the move to Background comes from the disconnect
  // alone.
  os::session::testing::disconnect();
  EXPECT_TRUE(surface::thread_conditions().session_disconnected);
  EXPECT_EQ(surface->environment.lifecycle, Lifecycle::Background);
  os::session::testing::connect();
  EXPECT_EQ(surface->environment.lifecycle, shown);
}

TEST_F(SystemChangesTest, ADimmedDisplayCountsAsOn) {
  const Lifecycle shown = surface->environment.lifecycle;
  os::session::testing::display(os::session::DisplayState::off);
  EXPECT_TRUE(surface::thread_conditions().display_off);
  EXPECT_EQ(surface->environment.lifecycle, Lifecycle::Background);
  // Dimmed follows off directly, with no on state between them, which shows that dimming by itself
  // clears the flag.
  os::session::testing::display(os::session::DisplayState::dimmed);
  EXPECT_FALSE(surface::thread_conditions().display_off);
  EXPECT_EQ(surface->environment.lifecycle, shown);
}

TEST_F(SystemChangesTest, AResumeCountsInTheEnvironment) {
  const uint32_t before = surface->environment.wake_count;
  os::session::testing::suspend();
  (void)received(EngineEventTag::EnvironmentProvider);
  // Events caused by the suspend were drained above, so the single event counted below belongs to
  // the resume.
  os::session::testing::resume();
  EXPECT_EQ(surface->environment.wake_count, before + 1);
  EXPECT_EQ(received(EngineEventTag::EnvironmentProvider), 1);
}

TEST(AccentPalette, TheAccentIsBytes16To18AndTheLightAccentBytes4To6) {
  std::array<uint8_t, 32> palette{};
  // Each byte holds its own index, so a colour shows where it was read: bytes 16, 17 and 18 give
  // 0x10, 0x11 and 0x12.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
  const auto colours = accent_from_palette(palette);
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->accent, 0x101112FFu);
  EXPECT_EQ(colours->accent_light, 0x040506FFu);
  // One byte under the minimum length.
  EXPECT_FALSE(accent_from_palette(std::span<const uint8_t>(palette).first(23)));
}

TEST_F(SystemChangesTest, AnAppearanceChangeReadsTheAccentPalette) {
  // The shortest palette that is accepted, as the fixed array passes exactly 24 bytes to the
  // registry.
  std::array<uint8_t, 24> palette{};
  palette[16] = 0x00;
  palette[17] = 0x78;
  palette[18] = 0xD4;
  ASSERT_EQ(os::registry::set_key_value(os::registry::Root::current_user, kAccentKey, kAccentPalette,
                                        os::registry::Type::binary, palette),
            0u);
  w::send_message(hwnd, w::WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  ASSERT_TRUE(surface::thread_conditions().accent);
  EXPECT_EQ(surface::thread_conditions().accent->accent, 0x0078D4FFu);
  // A palette that is gone leaves no colours.
  ASSERT_EQ(os::registry::delete_key_value(os::registry::Root::current_user, kAccentKey, kAccentPalette), 0u);
  // A different message from the first half, so both are shown to reread the palette.
  w::send_message(hwnd, w::WM_THEMECHANGED, 0, 0);
  EXPECT_FALSE(surface::thread_conditions().accent);
}

TEST_F(SystemChangesTest, AWorkAreaChangeSendsTheScreensOnlyWhenTheyChanged) {
  testing::use_monitors({{.name = "1", .rect = {0, 0, 1920, 1080}, .primary = true}});
  // Brings the cached screens in line with the one monitor; the drained report is not part of the
  // test.
  w::send_message(hwnd, w::WM_SETTINGCHANGE, 0, 0);
  (void)received(EngineEventTag::ScreensReport);
  w::send_message(hwnd, w::WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(received(EngineEventTag::ScreensReport), 0);
  // The taskbar moved to the top.
  testing::use_monitors({{.name = "1", .rect = {0, 0, 1920, 1080}, .primary = true, .taskbar_top = 40, .taskbar_bottom = 0}});
  // The monitor's rectangle is the same as before, so the report can only come from the work area,
  // which now starts 40 lower.
  w::send_message(hwnd, w::WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(received(EngineEventTag::ScreensReport), 1);
}

}  // namespace
}  // namespace qel_platform_windows::system
