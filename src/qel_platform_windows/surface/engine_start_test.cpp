#include "qel_platform_windows/surface/engine_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/clock/compositor.h"
#include "os/clock/source.h"
#include "os/testing/available.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_core/style/text_values.h"
#include "qel_core/text/text_runs.h"
#include "qel_engine/perf.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/fake_font_text.h"
#include "qel_platform_windows/testing/recording_core.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/error.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::messages::EngineEventTag;
using qel_core::records::EventKind;
using namespace std::chrono_literals;

// The application as the runner loads it: a compiled bundle.
qel_engine::engine::EngineSetup bundle_setup(std::string source, std::shared_ptr<testing::RecordingCore> core) {
  qel_engine::engine::EngineSetup setup;
  setup.kind = qel_engine::engine::AppKind::CompiledBundle;
  setup.bundle = qel_engine::testing::compile_bundle(source);
  EXPECT_FALSE(setup.bundle.empty());
  setup.core = std::move(core);
  return setup;
}

class EngineStartTest : public testing::UiFixture {
 protected:
  void TearDown() override {
    surface.reset();
    // A test that switched the refresh rate off, even one that failed
    // half-way, leaves the tests after it with the rate known.
    os::testing::reset_availability();
    UiFixture::TearDown();
  }

  // Waits, serving the UI thread, until the engine has handled everything
  // sent before and has run the bundle.
  bool settle() {
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto handle = surface->engine_handle.borrow();
    if (!*handle) return false;
    (void)(*handle)->sender.send(
        qel_core::messages::Settle{[settled](const qel_core::messages::SettleReport&) { *settled = true; }});
    return run_loop::pump_until([&] { return settled->load(); }, 10s);
  }

  std::shared_ptr<testing::RecordingCore> core = std::make_shared<testing::RecordingCore>();
  SurfaceRef surface;
};

TEST_F(EngineStartTest, StartUpMessagesReachTheEngineBeforeAnyLaterEvent) {
  surface = surface_with_window();
  surface->pending_links = {"app://one", "app://two", "app://three"};
  surface->pending_key_tables.replace(qel_core::messages::KeyTablesRecord{.first = {{"a", "b"}}});
  surface->frame_stats.replace(std::make_shared<qel_engine::perf::PerfStats>());

  start_engine(*surface, {.setup = bundle_setup("globalThis.ran = true;", core)});
  EXPECT_TRUE(surface->pending_links.empty());
  send_engine_event(*surface, 5, EventKind::Press, qel_core::records::NoPayload{});
  ASSERT_TRUE(settle());

  const std::vector<testing::Received> got = core->received();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].tag, EngineEventTag::EnvironmentProvider);
  EXPECT_TRUE(got[0].text_system);
  EXPECT_EQ(got[1].tag, EngineEventTag::SettingsByte);
  EXPECT_EQ(got[2].tag, EngineEventTag::KeyTables);
  EXPECT_EQ(got[3].tag, EngineEventTag::ScreensReport);
  const std::vector<std::string> urls = {"app://one", "app://two", "app://three"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[4 + i].kind, EventKind::UrlScheme);
    EXPECT_EQ(got[4 + i].url, urls[i]);
    EXPECT_FALSE(got[4 + i].stats_on);
  }
  // 67 came after the links and before the UI's own event.
  EXPECT_EQ(got[7].kind, EventKind::Press);
  EXPECT_TRUE(got[7].stats_on);
}

TEST_F(EngineStartTest, WithoutStatisticsOrPendingRecordsOnlyTheEnvironmentPacingAndScreensGo) {
  surface = surface_with_window();
  start_engine(*surface, {.setup = bundle_setup("1;", core)});
  send_engine_event(*surface, 1, EventKind::Press, qel_core::records::NoPayload{});
  ASSERT_TRUE(settle());
  const std::vector<testing::Received> got = core->received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].tag, EngineEventTag::EnvironmentProvider);
  EXPECT_EQ(got[1].tag, EngineEventTag::SettingsByte);
  EXPECT_EQ(got[2].tag, EngineEventTag::ScreensReport);
  EXPECT_EQ(got[3].kind, EventKind::Press);
  EXPECT_FALSE(got[3].stats_on);
}

