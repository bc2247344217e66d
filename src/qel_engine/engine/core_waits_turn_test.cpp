// What engine-thread tasks wait for from the core, through the engine's
// turns: a frame wait resolves at the next frame tick, and an animated
// value's animation ends when the UI thread's graph reports it.
#include <gtest/gtest.h>

#include "qel_core/executor/animated.h"
#include "qel_core/executor/task.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace task = qel_core::executor;

// Both tests put work on the engine directly from C++ and step it with explicit `run_turn` calls,
// so each expectation describes the state between two known turns.
class CoreWaitsTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.start_setup(qel_engine::testing::script_setup(qel_engine::testing::kRtBundle), sink_);
    // A fatal failure here makes gtest skip the test body, which is why the tests dereference
    // `state` unchecked; `TearDown` still runs.
    ASSERT_TRUE(engine_.state);
  }
  void TearDown() override { engine_.stop(); }

  // The animation operations the turns sent to the UI thread, as
  // "sub-kind id", with the request of a drive.
  std::vector<std::string> graph_ops() {
    std::vector<std::string> out;
    // Batches are read from the start of the recording and not cleared, so a second call would
    // return the earlier operations again.
    for (const auto& batch : sink_->batches) {
      for (const ViewUpdate& u : batch) {
        if (const auto* g = u.get_if<qel_core::records::AnimationGraphOp>()) {
          out.push_back(std::to_string(g->op->sub_kind) + " " + std::to_string(g->op->id) +
                        (g->op->sub_kind == qel_core::messages::AnimationOp::kDrive ? " request " + std::to_string(g->op->request) : ""));
        }
      }
    }
    return out;
  }

  std::shared_ptr<qel_engine::testing::RecordingSink> sink_ = std::make_shared<qel_engine::testing::RecordingSink>();
  qel_engine::testing::ScriptEngine engine_;
};

TEST_F(CoreWaitsTurn, AFrameWaitResolvesAtTheNextFrameTick) {
  std::optional<qel_core::records::Instant> woke;
  task::TaskCellRef cell;
  // The closure holds `woke` and `cell` by reference, so the task must finish before this test's
  // locals go away.
  engine_.state->executor->insert_task(task::kCoreOwnerTag, task::make_future([&](const task::Waker& waker) {
                                         // The cell is acquired on the first poll only; later
                                         // polls must ask the same cell, or they would start a new
                                         // wait.
                                         if (!cell) cell = task::acquire_task_cell();
                                         woke = task::await_frame(*cell, waker);
                                         return woke ? task::Poll::Ready : task::Poll::Pending;
                                       }));
  run_turn(*engine_.state);
  // A second turn without a tick must neither wake the task nor register it twice: the waiter
  // count stays 1.
  run_turn(*engine_.state);
  EXPECT_FALSE(woke) << "no frame has started";
  EXPECT_EQ(engine_.state->core_state->frame_waiters.size(), 1u);
  ASSERT_TRUE(engine_.state->core->handle_event(engine_.state->host.get(), *engine_.state,
                                                qel_core::messages::EngineEvent(qel_core::messages::FrameTick{})));
  run_turn(*engine_.state);
  EXPECT_TRUE(woke);
  EXPECT_EQ(engine_.state->executor->task_count(), 0u);
}

TEST_F(CoreWaitsTurn, AnAnimatedValueReachesTheUiThreadAndTheGraphsReportEndsItsAnimation) {
  task::ReplyRef<uint8_t> ended;
  {
    // The scope covers only the creation and start of the animation; `ended` is declared outside
    // so the reply can be checked after later turns.
    qel_core::reactive::RuntimeScope scope(*engine_.state->reactive);
    auto [value, initial] = task::create_value(0.25f);
    (void)initial;
    ended = task::animate(value, {0, {200}, {1}});
  }
  run_turn(*engine_.state);
  EXPECT_EQ(graph_ops(), (std::vector<std::string>{"2 1", "8 1 request 3"}));
  EXPECT_FALSE(ended->value);
  qel_core::messages::FrameResultList results;
  // The 1 and 3 repeat the id and request of the drive recorded above as "8 1 request 3"; if that
  // numbering changes, both places must change together.
  results.results.push_back({true, 1, 3, true});
  ASSERT_TRUE(dispatch_event(*engine_.state, qel_core::messages::EngineEvent(std::move(results)),
                             engine_.record->receiver));
  EXPECT_EQ(ended->value, std::optional<uint8_t>(1));
}

}  // namespace
}  // namespace qel_engine::engine
