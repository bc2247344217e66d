/*
 * Drives the creation and placement of the main window and a whole run of the app, then checks the
 * helpers that turn environment values into settings and scripted input. AppTest prepares a tiny
 * compiled program that create() and run() both use, and AppRunTest adds the process-wide run
 * state, the registry and closures that execute once the loop of run() turns. Tests that repeat a
 * run or a window clean up between cases, because windows, injected faults and run state are
 * shared. The parser tests need no window: each table sets accepted text beside malformed text,
 * and one bad step empties the whole result.
 */
#include "qel_platform_windows/app/app.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/env/env.h"
#include "os/instance/instance.h"
#include "os/instance/testing.h"
#include "os/gfx/composition.h"
#include "os/process/process.h"
#include "os/registry/registry.h"
#include "os/window/props.h"
#include "os/testing/env_guard.h"
#include "os/utf.h"
#include "os/window/dwm.h"
#include "os/window/metrics.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/linking/hand_over.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/app/main_placement.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/engine_start.h"
#include "qel_platform_windows/testing/recording_core.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app {
namespace {

namespace w = os::window;
using qel_core::messages::EngineEventTag;
using qel_core::records::EventKind;
using namespace std::chrono_literals;

// Keeps the latest window in window_ so that TearDown can still destroy it when a failed ASSERT
// leaves a test early.
class AppTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Both variables are removed, not just emptied, so that values inherited from the shell that
    // runs the tests cannot change a case.
    env_.set(std::string(kFpsVariable), std::nullopt);
    env_.set(std::string(kCloseAfterFramesVariable), std::nullopt);
    // The smallest useful program: these tests look at the window and the run around the engine,
    // not at what the script does.
    app_.code = qel_engine::CompiledCode{qel_engine::testing::compile_bundle("1;")};
  }
  void TearDown() override {
    // Many tests destroy their window themselves and may leave a stale handle here, hence the
    // is_window check. Clearing window_ afterwards lets go of the surface before the base fixture
    // is torn down.
    if (window_.hwnd && w::is_window(window_.hwnd)) (void)w::destroy_window(window_.hwnd);
    window_ = {};
    UiFixture::TearDown();
  }

  // A failed creation is recorded without ending the test, and window_ is returned as it stands.
  // Loops therefore set window_ back to empty after each case: otherwise a failure in a later case
  // would hand back the destroyed window of the case before.
  AppWindow create() {
    auto created = create_main_window({.app = &app_, .config = &config_});
    EXPECT_TRUE(created.has_value());
    if (created) window_ = *created;
    return window_;
  }

  os::testing::EnvGuard env_;
  // create() hands out the addresses of app_ and config_. Members are destroyed in reverse order,
  // so window_, declared after both, goes before them.
  qel_engine::LoadedApp app_;
  qel_engine::app::AppConfig config_;
  AppWindow window_;
};

TEST_F(AppTest, FrameStatisticsFollowTheFpsVariable) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Off means unset, empty, "0" or exactly "false". The comparison is of the literal text, so
  // "FALSE", "00" and even "no" switch the statistics on, and so do two bytes that are not valid
  // UTF-8.
  const Case cases[] = {{std::nullopt, false}, {"", false},    {"0", false},   {"false", false},
                        {"1", true},           {"true", true}, {"no", true},   {"FALSE", true},
                        {"00", true},          {"\xff\xfe", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    env_.set(std::string(kFpsVariable), c.value);
    AppWindow window = create();
    ASSERT_NE(window.surface, nullptr);
    // There is no separate flag to test: the surface has a statistics object or a null pointer,
    // and that is the switch.
    EXPECT_EQ(*window.surface->frame_stats.borrow() != nullptr, c.on);
    (void)w::destroy_window(window.hwnd);
    window_ = {};
  }
}

// Checks an order: the event is sent straight after start_engine, so a statistics record that came
// any later would leave the event with stats_on false.
TEST_F(AppTest, WithFpsOnTheEngineGetsTheStatisticsRightAfterTheSpawn) {
  for (const char* value : {"1", "0"}) {
    SCOPED_TRACE(value);
    const bool on = std::string(value) == "1";
    env_.set(std::string(kFpsVariable), value);
    AppWindow window = create();
    // Shared with the engine through the setup, so the test can still read what was received after
    // the setup has been moved away.
    auto core = std::make_shared<testing::RecordingCore>();
    qel_engine::engine::EngineSetup setup;
    setup.kind = qel_engine::engine::AppKind::CompiledBundle;
    setup.bundle = qel_engine::testing::compile_bundle("1;");
    setup.core = core;
    surface::start_engine(*window.surface, {.setup = std::move(setup)});
    surface::send_engine_event(*window.surface, 1, EventKind::Press, qel_core::records::NoPayload{});

    // Owned jointly with the callback, because the engine may still hold that callback when a
    // failed ASSERT leaves this test. It is atomic because the callback may run on another thread.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    {
      // The inner scope ends the borrow of the handle before messages are pumped below, so no
      // handler that runs meanwhile finds it still borrowed.
      auto handle = window.surface->engine_handle.borrow();
      ASSERT_TRUE(handle->has_value());
      (void)(*handle)->sender.send(
          qel_core::messages::Settle{[settled](const qel_core::messages::SettleReport&) { *settled = true; }});
    }
    // Settle goes out last, so its report is the sign that the records sent before it have been
    // handled and the list can be read.
    ASSERT_TRUE(run_loop::pump_until([&] { return settled->load(); }, 10s));

    // The start-up records come first; the statistics record switches the
    // engine's recorder on before the first event the UI sends.
    const std::vector<testing::Received> got = core->received();
    // Four entries in both cases: three from the start-up and the press. The statistics record is
    // not an entry of its own and shows only in the stats_on of what follows. With "1", entry 2
    // still has false and entry 3 has true. The ASSERT also guards the indexing below.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].tag, EngineEventTag::EnvironmentProvider);
    EXPECT_EQ(got[1].tag, EngineEventTag::SettingsByte);
    EXPECT_EQ(got[2].tag, EngineEventTag::ScreensReport);
    EXPECT_FALSE(got[2].stats_on);
    EXPECT_EQ(got[3].kind, EventKind::Press);
    EXPECT_EQ(got[3].stats_on, on);
    (void)w::destroy_window(window.hwnd);
    window_ = {};
    // The local copy still owns the surface after window_ is cleared, so the engine can be
    // released once its window is gone.
    surface::release_engine(*window.surface);
  }
}