// The pacing report follows the frame clock: set while it knows the
// display's rate, clear while the rate is unknown; the engine keeps the
// byte for the script's context, which takes it before the bundle runs.
TEST_F(EngineStartTest, ThePacingReportIsSetWhileTheFrameClockKnowsTheDisplaysRate) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "rate known" : "rate unknown");
    os::testing::set_available(os::clock::kFeatureRefreshRate, known);
    core = std::make_shared<testing::RecordingCore>();
    std::optional<std::uint8_t> kept;
    core->inspect = [&](qel_engine::engine::EngineState& state) { kept = state.early_pacing; };
    surface = surface_with_window();
    start_engine(*surface, {.setup = bundle_setup("1;", core)});
    ASSERT_TRUE(settle());
    const std::vector<testing::Received> got = core->received();
    ASSERT_GE(got.size(), 2u);
    ASSERT_EQ(got[1].tag, EngineEventTag::SettingsByte);
    EXPECT_EQ(got[1].pacing, known ? 1 : 0);
    EXPECT_EQ(kept, known ? 1 : 0);
    surface.reset();
  }
}

TEST_F(EngineStartTest, ABundleThatThrowsReachesTheSurfaceAsOneErrorTextAndOnePost) {
  surface = surface_with_window();
  std::vector<std::string> errors;
  surface->error_hook = [&](std::string_view text) { errors.emplace_back(text); };
  start_engine(*surface, {.setup = bundle_setup("throw new Error('top level');", core)});
  ASSERT_TRUE(run_loop::pump_until([&] { return !errors.empty(); }, 10s));
  ASSERT_TRUE(settle());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Error: top level\n")) << errors[0];
  EXPECT_NE(errors[0].find("at "), std::string::npos) << errors[0];
}

// The error display gets the text the log line has: with the bundle's
// source map, the source's position in place of the bundle's.
TEST_F(EngineStartTest, TheErrorTextOfAThrowingBundleNamesTheSourceThroughItsMap) {
  // "throw new Error" stands at line 1: column 11 comes from src/main.ts
  // line 3, column 5.
  auto map = std::make_shared<const std::string>(R"({"version":3,"sources":["./src/main.ts"],"mappings":"AAAA,UAEI"})");
  for (const bool with_map : {true, false}) {
    SCOPED_TRACE(with_map);
    surface = surface_with_window();
    std::vector<std::string> errors;
    surface->error_hook = [&](std::string_view text) { errors.emplace_back(text); };
    qel_engine::engine::EngineSetup setup = bundle_setup("throw new Error('top level');", core);
    if (with_map) setup.source_map = qel_engine::symbolicate::MapText::shared(map);
    start_engine(*surface, {.setup = std::move(setup)});
    ASSERT_TRUE(run_loop::pump_until([&] { return !errors.empty(); }, 10s));
    ASSERT_TRUE(settle());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Error: top level\n")) << errors[0];
    const std::string_view position = with_map ? "(src/main.ts:3:5)" : "(bundle.js:1:11)";
    EXPECT_NE(errors[0].find(position), std::string::npos) << errors[0];
    surface.reset();
  }
}

