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
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"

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
  const char* script = kListScript;
  void SetUp() override {
    start_with(script, sink);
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
  const auto context_flag = [&] {
    std::uint8_t flag = 0xFF;
    qel_js::host::enter_lock_only(*state->host, [&](JSContext* ctx) {
      if (const qel_js::state::JsContextState* st = qel_js::state::context_state(ctx)) flag = st->culling;
    });
    return flag;
  };
  ASSERT_TRUE(report(ee::SettingsByte{0}));
  EXPECT_FALSE(state->core_state->pace_by_distance);
  EXPECT_EQ(state->host->shared->pacing_flag, 0);
  EXPECT_EQ(context_flag(), 0);
  ASSERT_TRUE(report(ee::SettingsByte{1}));
  EXPECT_TRUE(state->core_state->pace_by_distance);
  EXPECT_EQ(state->host->shared->pacing_flag, 1);
  EXPECT_EQ(context_flag(), 1);
}

// A list of 10,000 rows estimated at 30 points in 600, for the script's
// index scroll: the op batch queues it, the frame update's request
// dispatch hands it to the list, whose pass in the same watch step moves
// its window and tells the platform to scroll the list's view.
struct ListScrollTurnTest : ViewReportsTurnTest {
  ListScrollTurnTest() {
    script = R"(
      import { element, append, prop } from 'qel:rt';
      const list = element('list');
      prop(list, 'style', {width: 300, height: 600});
      prop(list, 'count', 10000);
      prop(list, 'estimatedItemSize', 30);
      append(root, list);
      globalThis.list = list;
      globalThis.rt = { element, append, prop };
    )";
  }
};

// Row 5,000 centred: it starts at 150,000, 285 below the offset. The
// scroll is sent once.
TEST_F(ListScrollTurnTest, ScrollToIndexCentresTheRowAndScrollsTheView) {
  run_with_rt("list.scrollToIndex({index: 5000, viewPosition: 0.5, animated: false});");
  run_turn(*state);
  const std::vector<vu::ViewCommand> sent = commands_for(list);
  ASSERT_EQ(sent.size(), 1u);
  const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&sent[0].args);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->x, 0);
  EXPECT_EQ(to->y, 149715);
  EXPECT_EQ(to->animated, 0);
  const qel_core::commands::ListState& scrolled = *state->dispatcher->list_state(list);
  EXPECT_FLOAT_EQ(scrolled.scroll_offset, 149715);
  ASSERT_TRUE(scrolled.pass.window);
  EXPECT_LE(scrolled.pass.window->first, 4990u);
  EXPECT_GE(scrolled.pass.window->last, 5010u);
  run_turn(*state);
  EXPECT_EQ(commands_for(list).size(), 1u);
}

}  // namespace
}  // namespace qel_engine::engine
