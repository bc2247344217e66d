#include "qel_core/frame/lists/estimates.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::lists {
namespace {

constexpr records::NodeId kColumn = 2;
constexpr records::NodeId kEstimated = 20;

// A column with three laid-out children 100 wide and 40, 41 and 45 high,
// and a plain view whose size is estimated from them.
struct EstimatesTest : ::testing::Test, testing::CoreFixture {
  void SetUp() override {
    create(kColumn);
    insert(1, kColumn);
    records::NodeId id = 10;
    for (float height : {40.0f, 41.0f, 45.0f}) {
      create(id);
      style(id, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(height)}});
      insert(kColumn, id);
      id += 2;
    }
    create(kEstimated);
    insert(kColumn, kEstimated);
  }
  const layout::LayoutNode& layout_of(records::NodeId id) {
    return core.tree().layout_tree().node(*core.tree().element(key(id)).layout);
  }
  std::pair<float, float> laid_out(records::NodeId id) {
    const qel_layout::LayoutResult r = layout_of(id).result();
    return {r.size.width, r.size.height};
  }
};

TEST(CloseToEstimate, WithinFivePercentAndAtLeastOnePoint) {
  struct Case {
    float value, estimate;
    bool close;
  };
  const Case cases[] = {{10.9f, 10, true}, {11.1f, 10, false}, {9.05f, 10, true}, {41.5f, 42, true},
                        {44, 42, true},    {44.2f, 42, false}, {0, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(close_to_estimate(c.value, c.estimate), c.close) << c.value << " " << c.estimate;
}

// The estimate is the rounded average of the siblings, (100, 42); once the
// view has it, the estimate is left alone.
TEST_F(EstimatesTest, AnEstimatedViewTakesTheRoundedAverageOfItsSiblings) {
  mark_size_estimated(core, key(kEstimated));
  EXPECT_EQ(layout_of(kEstimated).style->layout.size.height, qel_layout::Length::px(kInitialEstimate));
  (void)step();
  EXPECT_EQ(laid_out(kEstimated), (std::pair<float, float>{100, 42}));
  ASSERT_EQ(core.size_estimates.size(), 1u);
  EXPECT_FALSE(core.size_estimates[0].has_previous) << "the next run found it close";
  EXPECT_FALSE(core.estimates_changed);
  const std::uint64_t computed = core.tree().layout_tree().layouts_computed();
  (void)step();
  EXPECT_EQ(core.tree().layout_tree().layouts_computed(), computed);
}

// A size already close to the estimate is kept; a view whose siblings are
// all estimated (or not displayed) has no estimate and keeps its size.
TEST_F(EstimatesTest, CloseSizesAndViewsWithoutCountedSiblingsAreKept) {
  mark_size_estimated(core, key(kEstimated));
  style(kEstimated, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(41.5f)}});
  (void)step();
  EXPECT_EQ(laid_out(kEstimated), (std::pair<float, float>{100, 41.5f}));

  for (records::NodeId id : {10, 12}) mark_size_estimated(core, key(id));
  style(14, {{"display", style::StyleInput::str("none")}});
  style(kEstimated, {{"width", style::StyleInput::num(70)}, {"height", style::StyleInput::num(70)}});
  (void)step();
  EXPECT_EQ(laid_out(kEstimated), (std::pair<float, float>{70, 70}));
}

// A record whose element went, or whose key a new element took, is dropped
// with the callback waiting for it.
TEST_F(EstimatesTest, RecordsOfElementsThatWentAreDropped) {
  mark_size_estimated(core, key(kEstimated));
  auto token = std::make_shared<int>(0);
  core.size_estimate_index[kEstimated] = [token] {};
  (void)step();
  const std::uint32_t old_key = key(kEstimated);
  remove(kColumn, kEstimated);
  release(kEstimated);
  create(22);
  insert(kColumn, 22);
  EXPECT_EQ(key(22), old_key) << "the key is reused";
  (void)step();
  EXPECT_TRUE(core.size_estimates.empty());
  EXPECT_TRUE(core.size_estimate_index.empty());
  EXPECT_EQ(token.use_count(), 1);
}

// A 400-point scroll view holding `rows` rows of 40 points and, last, an
// estimated view whose callback sets `called`.
struct EstimatesAndCulling : ::testing::Test, testing::CoreFixture {
  static constexpr records::NodeId kView = 2;
  bool called = false;
  void build(int rows) {
    create(kView, messages::element_kind::kScroll);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    for (int i = 0; i < rows; ++i) {
      const records::NodeId id = 100 + 2 * static_cast<records::NodeId>(i);
      create(id);
      style(id, {{"height", style::StyleInput::num(40)}});
      insert(kView, id);
    }
    create(kEstimated);
    insert(kView, kEstimated);
    mark_size_estimated(core, key(kEstimated));
    core.size_estimate_index[kEstimated] = [this] { called = true; };
  }
};

// A frame whose estimate changed culls nothing: it asks for the anchors,
// the layout and another run, which culls against the new sizes.
TEST_F(EstimatesAndCulling, AChangedEstimateDefersTheCullPass) {
  build(100);
  frame_update(core);
  // The rows joined the scroll view culled: the pass mounts the near ones.
  const tree::ElementNode& near = core.tree().element(key(100));
  const tree::ElementNode& far = core.tree().element(key(298));
  EXPECT_FALSE(near.mounted) << "not mounted in the frame whose estimate changed";
  EXPECT_TRUE(core.estimates_changed);
  EXPECT_TRUE(core.anchors_requested);
  EXPECT_TRUE(core.layout_needed);
  core.estimates_changed = false;

  frame_update(core);
  EXPECT_TRUE(near.mounted);
  EXPECT_FALSE(far.mounted);
  EXPECT_FALSE(core.estimates_changed);
  // The estimated view, last in the content, is far away too: its estimate
  // goes on and its callback waits.
  EXPECT_FALSE(core.tree().element(key(kEstimated)).estimate_paused);
  EXPECT_FALSE(called);
}

// An estimated view that comes near the visible area stops its estimate,
// and the callback that waited for it runs in the next frame update.
TEST_F(EstimatesAndCulling, AnEstimatedViewThatComesNearRunsItsCallback) {
  build(0);
  (void)step();
  EXPECT_TRUE(core.tree().element(key(kEstimated)).estimate_paused);
  EXPECT_TRUE(called);
  EXPECT_TRUE(core.size_estimate_index.empty());
  EXPECT_TRUE(core.paused_estimates.empty());
}

}  // namespace
}  // namespace qel_core::frame::lists