TEST_F(EngineStartTest, TheThrowingBundlesErrorPostsExactlyOneDrainMessage) {
  surface = surface_with_window();
  start_engine(*surface, {.setup = bundle_setup("throw new Error('top level');", core)});
  // Without serving the window: the engine's report queues one message.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  (void)(*surface->engine_handle.borrow())->sender.send(qel_core::messages::Settle{[settled](const auto&) {
    *settled = true;
  }});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!settled->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(settled->load());
  const os::window::Hwnd hwnd = surface->window_cell->get();
  EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
  auto receiver = surface->event_receiver.borrow_mut();
  auto event = (*receiver)->try_recv();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind(), qel_engine::surface_event::SurfaceEventKind::ErrorText);
  // Behind it, in the same drain, the first frame: the opened-windows host
  // that the engine made under the root.
  auto frame = (*receiver)->try_recv();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->kind(), qel_engine::surface_event::SurfaceEventKind::ViewUpdates);
  EXPECT_FALSE((*receiver)->try_recv().has_value());
}

TEST_F(EngineStartTest, TheEngineGetsThePlatformTextSystem) {
  surface = surface_with_window();
  qel_core::text::SharedTextSystem handed;
  start_engine(*surface, {.setup = bundle_setup("1;", core), .spawn = [&](qel_engine::engine::EngineStart start) {
                            handed = start.setup.text_system;
                            return qel_util::Result<qel_engine::engine::EngineThread>(qel_util::fail("not started"));
                          }});
  ASSERT_TRUE(handed);
  EXPECT_NE(dynamic_cast<text::TextSystem*>(handed.get()), nullptr);
}

// The engine's setup carries the component libraries: a copy of the slot's
// list when it holds one, else a qel/base library made here without the
// overlay types.
TEST_F(EngineStartTest, TheEngineGetsTheComponentLibraries) {
  namespace start = qel_engine::start;
  start::reset_for_testing();
  auto libraries_handed = [&] {
    std::optional<start::LibraryList> handed;
    surface = surface_with_window();
    start_engine(*surface, {.setup = bundle_setup("1;", core), .spawn = [&](qel_engine::engine::EngineStart start) {
                              handed = start.setup.component_libraries;
                              return qel_util::Result<qel_engine::engine::EngineThread>(qel_util::fail("not started"));
                            }});
    return handed;
  };
  auto built = libraries_handed();
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(built->size(), 1u);
  const start::ComponentLibrary& base = (*built)[0];
  EXPECT_EQ(base.ui_set_name, "qel/base");
  EXPECT_EQ(base.components->size(), 26u);
  for (const char* overlay : {"qel_base::popover::Popover", "qel_base::hover_card::HoverCard",
                              "qel_base::sheet::Sheet", "qel_base::tooltip::Tooltip"}) {
    EXPECT_FALSE(base.components->contains(overlay)) << overlay;
  }
  EXPECT_EQ(*base.extra_exports,
            (std::vector<std::string>{"NavStack", "NavPage", "Dialog", "createNavStack", "Input"}));
  EXPECT_TRUE(base.modules->contains("Scrollbar"));

  start::ComponentLibrary stored;
  stored.ui_set_name = "stored";
  start::store_libraries({stored});
  auto copied = libraries_handed();
  start::reset_for_testing();
  ASSERT_TRUE(copied.has_value());
  ASSERT_EQ(copied->size(), 1u);
  EXPECT_EQ((*copied)[0].ui_set_name, "stored");
  EXPECT_TRUE((*copied)[0].components.shares_with(stored.components));
}

TEST_F(EngineStartTest, AFailedSpawnIsLoggedAndLaterElementEventsAreDropped) {
  qel_testing::CapturingLogger logger;
  surface = surface_with_window();
  surface->pending_links = {"app://lost"};
  start_engine(*surface, {.setup = bundle_setup("1;", core), .spawn = [](qel_engine::engine::EngineStart) {
                            return qel_util::Result<qel_engine::engine::EngineThread>(
                                qel_util::fail("Resource temporarily unavailable"));
                          }});
  EXPECT_EQ(logger.lines, std::vector<std::string>{
                              "ERROR qel_platform_windows::surface: cannot start the engine: Resource temporarily "
                              "unavailable"});
  EXPECT_FALSE(surface->engine_handle.borrow()->has_value());
  EXPECT_FALSE(surface->engine_thread.borrow()->has_value());
  send_engine_event(*surface, 1, EventKind::Press, qel_core::records::NoPayload{});
  // The sink went with the start record: the receiver sees a closed channel.
  auto receiver = surface->event_receiver.borrow_mut();
  ASSERT_TRUE(receiver->has_value());
  auto received = (*receiver)->try_recv();
  ASSERT_FALSE(received.has_value());
  EXPECT_EQ(received.error(), qel_util::TryRecvError::Disconnected);
  EXPECT_TRUE(core->received().empty());
}