TEST_F(AppTest, TheMainWindowIsFramedAtTheConfiguredSizeForItsDpi) {
  struct Case {
    std::optional<qel_engine::SizeF> manifest_size;
    int32_t width, height;
  };
  // A default size with a side under 1 is not usable: the configured size
  // applies.
  const Case cases[] = {{std::nullopt, 1200, 800}, {qel_engine::SizeF{640, 480}, 640, 480},
                        {qel_engine::SizeF{0.5f, 480}, 1200, 800}};
  // The first case leaves the size out and the third has a width of 0.5, so both end at the 1200 x
  // 800 of the untouched config_. Only the second takes its size from the manifest.
  for (const Case& c : cases) {
    app_.manifest.window = qel_engine::ManifestWindow{};
    app_.manifest.window->default_size = c.manifest_size;
    AppWindow window = create();
    const uint32_t style = static_cast<uint32_t>(w::get_window_long(window.hwnd, w::GWL_STYLE));
    // The style constant is a group of bits, so the masked value is compared with the whole
    // constant. A test for non-zero would pass with just one of them set.
    EXPECT_EQ(style & w::WS_OVERLAPPEDWINDOW, w::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(style & w::WS_POPUP, 0u);
    const uint32_t dpi = w::get_dpi_for_window(window.hwnd);
    const w::Rect client = w::get_client_rect(window.hwnd);
    // The client area is in physical pixels and the expected size in logical units of 1/96 inch.
    // At a DPI of 144, a width of 640 would give 640 * 144 / 96 = 960. The surface's own
    // window_size below stays logical, at 640.
    EXPECT_EQ(client.width(), static_cast<int32_t>(c.width * dpi / 96));
    EXPECT_EQ(client.height(), static_cast<int32_t>(c.height * dpi / 96));
    EXPECT_EQ(window.surface->environment.window_size.width, static_cast<float>(c.width));
    EXPECT_EQ(window.surface->window_cell->get(), window.hwnd);
    (void)w::destroy_window(window.hwnd);
    window_ = {};
  }
}

TEST_F(AppTest, AMainWindowLargerThanItsScreenIsFittedAndCentredInTheWorkArea) {
  // 1200 x 800 at 200 % is 2400 x 1600 pixels on a 1920 x 1080 screen.
  w::testing::set_monitor_dpi(192);
  // The DPI has to be in place before this call, since the window is fitted to its screen while it
  // is made. The work area is 1080 - 48 = 1032 pixels high, or 516 logical at 200 %. The wanted
  // 1200 x 800 is too large both ways, so the window fills the area from its origin.
  AppWindow window = create();
  const std::optional<window_state::WindowState> state = window_state::read(window.hwnd);
  ASSERT_TRUE(state);
  // The screen is 960 x 540 logical, its work area 516 high above a 48-pixel
  // taskbar.
  EXPECT_EQ(state->bounds, (window_state::LogicalRect{0, 0, 960, 516}));
  // The one logical unit missing from 960 is two physical pixels at this scale.
  EXPECT_EQ(window.surface->environment.window_size.width, 959.0f) << "the client inside the visible frame";
  // The main window's shade of title bar is set from the start; a framed
  // opaque window needs no other frame attribute.
  std::vector<uint32_t> set;
  // The record covers every window, so it is filtered by handle. Comparing the whole list also
  // proves that the attribute was set once and that no other was set.
  for (const auto& r : w::dwm::recorded_attributes_for_testing()) {
    if (r.hwnd == window.hwnd) set.push_back(r.attribute);
  }
  EXPECT_EQ(set, std::vector<uint32_t>{w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE});
  EXPECT_EQ(app_window::window_data_of(window.hwnd)->attributes, shell::ResolvedAttributes{});
}

TEST_F(AppTest, AWindowThatCannotBeMadeIsShownAndEndsTheRunWithOne) {
  std::vector<std::string> shown;
  // The fault strikes once, and its subject limits it to the app's window class, so another window
  // made during the start does not use it up.
  os::testing::fail_next(w::kFaultCreateWindow, 1, os::ERROR_NOT_ENOUGH_QUOTA,
                         {.subject = os::utf8_lossy(window::kAppWindowClass)});
  // run() does not throw or show anything itself here: it passes the text to the callback and
  // returns 1. The Win32 error appears in the message in its HRESULT form.
  EXPECT_EQ(run(app_, config_, [&](std::string_view message) { shown.emplace_back(message); }), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Cannot open a window: " + os::system_message(os::hresult_from_win32(os::ERROR_NOT_ENOUGH_QUOTA)));
}

// Composition is created after the window in this start, so a failure there must also take down
// the window that already exists. The count at the end checks that.
TEST_F(AppTest, AFramelessStartWithoutItsCompositionCannotOpenTheWindow) {
  struct Case {
    uint32_t fault;
    os::HResult shown;
  };
  // A system error keeps its code; any other is a general failure.
  for (const Case c : {Case{static_cast<uint32_t>(os::E_OUTOFMEMORY.value), os::E_OUTOFMEMORY},
                       Case{0x88980000u, os::hresult_from_win32(os::ERROR_GEN_FAILURE)}}) {
    // The start is frameless only on a new enough build, and 22621 is one for which frameless_hint
    // says yes. On an older build the composition fault would not be what decides the outcome.
    env_.set(std::string(os::env::kWindowsBuildVariable), "22621");
    os::testing::fail_next(os::gfx::comp::kFaultCreateDevice, 1, c.fault);
    std::vector<std::string> shown;
    EXPECT_EQ(run(app_, config_, [&](std::string_view message) { shown.emplace_back(message); }), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"Cannot open a window: " + os::system_message(c.shown)});
    size_t app_windows = 0;
    // The callback returns true to keep the enumeration going to the end. Windows that are not app
    // windows have no window data and are not counted.
    w::enum_windows([&](w::Hwnd hwnd) {
      if (app_window::window_data_of(hwnd)) ++app_windows;
      return true;
    });
    EXPECT_EQ(app_windows, 0u) << "the half-made window is gone";
    // Leaves the second case a fresh start, without the state of the failed run.
    reset();
  }
}

TEST_F(AppTest, TheQuitCodeDecidesTheExitCode) {
  struct Case {
    int quit;
    int exit;
  };
  // A code other than 0 is not passed on: 3 and -1 both become 1. Such an end is no failure to
  // open a window, so nothing may be shown either.
  for (const Case c : {Case{0, 0}, Case{3, 1}, Case{-1, 1}}) {
    // Waiting when the loop starts: the run shows its window, then quits.
    w::post_quit_message(c.quit);
    std::vector<std::string> shown;
    EXPECT_EQ(run(app_, config_, [&](std::string_view message) { shown.emplace_back(message); }), c.exit);
    EXPECT_TRUE(shown.empty());
    reset();
  }
}

TEST_F(AppTest, ASavedPlacementOpensTheMainWindowAtItsBoundsAndMode) {
  // The window is made first and placed afterwards: create() leaves the showing to
  // place_and_show_main_window, which is why visibility is checked after that call.
  const w::Hwnd hwnd = create().hwnd;
  place_and_show_main_window(hwnd, std::nullopt,
                             window_state::WindowPlacement{{100, 80, 500, 300}, window_state::WindowMode::Maximized});
  EXPECT_TRUE(w::is_window_visible(hwnd));
  EXPECT_TRUE(w::is_zoomed(hwnd));
  const std::optional<window_state::WindowState> state = window_state::read(hwnd);
  ASSERT_TRUE(state);
  // The placement keeps the bounds the window returns to when it is no longer maximised. They stay
  // at 100, 80, 500 x 300 although the window now covers more than that.
  EXPECT_EQ(state->placement.bounds, (window_state::LogicalRect{100, 80, 500, 300}));
  EXPECT_EQ(state->mode, window_state::WindowMode::Maximized);
}

TEST_F(AppTest, WithoutASavedPlacementTheWindowBlocksDefaultsApply) {
  struct Case {
    const char* what;
    std::optional<qel_engine::SizeF> size;
    std::optional<qel_engine::WindowPosition> position;
    std::optional<qel_engine::WindowMode> mode;
    // The client area; a maximised one covers its screen's work area.
    std::optional<std::pair<float, float>> client;
    std::optional<std::pair<float, float>> origin;
    bool maximized;
  };
  // An empty expectation means that the value is not checked, for instance where no position was
  // asked for. Without a size the window keeps what create() gave it, the configured 1200 x 800.
  const Case cases[] = {
      {"a point", qel_engine::SizeF{400, 300}, qel_engine::WindowPoint{50, 60}, std::nullopt, std::pair{400.0f, 300.0f},
       std::pair{50.0f, 60.0f}, false},
      {"no position", qel_engine::SizeF{420, 310}, std::nullopt, std::nullopt, std::pair{420.0f, 310.0f}, std::nullopt,
       false},
      {"the measured size", std::nullopt, std::nullopt, std::nullopt, std::pair{1200.0f, 800.0f}, std::nullopt, false},
      {"maximised", std::nullopt, std::nullopt, qel_engine::WindowMode::maximized, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const w::Hwnd hwnd = create().hwnd;
    qel_engine::ManifestWindow block;
    block.default_size = c.size;
    block.default_position = c.position;
    block.default_mode = c.mode;
    place_and_show_main_window(hwnd, block, std::nullopt);
    EXPECT_TRUE(w::is_window_visible(hwnd));
    EXPECT_EQ(w::is_zoomed(hwnd), c.maximized);
    const std::optional<window_state::WindowState> state = window_state::read(hwnd);
    ASSERT_TRUE(state);
    if (c.client) {
      // The default size is that of the content, so it is compared with content_bounds. The
      // default position is that of the whole window, so it is compared with the placement.
      EXPECT_EQ(state->content_bounds.width, c.client->first);
      EXPECT_EQ(state->content_bounds.height, c.client->second);
    }
    EXPECT_EQ(state->mode, c.maximized ? window_state::WindowMode::Maximized : window_state::WindowMode::Normal);
    if (c.origin) {
      EXPECT_EQ(state->placement.bounds.x, c.origin->first);
      EXPECT_EQ(state->placement.bounds.y, c.origin->second);
    }
    (void)w::destroy_window(hwnd);
    window_ = {};
  }
}

// The run's launch declarations and restart, seen from inside the run: a
// closure posted to the dispatcher before the run runs once its loop
// starts.
class AppRunTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The run state is process-wide and parts of it outlast a run, so what an earlier test
    // declared has to be cleared first.
    run_state() = {};
    os::registry::reset_for_testing();
    // The instance lock and the hand-over channel in a folder of the test.
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
    // run_with posts to the dispatcher window before run() is called, so the UI thread must
    // already be set up by then.
    window::init_ui_thread();
  }
  void TearDown() override {
    os::instance::testing::reset_for_testing();
    run_state() = {};
    // The path is process-wide too; left in place, it would still name a program in a temporary
    // folder that has been deleted.
    set_restart_path(std::nullopt);
    AppTest::TearDown();
  }
  // Runs `during` inside the run, then quits it with code 0.
  int run_with(std::function<void()> during) {
    // Posted before run() is entered, so it waits in the queue until the loop starts. The quit
    // follows `during` in the same closure, so the checks inside are complete before the loop can
    // end.
    EXPECT_TRUE(run_loop::post_to(window::dispatcher_window(), [during = std::move(during)] {
                  during();
                  w::post_quit_message(0);
                }).has_value());
    return run(app_, config_, [](std::string_view) {});
  }
  // The property of that name on the main window during the run.
  uintptr_t property_during_run(std::u16string_view name) {
    uintptr_t seen = 0;
    EXPECT_EQ(run_with([&] {
                // A missing property reads as 0, so the search goes on while `seen` is 0 and stops
                // at the first marked window. The references captured here stay valid because
                // run_with returns only after the run.
                w::enum_windows([&](w::Hwnd hwnd) {
                  if (app_window::window_data_of(hwnd)) seen = w::get_prop(hwnd, name);
                  return seen == 0;
                });
              }),
              0);
    return seen;
  }
  // Lives until after TearDown, so the folder still exists while the instance state is being
  // reset.
  qel_engine::testing::TempDir runtime_;
};

