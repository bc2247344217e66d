#include "qel_platform_windows/surface/engine_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel_engine/perf.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/recording_core.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/error.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::engine_event::EngineEventTag;
using qel_core::event_kind::EventKind;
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
    UiFixture::TearDown();
  }

  // Waits, serving the UI thread, until the engine has handled everything
  // sent before and has run the bundle.
  bool settle() {
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto handle = surface->engine_handle.borrow();
    if (!*handle) return false;
    (void)(*handle)->sender.send(
        qel_core::engine_event::Settle{[settled](const qel_core::engine_event::SettleReport&) { *settled = true; }});
    return run_loop::pump_until([&] { return settled->load(); }, 10s);
  }

  std::shared_ptr<testing::RecordingCore> core = std::make_shared<testing::RecordingCore>();
  SurfaceRef surface;
};

TEST_F(EngineStartTest, StartUpMessagesReachTheEngineBeforeAnyLaterEvent) {
  surface = surface_with_window();
  surface->pending_links = {"app://one", "app://two", "app://three"};
  surface->pending_key_tables.replace(qel_core::engine_event::KeyTablesRecord{.first = {{"a", "b"}}});
  surface->frame_stats.replace(std::make_shared<qel_engine::perf::PerfStats>());

  start_engine(*surface, {.setup = bundle_setup("globalThis.ran = true;", core)});
  EXPECT_TRUE(surface->pending_links.empty());
  send_engine_event(*surface, 5, EventKind::Press, qel_core::element_event::NoPayload{});
  ASSERT_TRUE(settle());

  const std::vector<testing::Received> got = core->received();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].tag, EngineEventTag::EnvironmentProvider);
  EXPECT_EQ(got[1].tag, EngineEventTag::KeyTables);
  EXPECT_EQ(got[2].tag, EngineEventTag::ScreensReport);
  const std::vector<std::string> urls = {"app://one", "app://two", "app://three"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[3 + i].kind, EventKind::UrlScheme);
    EXPECT_EQ(got[3 + i].url, urls[i]);
    EXPECT_FALSE(got[3 + i].stats_on);
  }
  // 67 came after the links and before the UI's own event.
  EXPECT_EQ(got[6].kind, EventKind::Press);
  EXPECT_TRUE(got[6].stats_on);
}

TEST_F(EngineStartTest, WithoutStatisticsOrPendingRecordsOnlyTheEnvironmentAndScreensGo) {
  surface = surface_with_window();
  start_engine(*surface, {.setup = bundle_setup("1;", core)});
  send_engine_event(*surface, 1, EventKind::Press, qel_core::element_event::NoPayload{});
  ASSERT_TRUE(settle());
  const std::vector<testing::Received> got = core->received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].tag, EngineEventTag::EnvironmentProvider);
  EXPECT_EQ(got[1].tag, EngineEventTag::ScreensReport);
  EXPECT_EQ(got[2].kind, EventKind::Press);
  EXPECT_FALSE(got[2].stats_on);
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

TEST_F(EngineStartTest, TheThrowingBundlesErrorPostsExactlyOneDrainMessage) {
  surface = surface_with_window();
  start_engine(*surface, {.setup = bundle_setup("throw new Error('top level');", core)});
  // Without serving the window: the engine's report queues one message.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  (void)(*surface->engine_handle.borrow())
      ->sender.send(qel_core::engine_event::Settle{[settled](const auto&) { *settled = true; }});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!settled->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(settled->load());
  const os::window::Hwnd hwnd = surface->window_cell->get();
  EXPECT_EQ(take_queued(hwnd, window::MSG_SURFACE_EVENTS), 1);
  auto receiver = surface->event_receiver.borrow_mut();
  auto event = (*receiver)->try_recv();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind(), qel_engine::surface_event::SurfaceEventKind::ErrorText);
  EXPECT_FALSE((*receiver)->try_recv().has_value());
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
  send_engine_event(*surface, 1, EventKind::Press, qel_core::element_event::NoPayload{});
  // The sink went with the start record: the receiver sees a closed channel.
  auto receiver = surface->event_receiver.borrow_mut();
  ASSERT_TRUE(receiver->has_value());
  auto received = (*receiver)->try_recv();
  ASSERT_FALSE(received.has_value());
  EXPECT_EQ(received.error(), qel_util::TryRecvError::Disconnected);
  EXPECT_TRUE(core->received().empty());
}

}  // namespace
}  // namespace qel_platform_windows::surface
