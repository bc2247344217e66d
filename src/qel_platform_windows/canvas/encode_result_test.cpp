// The encode-result closure through the UI thread's dispatcher window: a
// delivered result is the surface engine's `onCanvasImage` for node 1; a
// result for a surface that is gone, or with no target, is freed unsent;
// one whose post fails is still delivered.
#include "qel_platform_windows/canvas/encode_result.h"

#include <gtest/gtest.h>

#include <thread>

#include "os/testing/fault.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::canvas {
namespace {

using qel_core::records::CanvasImage;

class EncodeResultTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    surface = surface::make_surface();
    engine.emplace(*surface);
  }
  void TearDown() override {
    surface.reset();
    engine.reset();
    UiFixture::TearDown();
  }
  std::vector<qel_core::records::ElementEvent> heard() { return engine->element_events(); }

  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
};

TEST_F(EncodeResultTest, TheDispatcherDeliversTheResultToNodeOne) {
  ASSERT_TRUE(post_encode_result(window::dispatcher_window(), {kResultFile, {1, 2, 3}, surface->key, 7}));
  EXPECT_TRUE(heard().empty()) << "nothing before the closure runs";
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
  auto events = heard();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, 1u);
  EXPECT_EQ(events[0].kind, qel_core::records::EventKind::CanvasImage);
  EXPECT_EQ(static_cast<int>(qel_core::records::EventKind::CanvasImage), 82);
  EXPECT_EQ(events[0].payload, qel_core::records::EventPayload(CanvasImage{kResultFile, {1, 2, 3}, 7}));
  EXPECT_EQ(static_cast<int>(qel_core::records::kind_of(events[0].payload)), 29);
}

TEST_F(EncodeResultTest, AResultNobodyCanTakeIsFreedUnsent) {
  // A surface released meanwhile: its key finds nothing.
  const uint64_t gone_key = [] { return surface::make_surface()->key; }();
  ASSERT_TRUE(post_encode_result(window::dispatcher_window(), {kResultError, {'x'}, gone_key, 1}));
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);

  // No target: the closure is dropped unrun (its bytes freed by the
  // table's drop), and nothing is queued.
  EXPECT_FALSE(post_encode_result({}, {kResultFile, {1}, surface->key, 2}));
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u);
  EXPECT_TRUE(heard().empty());
}

// The script waits for its answer: a post that fails on the UI thread
// itself delivers the result at once; one from another thread keeps it for
// the UI thread's next closure.
TEST_F(EncodeResultTest, AResultWhosePostFailsIsStillDelivered) {
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_TRUE(post_encode_result(window::dispatcher_window(), {kResultFile, {9}, surface->key, 3}));
  std::vector<qel_core::records::ElementEvent> events = heard();
  ASSERT_EQ(events.size(), 1u) << "no message needed";
  EXPECT_EQ(events[0].payload, qel_core::records::EventPayload(CanvasImage{kResultFile, {9}, 3}));

  const os::window::Hwnd dispatcher = window::dispatcher_window();
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  std::thread([&] {
    EXPECT_TRUE(post_encode_result(dispatcher, {kResultError, {'e'}, surface->key, 4}));
  }).join();
  EXPECT_EQ(run_loop::kept_closures_for_testing(), 1u);
  EXPECT_TRUE(heard().empty());
  ASSERT_TRUE(run_loop::post_to(dispatcher, [] {}));
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
  events = heard();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, qel_core::records::EventPayload(CanvasImage{kResultError, {'e'}, 4}));
  EXPECT_EQ(run_loop::kept_closures_for_testing(), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::canvas