TEST_F(AppRunTest, WithoutSchemesFileTypesAndSingleInstanceNothingIsDeclaredOrMarked) {
  // The inner check runs while the loop turns and the next line after it has ended, so together
  // they show both edges of the flag.
  EXPECT_TRUE(run_with([] { EXPECT_TRUE(run_active()); }) == 0);
  EXPECT_FALSE(run_active()) << "cleared after the loop";
  const RunState& state = run_state();
  EXPECT_TRUE(state.declared_schemes.empty());
  EXPECT_TRUE(state.declared_file_types.empty());
  EXPECT_FALSE(state.window_property.has_value());
  EXPECT_TRUE(state.main_surface.expired());
  EXPECT_TRUE(os::registry::enum_subkeys(os::registry::Root::current_user, u"Software\\Classes").empty());
}

TEST_F(AppRunTest, DeclaredSchemesAndFileTypesAreKeptForTheLaunchRouting) {
  config_.schemes = {"qeltest"};
  config_.file_types.push_back(qel_engine::manifest::FileType{});
  config_.file_types.back().extensions = {"qdoc"};
  EXPECT_EQ(run_with([] {}), 0);
  // Read after the run has ended: unlike the active flag, the declarations stay in the run state.
  EXPECT_EQ(run_state().declared_schemes, std::vector<std::string>{"qeltest"});
  ASSERT_EQ(run_state().declared_file_types.size(), 1u);
  EXPECT_EQ(run_state().declared_file_types[0].extensions, std::vector<std::string>{"qdoc"});
}

