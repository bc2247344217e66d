/*
 * Tests the start set-up through create_main_window instead of calling the hooks directly, so the
 * wiring is covered as well. Tests fill in config_ or the simulated session first, since creation
 * is what reads them, and then look at the thread's state, the window or the log. Identity, window
 * count, session conditions and start hook outlive a window, so the fixture resets them around
 * each test.
 */
#include "qel_platform_windows/app/start_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/env/env.h"
#include "os/notify/notify.h"
#include "os/notify/testing.h"
#include "os/session/testing.h"
#include "os/process/process.h"
#include "os/testing/env_guard.h"
#include "os/testing/icon_file.h"
#include "os/window/icon.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/utf.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_core/records/service_request.h"
#include "qel_platform_windows/notifications/toasts.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/testing/log_lines.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {
namespace {

namespace w = os::window;

// Owns the app and configuration that the windows are created from, and the list of windows to
// destroy. Set-up and tear-down both clear the shared state, so a test does not depend on what ran
// before it.
class StartHooksTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    reset_start_hooks_for_testing();
    os::notify::testing::reset_for_testing();
    os::session::testing::reset_for_testing();
    surface::thread_conditions() = {};
    // Both variables are removed so that the environment the tests are run in cannot change the
    // result.
    env_.set(std::string(kFpsVariable), std::nullopt);
    env_.set(std::string(kCloseAfterFramesVariable), std::nullopt);
    app_.code = qel_engine::CompiledCode{qel_engine::testing::compile_bundle("1;")};
  }
  void TearDown() override {
    for (const AppWindow& window : windows_) {
      // A test may have destroyed its window already, so the handle is checked first.
      if (w::is_window(window.hwnd)) (void)w::destroy_window(window.hwnd);
    }
    windows_.clear();
    reset_start_hooks_for_testing();
    os::notify::testing::reset_for_testing();
    os::session::testing::reset_for_testing();
    surface::thread_conditions() = {};
    qel_engine::start::reset_for_testing();
    UiFixture::TearDown();
  }

  // Creates a main window from the present app_ and config_, so a test must set their fields
  // before calling. A failure is reported and gives an empty AppWindow that is not listed for
  // destruction.
  AppWindow create(bool hint = false, bool frame_stats = false) {
    auto created = create_main_window({.app = &app_, .config = &config_, .frame_stats = frame_stats}, hint);
    EXPECT_TRUE(created.has_value());
    if (!created) return {};
    windows_.push_back(*created);
    return *created;
  }

  os::testing::EnvGuard env_;
  qel_engine::LoadedApp app_;
  qel_engine::app::AppConfig config_;
  std::vector<AppWindow> windows_;
};

TEST_F(StartHooksTest, AnIdentifierOfAtMost129UnitsIsTheNotificationIdentity) {
  struct Case {
    std::string id;
    bool kept;
  };
  // "é" is one UTF-16 unit in two bytes; "😀" two units in four bytes.
  const Case cases[] = {{std::string(129, 'a'), true},
                        {std::string(130, 'a'), false},
                        {std::string(127, 'a') + "\xF0\x9F\x98\x80", true},
                        {std::string(128, 'a') + "\xF0\x9F\x98\x80", false},
                        {std::string(64, 'a') + std::string(65, 'b').replace(0, 1, "\xC3\xA9"), true}};
  for (const Case& c : cases) {
    // The trace shows the length in bytes, which is not what the limit counts: the cases read 129,
    // 130, 131, 132 and 130 bytes, but are 129, 130, 129, 130 and 129 UTF-16 units.
    SCOPED_TRACE(c.id.size());
    // With an identity from the previous case still set, set-up would return early and this case
    // would test nothing.
    reset_start_hooks_for_testing();
    os::notify::testing::reset_for_testing();
    testing::LogLines warnings(qel_util::log::Level::Warn, kNotificationsLogTarget);
    config_.id = c.id;
    config_.name = "Name";
    config_.icon = "/apps/icon.ico";
    config_.notifications = true;
    create();
    // The process carries the identifier in both cases.
    EXPECT_EQ(os::notify::process_app_id(), os::utf16_lossy(c.id));
    if (c.kept) {
      ASSERT_TRUE(notification_identity().has_value());
      EXPECT_EQ(notification_identity()->app_id, c.id);
      EXPECT_EQ(notification_identity()->display_name, "Name");
      EXPECT_EQ(notification_identity()->icon, "/apps/icon.ico");
      EXPECT_TRUE(warnings.lines().empty());
    } else {
      // A longer identifier leaves no identity at all; it is not cut down to fit.
      EXPECT_FALSE(notification_identity().has_value());
      EXPECT_EQ(warnings.lines(),
                std::vector<std::string>{"notifications: the app id is over 129 characters: none will show"});
    }
  }
}

