// A list's index scroll through the engine's turn: a script builds a list
// of 10,000 rows estimated at 30 points and calls `scrollToIndex` on it;
// the turn's op batch queues the request, the frame update's request
// dispatch hands it to the list, whose layout pass in the same watch step
// moves its window there and tells the platform to scroll the list's view.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;
using qel_core::records::NodeId;

using qel_engine::testing::RecordingSink;

constexpr const char* kLongListScript = R"(
  import { element, append, prop } from 'qel:rt';
  const list = element('list');
  prop(list, 'style', {width: 300, height: 600});
  prop(list, 'count', 10000);
  prop(list, 'estimatedItemSize', 30);
  append(root, list);
  globalThis.list = list;
)";

struct ListScrollTurnTest : ::testing::Test, testing::ScriptEngine {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  NodeId list = 0;
  void SetUp() override {
    start_with(kLongListScript, sink);
    ASSERT_TRUE(state);
    run_turn(*state);
    list = state->dispatcher->child_ids(1).at(0);
  }
  void TearDown() override { stop(); }
  std::vector<vu::ViewCommand::ScrollTo> scrolls_of(NodeId node) const {
    std::vector<vu::ViewCommand::ScrollTo> out;
    for (const std::vector<ViewUpdate>& batch : sink->batches) {
      for (const ViewUpdate& u : batch) {
        const auto* c = u.get_if<vu::Command>();
        if (!c || c->node != node) continue;
        if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) out.push_back(*to);
      }
    }
    return out;
  }
};

// Row 5,000 centred in 600 points: it starts at 150,000, 285 below the
// offset. The window of rows follows it, and the scroll is sent once.
TEST_F(ListScrollTurnTest, ScrollToIndexCentresTheRowAndScrollsTheView) {
  run_with_rt("list.scrollToIndex({index: 5000, viewPosition: 0.5, animated: false});");
  run_turn(*state);
  const std::vector<vu::ViewCommand::ScrollTo> sent = scrolls_of(list);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].x, 0);
  EXPECT_EQ(sent[0].y, 149715);
  EXPECT_EQ(sent[0].animated, 0);
  const qel_core::commands::ListState& state_of_list = *state->dispatcher->list_state(list);
  EXPECT_FLOAT_EQ(state_of_list.scroll_offset, 149715);
  ASSERT_TRUE(state_of_list.pass.window);
  EXPECT_LE(state_of_list.pass.window->first, 4990u);
  EXPECT_GE(state_of_list.pass.window->last, 5010u);
  run_turn(*state);
  EXPECT_EQ(scrolls_of(list).size(), 1u);
}

}  // namespace
}  // namespace qel_engine::engine