TEST_F(AppRunTest, ASingleInstanceRunMarksItsMainWindowByTheSanitisedId) {
  // The prefix "qel.app." followed by the id with its space replaced: "dev.qel test" becomes
  // "dev.qel_test". The same replaced form is kept as instance_id.
  constexpr std::u16string_view kName = u"qel.app.dev.qel_test";
  config_.id = "dev.qel test";
  // The first run has the id but not the single_instance setting, which shows that an id alone
  // does not mark the window.
  EXPECT_EQ(property_during_run(kName), 0u) << "nothing declared: nothing marked";
  config_.single_instance = true;
  EXPECT_EQ(property_during_run(kName), 1u);
  EXPECT_EQ(run_state().instance_id, "dev.qel_test");
  EXPECT_TRUE(run_state().main_surface.expired()) << "the surface goes with the run";
}

TEST_F(AppRunTest, ALaterStartDuringTheRunHandsItsLaunchToTheMainWindow) {
  config_.id = "dev.qel.running";
  config_.single_instance = true;
  bool handed_over = false;
  EXPECT_EQ(run_with([&] {
              std::atomic<bool> done{false};
              const std::vector<std::string> arguments{"/opt/app/runner", "--flag"};
              // The later start needs a thread of its own, because it hands its launch to a window
              // that only the UI thread can serve. This closure occupies that thread, so it pumps
              // messages while the other one waits.
              std::thread later([&] {
                handed_over =
                    linking::take_single_instance_decision({.arguments = arguments, .single_instance = true, .cwd = "/"},
                                                           "dev.qel.running")
                        .handed_over;
                done = true;
              });
              EXPECT_TRUE(run_loop::pump_until([&] { return done.load(); }, std::chrono::seconds(10)));
              // The join comes before the captured locals go out of scope, and it also makes the
              // plain bool handed_over readable here without being atomic.
              later.join();
            }),
            0);
  EXPECT_TRUE(handed_over);
}

