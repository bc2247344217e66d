// The core's own frame batches mounted into views: what the engine's watch
// step sends is what mounting reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/view/view_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::mount {
namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::style::StyleInput;
using view::RectF;
using view::testing::TestWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixture pairs the core's document with the mount tables, so a test edits nodes, calls
// frame() and reads the resulting views. Node 1 is registered as the window's root up front,
// because the first batch inserts into it.
struct CoreBatches : ::testing::Test, CoreFixture {
  CoreBatches() { make_window_root(state, tables, 1, window.hook()); }

  // Runs the core's watch step and mounts its batch.
  void frame() {
    // A step with nothing to send yields no batch, and the views then stay as they were.
    auto batch = qel_core::frame::watch_step(core);
    if (batch) apply_batch(state, tables, *batch);
  }

  // The lookup throws for an id not in the table, so a released node is checked with contains
  // instead.
  view::View& view_of(NodeId node) { return *state.views.at(node); }
  std::vector<NodeId> child_ids(NodeId node) {
    std::vector<NodeId> ids;
    for (const auto& c : view_of(node).children()) ids.push_back(c->node_id);
    return ids;
  }

  // A red card (3) of 100 × 50 holding a paragraph (5) with its text (7).
  void build_card() {
    style(1, {{"flexDirection", StyleInput::str("column")}});
    create(3);
    style(3, {{"width", StyleInput::num(100)},
              {"height", StyleInput::num(50)},
              {"backgroundColor", StyleInput::str("red")},
              {"borderRadius", StyleInput::num(4)}});
    paragraph(5, 7, "Hello");
    // The card is joined to the root last, but nothing is mounted until frame() runs, so one batch
    // carries the whole tree.
    insert(3, 5);
    insert(1, 3);
  }

  TestWindow window{1};
  MountState state;
  WindowTables tables;
};

TEST_F(CoreBatches, TheFirstFrameBuildsTheViewsWithTheirFramesPaintAndText) {
  build_card();
  qel_testing::CapturingLogger log;
  frame();
  EXPECT_THAT(log.lines, IsEmpty());  // every update found its view
  EXPECT_THAT(child_ids(1), ElementsAre(3));
  EXPECT_THAT(child_ids(3), ElementsAre(5));
  EXPECT_EQ(view_of(3).frame, (RectF{0, 0, 100, 50}));
  // Colours hold alpha in the lowest byte: 0xFF0000FF is red FF, green 00, blue 00, alpha FF.
  EXPECT_EQ(view_of(3).paint_props->background_color, 0xFF0000FFu);
  EXPECT_EQ(view_of(3).paint_props->radii[0], 4);
  EXPECT_EQ(view_of(5).kind, view::ViewKind::Text);
  ASSERT_TRUE(view_of(5).text);
  EXPECT_EQ(view_of(5).text->params->styled.text, "Hello");
  EXPECT_GT(view_of(5).frame.width, 0);
  EXPECT_FALSE(window.requests.empty());
}

TEST_F(CoreBatches, AnInsertionBeforeASiblingLandsInItsPlace) {
  build_card();
  create(9);
  insert(3, 9);
  frame();
  create(11);
  // Views 5 and 9 are already mounted here, so 11 must go in at index 0 rather than be appended.
  insert_before(3, 11, 5);
  frame();
  EXPECT_THAT(child_ids(3), ElementsAre(11, 5, 9));
}

TEST_F(CoreBatches, ARemovedAndReleasedElementLeavesTheTreeAndTheTable) {
  build_card();
  frame();
  window.take_queue();
  window.clear();
  remove(1, 3);
  frame();
  EXPECT_THAT(child_ids(1), IsEmpty());
  // Removal only detaches: the view stays in the table until its release, which lets the insert
  // below bring it back without a create.
  EXPECT_TRUE(state.views.contains(3));
  insert(1, 3);
  frame();
  EXPECT_THAT(child_ids(1), ElementsAre(3));
  remove(3, 5);
  release(5);
  release(7);
  frame();
  EXPECT_FALSE(state.views.contains(5));
  EXPECT_THAT(child_ids(3), IsEmpty());
}

}  // namespace
}  // namespace qel_platform_windows::mount