TEST_F(StartHooksTest, WithoutTheNotificationFlagNoIdentityIsSet) {
  config_.notifications = false;
  create();
  EXPECT_FALSE(notification_identity().has_value());
  // The flag is tested before the process is named, so not even the identifier is set.
  EXPECT_TRUE(os::notify::process_app_id().empty());
}

TEST_F(StartHooksTest, APressOfTheAppsToastReachesTheEngineOnceTheAppAsksForPresses) {
  config_.id = "dev.qel.toasts";
  config_.notifications = true;
  notifications::reset_for_testing();
  AppWindow window = create();
  ASSERT_TRUE(notification_identity().has_value());
  // Taken before the press, so that an event sent too early would be seen by the first wait below.
  auto engine = link_engine(*window.surface);
  // The notifier uses the same identifier as config_.id, under which the window's creation named
  // the process.
  auto notifier = os::notify::create_notifier(u"dev.qel.toasts");
  ASSERT_TRUE(notifier.has_value());
  // The launch text is the payload's UTF-8 bytes in hexadecimal: "n7".
  ASSERT_TRUE((*notifier)->show(u"<toast launch=\"6E37\"><visual><binding template=\"ToastGeneric\"><text>t</text>"
                                u"</binding></visual></toast>",
                                u"tag", u"group"));
  // Simulates the user's press on the toast shown with this tag.
  ASSERT_TRUE(os::notify::testing::activate_for_testing(u"tag"));
  std::vector<std::string> pressed;
  // Drains the events waiting for the engine and keeps the text of notification presses, skipping
  // other kinds and payloads. It answers true once a press has been collected, which ends
  // pump_until.
  const auto take_presses = [&] {
    while (auto event = engine.try_recv()) {
      const auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload);
      if (element == nullptr || element->event.kind != qel_core::records::EventKind::Notification) continue;
      const auto* fields = std::get_if<qel_core::records::FieldList>(&element->event.payload);
      if (fields == nullptr) continue;
      if (const std::string* text = fields->find<std::string>("pressed")) pressed.push_back(*text);
    }
    return !pressed.empty();
  };
  // The press waits on the UI thread until the application asks for presses.
  EXPECT_FALSE(run_loop::pump_until(take_presses, std::chrono::milliseconds(200)));
  // Listen is the app's request for presses; the press made earlier must now be delivered, not
  // lost.
  notifications::handle_request(*window.surface, {qel_core::records::NotificationRequest::Listen{}});
  ASSERT_TRUE(run_loop::pump_until(take_presses, std::chrono::seconds(5)));
  // One entry also shows that the held press arrives once and not twice.
  EXPECT_EQ(pressed, std::vector<std::string>{"n7"});
}

// A start hook is a plain function pointer and can carry no state, so the call is recorded in a
// global.
bool g_hook_called = false;
void recording_hook(qel_engine::app::HandlerRegistry& maps) {
  g_hook_called = true;
  maps.first->handlers["from the hook"] = std::make_shared<int>(1);
}

TEST_F(StartHooksTest, TheStartHookFillsTheConfigurationsHandlerMaps) {
  g_hook_called = false;
  // Stored before the window is created, because creation runs the hook. The stored hook is
  // process-wide and is removed in TearDown.
  qel_engine::start::store_start_hook(&recording_hook);
  create();
  EXPECT_TRUE(g_hook_called);
  // run_start_hook passes a copy of the registry, yet the entry shows up here because the copy
  // points to the same maps.
  EXPECT_TRUE(config_.handler_maps.first->handlers.contains("from the hook"));
}

TEST_F(StartHooksTest, TheWindowsBuildDecidesAFramelessStartWithoutARedirectionSurface) {
  struct Case {
    const char* build;
    bool frameless;
  };
  // The three builds bracket the change: 22000 still starts with a redirection surface, 22621 does
  // not.
  for (const Case& c : {Case{"19045", false}, Case{"22000", false}, Case{"22621", true}}) {
    SCOPED_TRACE(c.build);
    env_.set(std::string(os::env::kWindowsBuildVariable), c.build);
    // The variable set above replaces the build that os_version reports, so the hint follows the
    // case and not the machine.
    AppWindow window = create(frameless_hint(os::env::os_version()));
    const auto ex_style = static_cast<uint32_t>(w::get_window_long(window.hwnd, w::GWL_EXSTYLE));
    EXPECT_EQ((ex_style & w::WS_EX_NOREDIRECTIONBITMAP) != 0, c.frameless);
    const app_window::WindowDataRef data = app_window::window_data_of(window.hwnd);
    ASSERT_NE(data, nullptr);
    // Without a redirection surface the window needs composition hosts of its own to draw into, so
    // the two must agree.
    EXPECT_EQ(data->render->hosts.composition != nullptr, c.frameless) << "drawn through its own composition";
    // The attributes of a Normal window give it its frame back.
    const auto style = static_cast<uint32_t>(w::get_window_long(window.hwnd, w::GWL_STYLE));
    // WS_CAPTION is made of more than one bit, so the masked value is compared with the whole
    // constant and not with zero.
    EXPECT_EQ(style & w::WS_CAPTION, w::WS_CAPTION);
  }
}