// The running instance: a window of another thread, published under the
// id, that takes every hand-over.
std::atomic<int> g_handed_over_frames{0};
// A window class takes a plain function, which cannot capture, so the count lives in a global.
// Returning 1 for WM_COPYDATA tells the sender that the data was taken, and the other messages get
// the default handling.
w::LResult taking_proc(w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_COPYDATA) {
    ++g_handed_over_frames;
    return 1;
  }
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(AppRunTest, AStartWhoseLaunchTheRunningInstanceTakesEndsWithZeroBeforeAnyWindow) {
  config_.id = "dev.qel.taken";
  config_.single_instance = true;
  g_handed_over_frames = 0;
  std::atomic<bool> ready{false}, stop{false};
  // A window belongs to the thread that made it: its messages arrive there and only that thread
  // can destroy it. So this thread registers, publishes, pumps and destroys.
  std::thread running([&] {
    (void)w::register_class(w::WindowClass{u"TakingWindow", 0, taking_proc});
    const auto hwnd = w::create_window(w::CreateParams{0, u"TakingWindow", u"running", 0, 0, 0, 10, 10, {}});
    const bool published = hwnd && os::instance::publish_window("dev.qel.taken", *hwnd).has_value();
    EXPECT_TRUE(published);
    // Set even when publishing failed, or the test would wait for it without end.
    ready = true;
    if (!published) return;
    // The hand-over is delivered only while this thread looks at its queue, so it keeps pumping
    // until the main thread has finished its run.
    while (!stop) {
      w::Msg msg;
      while (w::peek_message(msg, {}, 0, 0, w::PM_REMOVE)) (void)w::dispatch_message(msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)w::destroy_window(*hwnd);
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(run(app_, config_, [](std::string_view) {}), 0);
  size_t app_windows = 0;
  // Counted before the other thread is stopped. Its window has no app window data, so it does not
  // count.
  w::enum_windows([&](w::Hwnd hwnd) {
    if (app_window::window_data_of(hwnd)) ++app_windows;
    return true;
  });
  stop = true;
  running.join();
  EXPECT_EQ(g_handed_over_frames.load(), 1);
  EXPECT_EQ(app_windows, 0u);
  EXPECT_FALSE(run_active());
}

TEST_F(AppRunTest, ARestartAskedForDuringTheRunStartsTheAppAgainAfterItsEnd) {
  qel_engine::testing::TempDir dir;
  const std::filesystem::path program = dir.path() / "next";
  const std::filesystem::path seen = dir.path() / "seen";
  {
    // The stream closes at the end of this scope, so the script is complete and no longer open for
    // writing when it is started. The script writes to a .tmp name and then renames it, so the
    // loop below cannot find a half-written file.
    std::ofstream out(program);
    out << "#!/bin/sh\necho \"$QEL_RESTART_AFTER\" > '" << seen.string() << ".tmp'\nmv '" << seen.string()
        << ".tmp' '" << seen.string() << "'\n";
  }
  // The program is started directly, so it needs the execute permission that a newly written file
  // lacks.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  set_restart_path(program.string());
  EXPECT_EQ(run_with([] { EXPECT_TRUE(request_restart()); }), 0);
  EXPECT_FALSE(run_state().restart) << "cleared when read";
  // Waits at most 500 * 10 ms = 5 s, because the new program runs on its own after run() has
  // returned.
  for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(seen);
  std::string pid;
  std::getline(in, pid);
  // The new process is told the id of the one it follows, which here is the test process itself.
  EXPECT_EQ(pid, std::to_string(os::process::current_process_id()));

  // A run that ends without a restart starts nothing.
  std::filesystem::remove(seen);
  // The restart path is still set, so only the missing request can keep the program from starting.
  // The old result was removed first, and the pause gives a wrong start time to show itself.
  EXPECT_EQ(run_with([] {}), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(seen));
}

}  // namespace
}  // namespace qel_platform_windows::app

namespace qel_platform_windows::app {
namespace {

TEST(LocaleEnvironment, CarriesTheLocaleAndAtMostEightLanguages) {
  qel_core::ambient::AmbientEnvironment env;
  // A count left from before must be overwritten, not added to. Of the nine languages given below,
  // the first eight are kept and "fi" is dropped.
  env.locale_settings.language_count = 3;
  os::env::Locale locale{u"de-DE", {u"de", u"fr", u"it", u"es", u"pt", u"nl", u"sv", u"da", u"fi"}, false};
  set_locale_environment(env, locale);
  EXPECT_EQ(env.locale.view(), "de-DE");
  ASSERT_EQ(env.locale_settings.language_count, 8);
  EXPECT_EQ(env.locale_settings.languages[0].view(), "de");
  EXPECT_EQ(env.locale_settings.languages[7].view(), "da");
  set_locale_environment(env, {u"ja-JP", {u"ja-JP"}, false});
  EXPECT_EQ(env.locale_settings.language_count, 1) << "a shorter list replaces the old one";
}

TEST(LocaleEnvironment, TheUnitsFollowTheLocalesRegionAndKeywords) {
  struct Case {
    std::u16string_view tag;
    std::uint8_t temperature, measurement, hour_cycle, first_day;
  };
  // The rg keyword outweighs the region of the tag itself: "de-DE-u-rg-usnyc" gives the same four
  // values as "en-US". A tag without a region, such as "en", matches neither "en-US" nor "en-GB".
  const Case cases[] = {
      {u"en-US", 1, 1, 1, 7},
      {u"en-GB", 0, 2, 2, 1},
      {u"fr-CA", 0, 0, 2, 7},
      {u"en", 0, 0, 1, 1},
      {u"de-DE-u-rg-usnyc", 1, 1, 1, 7},
  };
  for (const Case& c : cases) {
    qel_core::ambient::AmbientEnvironment env;
    set_locale_environment(env, {std::u16string(c.tag), {std::u16string(c.tag)}, false});
    const auto& s = env.locale_settings;
    EXPECT_EQ((std::array<std::uint8_t, 4>{s.temperature_unit, s.measurement_system, s.hour_cycle,
                                           s.first_day_of_week}),
              (std::array<std::uint8_t, 4>{c.temperature, c.measurement, c.hour_cycle, c.first_day}))
        << os::utf8_lossy(c.tag);
  }
}

TEST(ScriptedClick, ReadsFramesAndAPointForEachClick) {
  using Clicks = std::vector<ScriptedClick>;
  struct Case {
    const char* text;
    Clicks clicks;
  };
  // A step is frames:x,y with an optional kind after another colon, and steps are joined by
  // semicolons. Frames start at 1, while coordinates may be negative. Only a drag takes a second
  // point, and must have it. A plain click has no word of its own, so "left" is refused, as are a
  // trailing semicolon and an empty step.
  for (const Case& c : {Case{"2:40,60", Clicks{{2, 40, 60}}}, Case{"1:-3,0", Clicks{{1, -3, 0}}},
                        Case{"1:10,20;3:30,40", Clicks{{1, 10, 20}, {3, 30, 40}}}, Case{"0:40,60", {}},
                        Case{"2:40", {}}, Case{"2:40,60,", {}}, Case{"2 40,60", {}}, Case{"", {}}, Case{"x:1,2", {}},
                        Case{"1:10,20;", {}}, Case{"1:10,20;0:1,1", {}}, Case{"1:10,20;;2:1,1", {}},
                        Case{"2:40,60:move;1:5,6:right",
                             Clicks{{2, 40, 60, ScriptedClick::Kind::Move}, {1, 5, 6, ScriptedClick::Kind::RightClick}}},
                        Case{"3:10,20:pen", Clicks{{3, 10, 20, ScriptedClick::Kind::PenHover}}},
                        Case{"1:10,20:drag:90,-5;2:1,1",
                             Clicks{{1, 10, 20, ScriptedClick::Kind::Drag, 90, -5}, {2, 1, 1}}},
                        Case{"1:10,20:drag:90", {}}, Case{"1:10,20:drag", {}},
                        Case{"2:40,60:left", {}}, Case{"2:40,60:moved", {}}, Case{"2:40,60:", {}}}) {
    EXPECT_EQ(parse_scripted_clicks(c.text), c.clicks) << c.text;
  }
}

TEST(MenuChoice, ReadsAPositiveItemNumber) {
  struct Case {
    const char* text;
    std::optional<uint32_t> item;
  };
  // The whole text must be the number, so "2x" gives nothing rather than 2. Items count from 1,
  // which is why 0 is refused.
  for (const Case& c : {Case{"4", 4u}, Case{"1", 1u}, Case{"0", std::nullopt}, Case{"-1", std::nullopt},
                        Case{"2x", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(parse_menu_choice(c.text), c.item) << c.text;
  }
}

TEST(IdiomSetting, TerminalGivesACellAndPhoneAPlatformWhoseIdiomIsPhone) {
  namespace amb = qel_core::ambient;
  struct Case {
    std::optional<std::string> value;
    amb::Idiom idiom;
    std::optional<std::pair<float, float>> cell;
    amb::PlatformOs os = amb::PlatformOs::Windows;
    bool fine_pointer = true;
    // The system version `platform` tells: the desktop's, none on the web.
    std::pair<uint16_t, uint16_t> version{10, 0};
  };
  // The words are matched exactly, so "Terminal" and "Phone" leave the snapshot as it was.
  // "terminal" adds a cell size and keeps the system, while "phone" also changes the system, the
  // pointer and the version.
  const Case cases[] = {{std::nullopt, amb::Idiom::Desktop, std::nullopt},
                        {"", amb::Idiom::Desktop, std::nullopt},
                        {"terminal", amb::Idiom::Terminal, kTerminalCell},
                        {"phone", amb::Idiom::Phone, std::nullopt, amb::PlatformOs::Web, false, {0, 0}},
                        {"Terminal", amb::Idiom::Desktop, std::nullopt},
                        {"Phone", amb::Idiom::Desktop, std::nullopt},
                        {"tablet", amb::Idiom::Desktop, std::nullopt}};
  for (const Case& c : cases) {
    os::testing::EnvGuard env;
    env.set(std::string(kIdiomVariable), c.value);
    // The window's own snapshot before the setting: Windows, a mouse.
    amb::AmbientEnvironment environment;
    // Filled in by hand so that a value the setting must leave alone can be told from one it has
    // to replace.
    environment.os = amb::PlatformOs::Windows;
    environment.fine_pointer = true;
    environment.platform_version_major = 10;
    environment.platform_version_minor = 0;
    apply_idiom_setting(environment);
    const std::string name = c.value.value_or("(unset)");
    EXPECT_EQ(std::pair(environment.platform_version_major, environment.platform_version_minor), c.version) << name;
    EXPECT_EQ(environment.idiom, c.idiom) << name;
    EXPECT_EQ(environment.cell_size, c.cell) << name;
    EXPECT_EQ(environment.os, c.os) << name;
    EXPECT_EQ(environment.fine_pointer, c.fine_pointer) << name;
    // What the controls read: the phone forms need both of these.
    EXPECT_EQ(amb::effective_idiom(environment.os, environment.idiom) == amb::Idiom::Phone, c.idiom == amb::Idiom::Phone)
        << name;
    // A terminal counts as a desktop here; of the idioms in the table only the phone does not.
    EXPECT_EQ(amb::is_desktop(environment.os, environment.idiom), c.idiom != amb::Idiom::Phone) << name;
  }
}

TEST(ScriptedWheel, ReadsFramesAPointAndADeltaForEachTurn) {
  using Turns = std::vector<ScriptedWheel>;
  struct Case {
    const char* text;
    Turns turns;
  };
  // A turn is a click's frames and point followed by a signed delta. A delta of 0 would turn
  // nothing and is refused like a missing one.
  for (const Case& c : {Case{"2:40,60:-120", Turns{{{2, 40, 60}, -120}}},
                        Case{"1:10,20:120;3:30,40:-30", Turns{{{1, 10, 20}, 120}, {{3, 30, 40}, -30}}},
                        Case{"2:40,60:0", {}}, Case{"2:40,60", {}}, Case{"2:40,60:", {}}, Case{"2:40,60:1x", {}},
                        Case{"0:40,60:120", {}}, Case{"1:10,20:120;", {}}, Case{"", {}}}) {
    EXPECT_EQ(parse_scripted_wheels(c.text), c.turns) << c.text;
  }
}

TEST(ScriptedResize, ReadsFramesAndAClientSizeForEachResize) {
  using Sizes = std::vector<ScriptedResize>;
  struct Case {
    const char* text;
    Sizes sizes;
  };
  // Each accepted width lies between 1 and 16384: 16384 passes and 16385 is refused, as are 0 and
  // negative numbers. Exactly two sides are needed, so "640x480x2" fails as a whole.
  for (const Case& c : {Case{"2:640x480", Sizes{{2, 640, 480}}},
                        Case{"1:800x600;3:1024x768", Sizes{{1, 800, 600}, {3, 1024, 768}}},
                        Case{"1:16384x1", Sizes{{1, 16384, 1}}}, Case{"1:16385x1", {}}, Case{"0:640x480", {}},
                        Case{"1:0x480", {}}, Case{"1:-640x480", {}}, Case{"1:640x", {}}, Case{"1:640", {}},
                        Case{"1:640x480x2", {}}, Case{"1:640x480;", {}}, Case{"x:640x480", {}}, Case{"", {}}}) {
    EXPECT_EQ(parse_scripted_resizes(c.text), c.sizes) << c.text;
  }
}

TEST(ScriptedDrop, ReadsAClickPointAndTheRestAsThePath) {
  struct Case {
    const char* text;
    std::optional<ScriptedDrop> drop;
  };
  // The path begins after the colon that ends the point and runs to the end of the text, with its
  // own colons and spaces: "1:0,0:C:\x:y" gives "C:\x:y". It must not be empty.
  for (const Case& c : {Case{"2:40,60:/tmp/a b.png", ScriptedDrop{{2, 40, 60}, "/tmp/a b.png"}},
                        Case{"1:0,0:C:\\x:y", ScriptedDrop{{1, 0, 0}, "C:\\x:y"}}, Case{"2:40,60:", std::nullopt},
                        Case{"2:40,60", std::nullopt}, Case{"0:40,60:/a", std::nullopt},
                        Case{"2:40,x:/a", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(parse_scripted_drop(c.text), c.drop) << c.text;
  }
}

TEST(ScriptedTyping, ReadsFramesAndATextOfTypableKeysEachAfterItsFrames) {
  struct Case {
    const char* text;
    std::vector<ScriptedTyping> texts;
  };
  // Steps keep the order and the frame counts in which they were written: three steps of 1 stay
  // three steps. Spaces belong to the text, but a character outside ASCII refuses the value.
  const Case cases[] = {
      {"3:hello", {{3, "hello"}}},
      {"1:Hi 42", {{1, "Hi 42"}}},
      {"2:meetng;5:Hello", {{2, "meetng"}, {5, "Hello"}}},
      {"1:a;1:b;1:c", {{1, "a"}, {1, "b"}, {1, "c"}}},
      // One bad step refuses the whole value.
      {"3:a;b", {}},
      {"3:a;", {}},
      {"3:a;0:b", {}},
      {";3:a", {}},
      {"0:hello", {}},
      {"3:", {}},
      {":hello", {}},
      {"3:caf\xc3\xa9", {}},
      {"x:a", {}},
      {"3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_scripted_typing(c.text), c.texts) << c.text;
}

TEST(StillFrameMs, ReadsACountOfMillisecondsUpToTheLongest) {
  struct Case {
    const char* text;
    std::optional<uint32_t> ms;
  };
  // The range is 1 to 600000, which is ten minutes, with both ends included. A unit after the
  // number is refused, so "2s" is not read as 2.
  for (const Case& c : {Case{"250", 250u}, Case{"1", 1u}, Case{"600000", 600000u}, Case{"600001", std::nullopt},
                        Case{"0", std::nullopt}, Case{"-5", std::nullopt}, Case{"2s", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(parse_still_frame_ms(c.text), c.ms) << c.text;
  }
}

TEST(ScriptedKeys, ReadsNamedKeysEachAfterItsFrames) {
  struct Case {
    const char* text;
    std::vector<ScriptedKey> keys;
  };
  // Key names are case-sensitive, so "end" is refused. Ctrl+ takes exactly one capital letter,
  // whose virtual-key code is the letter's own character code, and sets the flag after the key. A
  // digit or two letters after it refuse the value.
  const Case cases[] = {
      {"3:PageDown", {{3, w::VK_NEXT}}},
      {"3:PageDown;2:End", {{3, w::VK_NEXT}, {2, w::VK_END}}},
      {"1:Tab;1:Escape;4:ArrowUp", {{1, w::VK_TAB}, {1, w::VK_ESCAPE}, {4, w::VK_UP}}},
      {"2:Space;1:Enter", {{2, w::VK_SPACE}, {1, w::VK_RETURN}}},
      {"5:Backspace;1:Delete", {{5, w::VK_BACK}, {1, w::VK_DELETE}}},
      {"2:Ctrl+C;1:Ctrl+V", {{2, 'C', true}, {1, 'V', true}}},
      {"2:Ctrl+c", {}},      {"2:Ctrl+", {}}, {"2:Ctrl+CV", {}}, {"2:Ctrl+1", {}},
      {"0:End", {}},         {"3:end", {}},  {"3:End;", {}}, {"3:End;x", {}},
      {"PageDown", {}},      {":End", {}},   {"3:", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_scripted_keys(c.text), c.keys) << c.text;
}

TEST(FramelessHint, FollowsTheWindowsBuildWhichDefaultsToAWindows11One) {
  // The change lies above 22000 and no later than 22621: the first Windows 11 build still gets the
  // framed window.
  const std::pair<uint32_t, bool> cases[] = {{19045, false}, {22000, false}, {22621, true}, {22631, true}};
  for (const auto& [build, frameless] : cases) {
    EXPECT_EQ(frameless_hint(os::env::pack_os_version(build, 10)), frameless) << build;
  }
  os::testing::EnvGuard env;
  // With the variable unset, os_version() falls back to its default build, and that one must be
  // new enough for a frameless window.
  env.set(std::string(os::env::kWindowsBuildVariable), std::nullopt);
  EXPECT_TRUE(frameless_hint(os::env::os_version())) << "the default build";
  env.set(std::string(os::env::kWindowsBuildVariable), "19045");
  EXPECT_FALSE(frameless_hint(os::env::os_version()));
}

}  // namespace
}  // namespace qel_platform_windows::app
