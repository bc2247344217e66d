// List rows and scroll anchoring through the engine's turn: a script builds
// a list of three columns and a scroll view of rows with `qel:rt`, the
// turn's op batch applies the commands and its watch step runs the frame
// update, whose row layout and anchoring the core's nodes then show.
#include <gtest/gtest.h>

#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using qel_core::records::NodeId;

using qel_engine::testing::QuietSink;

// Root children: a 320-point list with 16-point insets across, three
// columns 8 points apart and three rows; a 400-point scroll view of 30 rows
// of 40 points.
constexpr const char* kRowsScript = R"(
  import { element, append, insert, prop } from 'qel:rt';
  const list = element('list');
  prop(list, 'style', {width: 320, height: 200});
  prop(list, 'numColumns', 3);
  prop(list, 'contentStyle', {paddingLeft: 16, paddingRight: 16, columnGap: 8});
  prop(list, 'count', 3);
  append(root, list);
  for (let i = 0; i < 3; i++) {
    const row = element('view');
    prop(row, 'style', {height: 30});
    append(list, row);
  }
  const scroller = element('scroll');
  prop(scroller, 'style', {width: 300, height: 400});
  append(root, scroller);
  let first;
  for (let i = 0; i < 30; i++) {
    const row = element('view');
    prop(row, 'style', {height: 40});
    append(scroller, row);
    if (i === 0) first = row;
  }
  globalThis.rt = { element, append, prop };
  globalThis.addAbove = () => {
    const row = element('view');
    prop(row, 'style', {height: 100});
    insert(scroller, row, first);
  };
)";

struct ListRowsTurnTest : ::testing::Test, testing::ScriptEngine {
  NodeId list = 0, scroller = 0;
  void SetUp() override {
    EngineSetup setup = testing::script_setup(kRowsScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    start_setup(std::move(setup), std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
    run_turn(*state);
    const std::vector<NodeId> children = state->dispatcher->child_ids(1);
    ASSERT_EQ(children.size(), 2u);
    list = children[0];
    scroller = children[1];
  }
  void TearDown() override { stop(); }
  const qel_core::tree::ElementNode& node(NodeId id) const {
    return state->dispatcher->tree().element(*state->dispatcher->key_of(id));
  }
  float laid_out_width(NodeId id) const {
    return state->dispatcher->tree().layout_tree().node(*node(id).layout).layout.size.width;
  }
};

TEST_F(ListRowsTurnTest, RowsTakeTheColumnWidth) {
  for (NodeId row : state->dispatcher->child_ids(list)) {
    EXPECT_FLOAT_EQ(laid_out_width(row), (288.0f - 16.0f) / 3.0f) << row;
  }
}

// Scrolled to 500, the view is anchored on its row at 480; a 100-point
// row the script inserts above moves the offset to 600.
TEST_F(ListRowsTurnTest, ARowInsertedAboveMovesTheOffset) {
  ASSERT_TRUE(qel_core::events::handle_event(nullptr, *state->core_state,
                                             qel_core::messages::ScrollOffset{{0, 500}, scroller, 1}));
  run_turn(*state);
  run_with_rt("addAbove();");
  run_turn(*state);
  const qel_core::tree::ElementNode& view = node(scroller);
  EXPECT_FLOAT_EQ(qel_core::tree::reported_offset(*view.scroll_view()).second, 600);
  EXPECT_FLOAT_EQ(view.scroll_view()->pending_adjust, 100);
}

}  // namespace
}  // namespace qel_engine::engine
