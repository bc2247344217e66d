// View reports through the engine's turn: a script builds a list and a
// scroll view with `qel:rt`, the UI side's reports reach the core through
// the engine's dispatch, and the turn's view updates at the surface sink
// carry what the reports asked for.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

using qel_engine::testing::RecordingSink;

// A 200-point list of 20 rows estimated at 30 points (content 600).
constexpr const char* kListScript = R"(
  import { element, append, prop } from 'qel:rt';
  const list = element('list');
  prop(list, 'style', {width: 300, height: 200});
  prop(list, 'count', 20);
  prop(list, 'estimatedItemSize', 30);
  append(root, list);
  for (let i = 0; i < 20; i++) {
    const row = element('view');
    prop(row, 'style', {height: 30});
    append(list, row);
  }
)";

struct ViewReportsTurnTest : ::testing::Test, testing::ScriptEngine {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  NodeId list = 0;
  void SetUp() override {
    start_with(kListScript, sink);
    ASSERT_TRUE(state);
    run_turn(*state);
    list = state->dispatcher->child_ids(1).at(0);
  }
  void TearDown() override { stop(); }
  bool report(EngineEvent event) { return dispatch_event(*state, std::move(event), record->receiver); }
  // The commands the turns sent for `node` so far.
  std::vector<vu::ViewCommand> commands_for(NodeId node) const {
    std::vector<vu::ViewCommand> out;
    for (const std::vector<ViewUpdate>& batch : sink->batches) {
      for (const ViewUpdate& u : batch) {
        if (const auto* c = u.get_if<vu::Command>(); c && c->node == node) out.push_back(c->command);
      }
    }
    return out;
  }
};

TEST_F(ViewReportsTurnTest, AListThatReachesItsEndAgainIsScrolledToItOnce) {
  ASSERT_TRUE(report(ee::ViewValue{list, 0, 0}));
  ASSERT_TRUE(report(ee::ViewValue{list, ee::ViewValue::kStateAtEnd, 0}));
  ASSERT_TRUE(report(ee::ViewValue{list, ee::ViewValue::kStateAtEnd, 0}));
  run_turn(*state);
  const std::vector<vu::ViewCommand> sent = commands_for(list);
  ASSERT_EQ(sent.size(), 1u);
  const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&sent[0].args);
  ASSERT_NE(to, nullptr);
  // One animated scroll to the end: the list's content (600) less its
  // height (200).
  EXPECT_EQ(to->animated, 1);
  EXPECT_EQ(to->x, 0);
  EXPECT_EQ(to->y, 400);
}

TEST_F(ViewReportsTurnTest, ThePacingByteReachesTheCoreAndTheScriptsState) {
  ASSERT_TRUE(report(ee::SettingsByte{0}));
  EXPECT_FALSE(state->core_state->pace_by_distance);
  EXPECT_EQ(state->host->shared->pacing_flag, 0);
  ASSERT_TRUE(report(ee::SettingsByte{1}));
  EXPECT_TRUE(state->core_state->pace_by_distance);
  EXPECT_EQ(state->host->shared->pacing_flag, 1);
}

}  // namespace
}  // namespace qel_engine::engine
