// Window reports through the engine's turns: a new main window size reaches
// the UI thread in the next batch as the frame of the element that fills
// the root (the window is the root's own frame), a repeated one sends
// nothing, and the turn clears the resize deadline once it passed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace ee = qel_core::messages;
namespace vu = qel_core::records;

class WindowReportsTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.start_with(R"(
      import { element, append, prop } from 'qel:rt';
      const page = element('view');
      prop(page, 'style', { width: '100%', height: '100%' });
      append(root, page);
    )", sink);
    ASSERT_TRUE(engine.state);
    page = engine.state->dispatcher->child_ids(1).at(0);
    (void)turn();
  }
  void TearDown() override { engine.stop(); }
  bool dispatch(EngineEvent event) { return dispatch_event(*engine.state, std::move(event), engine.record->receiver); }
  // The batches the turn handed to the sink, as the frames of the root's
  // child in them ("w x h"); one entry per batch.
  std::vector<std::vector<std::string>> turn() {
    sink->batches.clear();
    run_turn(*engine.state);
    std::vector<std::vector<std::string>> out;
    for (const std::vector<ViewUpdate>& batch : sink->batches) {
      std::vector<std::string> frames;
      for (const ViewUpdate& u : batch) {
        if (const auto* f = u.get_if<vu::SetFrame>(); f && f->node == page) {
          frames.push_back(std::to_string(int(f->frame.width)) + " x " + std::to_string(int(f->frame.height)));
        }
      }
      out.push_back(frames);
    }
    return out;
  }

  testing::ScriptEngine engine;
  qel_core::records::NodeId page = 0;
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
};

TEST_F(WindowReportsTurn, ANewSizeSendsTheRootsFrameAndTheSameSizeNothing) {
  ASSERT_TRUE(dispatch(ee::RootSize{{1024, 768}}));
  EXPECT_EQ(turn(), (std::vector<std::vector<std::string>>{{"1024 x 768"}}));
  ASSERT_TRUE(dispatch(ee::RootSize{{800, 600}}));
  EXPECT_EQ(turn(), (std::vector<std::vector<std::string>>{{"800 x 600"}}));
  ASSERT_TRUE(dispatch(ee::RootSize{{800, 600}}));
  EXPECT_TRUE(turn().empty()) << "the same size again sends no batch";
  EXPECT_EQ(engine.state->core_state->reported_window_size, (std::array<float, 2>{800, 600}));
}

// The engine's clock is driven: a burst of resizes starts no live resize,
// and the turn after the burst deadline clears it.
TEST_F(WindowReportsTurn, TheTurnEndsTheBurstOnTheDrivenClock) {
  qel_core::state::CoreState& core = *engine.state->core_state;
  ASSERT_TRUE(dispatch(ee::RootSize{{700, 500}}));
  engine.state->clock->advance(50ms);
  ASSERT_TRUE(dispatch(ee::RootSize{{710, 500}}));
  (void)turn();
  EXPECT_EQ(core.live_resize, 0u);
  EXPECT_TRUE(core.resize_deadline);
  engine.state->clock->advance(119ms);
  (void)turn();
  EXPECT_TRUE(core.resize_deadline) << "119 ms after the last resize the burst goes on";
  engine.state->clock->advance(1ms);
  (void)turn();
  EXPECT_FALSE(core.resize_deadline);
}

}  // namespace
}  // namespace qel_engine::engine
