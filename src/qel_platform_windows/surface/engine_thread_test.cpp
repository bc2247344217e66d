#include "qel_platform_windows/surface/engine_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "qel_core/executor/quit_hooks.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/engine_start.h"
#include "qel_platform_windows/testing/recording_core.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::messages::EngineEventTag;
using namespace std::chrono_literals;

class EngineShutdownTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
  }
  void TearDown() override {
    surface.reset();
    UiFixture::TearDown();
  }

  void start() {
    qel_engine::engine::EngineSetup setup;
    setup.kind = qel_engine::engine::AppKind::SourceBundle;
    const std::string source = "1;";
    setup.bundle.assign(source.begin(), source.end());
    setup.core = core;
    if (with_listeners) listen_for_quit();
    start_engine(*surface, {.setup = std::move(setup)});
    // The first settle runs within the engine's start-up, the second in its
    // wait loop. Each turn's watch step sets the listener flag from the
    // engine's hook lists, so a test with listeners registers one (its work
    // done at once) with the first event the engine handles, and the turns
    // of both settles set the flag from it.
    settle();
    settle();
  }

  // A quit listener whose work is done at once, added on the engine thread.
  void listen_for_quit() {
    namespace quit_hooks = qel_core::executor::quit_hooks;
    auto hook = std::make_shared<quit_hooks::Registration<quit_hooks::QuitHook>>();
    core->inspect = [hook](qel_engine::engine::EngineState& state) {
      if (!quit_hooks::empty(*state.executor->quit_hooks->quit)) return;
      *hook = quit_hooks::add(state.executor->quit_hooks->quit,
                              quit_hooks::QuitHook([] { return qel_core::executor::BoxedFuture{}; }));
    };
  }

  void settle() {
    auto settled = std::make_shared<std::atomic<bool>>(false);
    (void)(*surface->engine_handle.borrow())->sender.send(qel_core::messages::Settle{[settled](const auto&) {
      *settled = true;
    }});
    ASSERT_TRUE(run_loop::pump_until([&] { return settled->load(); }, 10s));
  }

  std::shared_ptr<std::atomic<bool>> quit_flag() { return (*surface->engine_thread.borrow())->quit_listeners; }

  std::vector<testing::Received> stops() const {
    std::vector<testing::Received> out;
    for (const auto& r : core->received()) {
      if (r.tag == EngineEventTag::Stop) out.push_back(r);
    }
    return out;
  }

  std::shared_ptr<testing::RecordingCore> core = std::make_shared<testing::RecordingCore>();
  SurfaceRef surface;
  bool with_listeners = false;
};

TEST_F(EngineShutdownTest, WithoutQuitListenersOneQuitEventWithTheStopFlagSetThenAJoin) {
  start();
  const auto begun = std::chrono::steady_clock::now();
  release_engine(*surface);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 200ms);
  const auto got = stops();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].stop_flag, 1);
  EXPECT_FALSE(surface->engine_thread.borrow()->has_value());
  EXPECT_FALSE(surface->engine_handle.borrow()->has_value());
}

TEST_F(EngineShutdownTest, ListenersThatNeverFinishGetTheSecondQuitEvent220msAfterTheFirst) {
  with_listeners = true;
  // The first quit event runs listeners that never finish; the second, with
  // the stop flag set, ends the engine.
  core->on_stop = [](qel_engine::engine::EngineState& state) { return state.stop_requested->load() == 0; };
  start();
  // The wait starts when the first event is posted, which the engine may
  // record later than that: the second event is measured from before the
  // release, not from the engine's record of the first.
  const auto begun = std::chrono::steady_clock::now();
  release_engine(*surface);
  const auto got = stops();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].stop_flag, 0);
  EXPECT_EQ(got[1].stop_flag, 1);
  EXPECT_GE(got[1].at - begun, kQuitListenerWait);
  EXPECT_LT(got[1].at - got[0].at, 1s);
}

TEST_F(EngineShutdownTest, ListenersThatFinishEndTheWaitEarly) {
  with_listeners = true;
  start();
  const auto begun = std::chrono::steady_clock::now();
  release_engine(*surface);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 200ms);
  EXPECT_EQ(stops().size(), 1u);
}

// A real quit listener whose work never ends: the engine gives it 200 ms
// and ends by itself inside the UI thread's 220 ms, so the second quit
// event finds no engine.
TEST_F(EngineShutdownTest, AQuitListenerThatNeverFinishesEndsTheEngineWithinTheWait) {
  namespace quit_hooks = qel_core::executor::quit_hooks;
  auto hook = std::make_shared<quit_hooks::Registration<quit_hooks::QuitHook>>();
  core->inspect = [hook](qel_engine::engine::EngineState& state) {
    if (!quit_hooks::empty(*state.executor->quit_hooks->quit)) return;
    *hook = quit_hooks::add(state.executor->quit_hooks->quit, quit_hooks::QuitHook([] {
      return qel_core::executor::make_future([](const qel_core::executor::Waker&) {
        return qel_core::executor::Poll::Pending;
      });
    }));
  };
  start();
  (void)(*surface->engine_handle.borrow())->sender.send(qel_core::messages::Wake{});
  settle();
  quit_flag()->store(true);
  const auto begun = std::chrono::steady_clock::now();
  release_engine(*surface);
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, kQuitListenerWait + 100ms);
  const auto got = stops();
  ASSERT_EQ(got.size(), 1u) << "the engine had ended before the second quit event";
  EXPECT_EQ(got[0].stop_flag, 0);
}

TEST_F(EngineShutdownTest, ASecondReleaseFindsNoEngineAndDoesNothing) {
  start();
  release_engine(*surface);
  release_engine(*surface);
  EXPECT_EQ(stops().size(), 1u);
}

}  // namespace
}  // namespace qel_platform_windows::surface