// The engine's core measures with the platform's closures and asks the
// platform's geometry about text the engine's text system laid out.
TEST_F(EngineStartTest, TheCoreMeasuresWithThePlatformsTextClosures) {
  testing::FakeFonts fonts;
  struct Seen {
    float width = -1;
    std::pair<float, float> ascent_descent{-1, -1};
    std::optional<qel_core::text::CaretRect> caret;
  };
  auto seen = std::make_shared<Seen>();
  core->inspect = [seen](qel_engine::engine::EngineState& state) {
    auto& core_state = *state.core_state;
    if (seen->width >= 0 || !core_state.text_measurer || !core_state.text_geometry) return;
    qel_core::text::TextStyle style;
    style.family = std::make_shared<const std::string>("Fake");
    style.size = 20;
    seen->width = core_state.text_measurer.measure(style, "ab ");
    seen->ascent_descent = core_state.text_measurer.ascent_descent(style, "");
    auto params = std::make_shared<qel_core::text::TextParams>();
    qel_core::text::TextRunStyle run;
    run.family = qel_core::style::intern_family_name("Fake");
    run.size = 20;
    qel_core::text::split_runs(params->styled, "abc", run);
    auto layout = core_state.text_system->build_layout(params, {});
    auto lines = core_state.text_system->layout_lines(*layout, 100, false);
    seen->caret = core_state.text_geometry->caret_at(lines.get(), 2, true);
  };
  surface = surface_with_window();
  start_engine(*surface, {.setup = bundle_setup("1;", core)});
  // An event after the start, when the platform's part is installed.
  send_engine_event(*surface, 1, EventKind::Press, qel_core::records::NoPayload{});
  ASSERT_TRUE(settle());
  surface.reset();
  EXPECT_FLOAT_EQ(seen->width, 30) << "two letters and the trailing space, 10 each";
  EXPECT_EQ(seen->ascent_descent, std::make_pair(16.0f, 4.0f));
  EXPECT_EQ(seen->caret, (qel_core::text::CaretRect{20, 0, 20}));
}

// The main window's close goes through the engine: the close event and the
// settle behind it reach the running engine, whose answer posts the check
// that destroys the window, with the clock standing still (so the 250 ms
// wait cannot be what closes it), and the teardown stops the engine.
TEST_F(EngineStartTest, TheMainWindowClosesThroughTheEnginesAnswer) {
  auto clock = std::make_shared<os::clock::ManualClock>(os::clock::real_source().now());
  os::clock::install(clock);
  surface = surface_with_window();
  const os::window::Hwnd hwnd = surface->window_cell->get();
  start_engine(*surface, {.setup = bundle_setup("globalThis.ran = true;", core)});
  ASSERT_TRUE(settle());
  ASSERT_TRUE(os::window::post_message(hwnd, os::window::WM_CLOSE, 0, 0).has_value());
  EXPECT_TRUE(run_loop::pump_until([&] { return !os::window::is_window(hwnd); }, 10s));
  EXPECT_FALSE(*surface->engine_thread.borrow());
  bool close_seen = false;
  for (const testing::Received& r : core->received()) {
    close_seen |= r.kind == EventKind::Window;
  }
  EXPECT_TRUE(close_seen);
  os::clock::install(nullptr);
}

}  // namespace
}  // namespace qel_platform_windows::surface