TEST_F(StartHooksTest, TheMainWindowShowsTheAppsIconAtBothSizes) {
  // 16 red, 32 green (RGBA bytes in memory order).
  const std::pair<uint32_t, uint32_t> entries[] = {{16, 0xFF0000FF}, {32, 0xFF00FF00}};
  // The process id keeps test processes that run at the same time from sharing one file.
  const std::string path = ::testing::TempDir() + "/qel_app_icon_" + std::to_string(os::process::current_process_id()) +
                           ".ico";
  os::testing::write_icon_file(path, entries);
  struct Case {
    std::optional<std::filesystem::path> file;
    bool from_file;
  };
  // A path that does not exist and no path at all must end the same way, with the executable's
  // icon.
  for (const Case& c : {Case{path, true}, Case{std::filesystem::path("/no/such/icon.ico"), false},
                        Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.file ? c.file->string() : "none");
    config_.icon = c.file;
    AppWindow window = create();
    // WM_GETICON answers the handle as the message's result, so the number is wrapped back into an
    // Hicon.
    const auto big = w::Hicon{static_cast<uint64_t>(w::send_message(window.hwnd, w::WM_GETICON, w::ICON_BIG, 0))};
    const auto small =
        w::Hicon{static_cast<uint64_t>(w::send_message(window.hwnd, w::WM_GETICON, w::ICON_SMALL, 0))};
    if (c.from_file) {
      const auto big_image = w::icon::icon_image(big);
      const auto small_image = w::icon::icon_image(small);
      ASSERT_TRUE(big_image && small_image);
      // The expected widths come from the system metrics, so the check follows the sizes Windows
      // asks for and the colours tell which entry was picked.
      EXPECT_EQ(big_image->width, static_cast<uint32_t>(w::get_system_metrics(w::SM_CXICON)));
      EXPECT_EQ(small_image->width, static_cast<uint32_t>(w::get_system_metrics(w::SM_CXSMICON)));
      // Premultiplied BGRA: the big one green, the small one red.
      EXPECT_EQ(big_image->pixels[1], 0xFF);
      // Byte 2 of a BGRA pixel is red, as byte 1 is green; reading the wrong entry would give 0 in
      // that place.
      EXPECT_EQ(small_image->pixels[2], 0xFF);
    } else {
      EXPECT_EQ(big, w::icon::executable_icon(1)) << "the executable's icon stands in";
      EXPECT_EQ(small, w::icon::executable_icon(1));
    }
  }
  std::filesystem::remove(path);
}

TEST_F(StartHooksTest, ALockedSessionAtStartHoldsTheTickerUntilUnlock) {
  // Locked before the window exists, so the lock can be known only from the query made at
  // creation.
  os::session::testing::lock();
  AppWindow window = create(false, /*frame_stats=*/true);
  EXPECT_TRUE(surface::thread_conditions().session_locked);
  (void)w::show_window(window.hwnd, w::SW_SHOWNORMAL);
  // Asking for the ticker while locked must leave it stopped, even though the window is shown.
  surface::ensure_ticker(*window.surface);
  EXPECT_FALSE(surface::can_tick(*window.surface));
  EXPECT_FALSE(window.surface->ticker.alive());

  // No window is created after this, so the cleared flag must come from the running window hearing
  // the unlock.
  os::session::testing::unlock();
  EXPECT_FALSE(surface::thread_conditions().session_locked);
  // The test asks for the ticker again itself; it does not claim that unlocking alone starts it.
  surface::ensure_ticker(*window.surface);
  EXPECT_TRUE(surface::can_tick(*window.surface));
  EXPECT_TRUE(window.surface->ticker.alive());
}

// Creates a window, destroys it, locks the session and creates another. The count of main windows
// goes up and never down, so the second window is not a first one even though none is left.
TEST_F(StartHooksTest, OnlyTheThreadsFirstMainWindowReadsTheSession) {
  create();
  EXPECT_FALSE(surface::thread_conditions().session_locked);
  // A lock the thread did not hear of (no window registered) is not read
  // again by a later main window.
  for (const AppWindow& window : windows_) (void)w::destroy_window(window.hwnd);
  // Locked while no window is there to hear it, so the flag could change only through a second
  // query.
  os::session::testing::lock();
  create();
  EXPECT_FALSE(surface::thread_conditions().session_locked);
}

}  // namespace
}  // namespace qel_platform_windows::app
