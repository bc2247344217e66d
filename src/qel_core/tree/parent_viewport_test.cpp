#include "qel_core/tree/parent_viewport.h"

#include <gtest/gtest.h>

#include <limits>

#include "qel_core/tree/element_tree.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/viewport_lists.h"

namespace qel_core::tree {
namespace {

struct ViewportFixture : ::testing::Test {
  tree::ElementTree tree;
  ViewportState state;
  records::NodeId next_id = 2;
  std::uint32_t make() {
    const std::uint32_t k = tree.create_element(next_id, tree::ElementKind::view, std::nullopt);
    next_id += 2;
    return k;
  }
};

TEST_F(ViewportFixture, UnregisteringLeavesTheRegistryAndQueuesARefresh) {
  const std::uint32_t viewport = make();
  const std::uint32_t a = make();
  const std::uint32_t b = make();
  state.registries[viewport] = {a, b, a};
  state.scroll[a] = {{11, 12}, viewport, false, true};
  state.scroll[b] = {{}, viewport, false, true};
  unregister(state, tree, a);
  EXPECT_EQ(state.registries[viewport], (std::vector<std::uint32_t>{b}));
  EXPECT_TRUE(state.scroll[a].entries.empty());
  EXPECT_EQ(state.scroll[a].viewport, std::nullopt);
  EXPECT_EQ(state.refresh, (std::vector<std::uint32_t>{viewport}));
  // Without entries nothing needs a refresh.
  unregister(state, tree, b);
  EXPECT_TRUE(state.registries[viewport].empty());
  EXPECT_EQ(state.refresh.size(), 1u);
  unregister(state, tree, make());  // no scroll state
}

TEST_F(ViewportFixture, MarkingDirtyCountsTheRegisteredElements) {
  const std::uint32_t viewport = make();
  const std::uint32_t a = make();
  const std::uint32_t b = make();
  EXPECT_EQ(mark_registered_dirty(state, viewport), 0u);
  state.registries[viewport] = {a, b};
  state.scroll[a] = {};
  state.scroll[b] = {};
  EXPECT_EQ(mark_registered_dirty(state, viewport), 2u);
  EXPECT_TRUE(state.scroll[a].dirty);
  EXPECT_TRUE(state.scroll[b].dirty);
}

}  // namespace
}  // namespace qel_core::tree

namespace qel_core::tree {
namespace {

// A range out of order or with a NaN bound never stops the thread: it
// gives its minimum, or the bound that is a number; a range not known
// leaves the value alone.
TEST(ClampToRange, BadRangesGiveTheirMinimum) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ScrollRange range;
    float value, clamped;
  };
  const Case cases[] = {
      {"inside", {true, 0, 100}, 50, 50},
      {"above", {true, 0, 100}, 150, 100},
      {"below", {true, -10, 100}, -50, -10},
      {"inverted", {true, 80, 20}, 50, 80},
      {"no minimum", {true, kNaN, 60}, 100, 60},
      {"no maximum", {true, 30, kNaN}, 100, 30},
      {"no bounds", {true, kNaN, kNaN}, 70, 70},
      {"not known", {false, 0, 10}, 70, 70},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(clamp_to_range(c.value, c.range), c.clamped) << c.name;
}

struct ScrollRangeTest : ::testing::Test, frame::testing::CoreFixture {
  static constexpr std::uint8_t kScrollKind = 3;
  static constexpr records::NodeId kView = 2;
  void SetUp() override {
    create(kView, kScrollKind);
    style(kView, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(400)}});
    insert(1, kView);
    for (records::NodeId id : {10, 12, 14}) {
      create(id);
      style(id, {{"height", style::StyleInput::num(300)}});
      insert(kView, id);
    }
    (void)step();
  }
  tree::ScrollViewRecord& scroll() { return *core.tree().element_mut(key(kView)).scroll_view(); }
};

// The range runs from minus the leading inset to the content's end plus
// the trailing inset, less the view's length.
TEST_F(ScrollRangeTest, TheRangeFollowsTheContentAndItsInsets) {
  EXPECT_EQ(scroll_range(core, key(kView)), (ScrollRange{true, 0, 500}));
  scroll().content_insets = {20, 0, 30, 0};
  EXPECT_EQ(scroll_range(core, key(kView)), (ScrollRange{true, -20, 530}));
  EXPECT_FALSE(scroll_range(core, key(10)).known) << "no scroll view";
}

// Pending scrolls add up within a frame and queue the view once; the
// position they lead to is clamped when it moves to a target.
TEST_F(ScrollRangeTest, PendingScrollsAddUpAndQueueTheViewOnce) {
  scroll().reported_y = 100;
  scroll().position_valid = true;
  adjust_scroll(core, key(kView), 0, kAdjustOnly, 30);
  adjust_scroll(core, key(kView), 0, kAdjustOnly, -10);
  EXPECT_EQ(core.scroll_requests, (std::vector<std::uint32_t>{key(kView)}));
  EXPECT_EQ(scroll().pending_kind, kAdjustOnly);
  EXPECT_FLOAT_EQ(scroll_position(core, key(kView)), 120);
  adjust_scroll(core, key(kView), 900, kAdjustAndAnimate, 5);
  EXPECT_EQ(scroll().pending_kind, kAdjustAndAnimate);
  EXPECT_FLOAT_EQ(scroll().pending_adjust, 25);
  EXPECT_FLOAT_EQ(scroll_position(core, key(kView)), 500) << "the target is clamped";
  adjust_scroll(core, key(kView), 0, kAdjustOnly, 1);
  EXPECT_EQ(scroll().pending_kind, kAdjustAndAnimate) << "an adjustment keeps the target";
  EXPECT_EQ(core.scroll_requests.size(), 1u);
  // An element without a scroll view has nothing to scroll.
  adjust_scroll(core, key(10), 0, kAdjustOnly, 1);
  EXPECT_EQ(core.scroll_requests.size(), 1u);
}

// Where a scroll view's content stands: the reported offset, with along
// its axis the steps the UI thread has not confirmed and then the pending
// scroll of the frame; across its axis the reported offset stays.
TEST_F(ScrollRangeTest, TheExtentAppliesTheUnconfirmedStepsAndThePendingScrollAlongTheAxis) {
  using Step = ScrollViewRecord::ScrollStep;
  struct Case {
    const char* name;
    bool horizontal;
    std::vector<Step> steps;
    std::uint8_t pending;
    float adjust;
    float target;
    std::pair<float, float> extent;
  };
  // Reported at (7, 100); the content runs 0 to 500 along the vertical axis.
  const Case cases[] = {
      {"nothing asked for", false, {}, kNoPendingScroll, 0, 0, {7, 100}},
      {"a relative step adds", false, {{1, false, false, 30}}, kNoPendingScroll, 0, 0, {7, 130}},
      {"an absolute step replaces, a later relative one adds",
       false, {{1, true, false, 40}, {2, false, true, 5}}, kNoPendingScroll, 0, 0, {7, 45}},
      {"an adjustment adds to the stepped offset", false, {{1, false, false, 30}}, kAdjustOnly, -10, 0, {7, 120}},
      {"a move to a target is clamped to the range", false, {{1, false, false, 30}}, kMoveToTarget, 20, 900,
       {7, 500}},
      {"an animated move below the range gives its minimum", false, {}, kAdjustAndAnimate, 0, -50, {7, 0}},
      {"a horizontal view steps its x", true, {{1, false, false, 30}}, kNoPendingScroll, 0, 0, {37, 100}},
  };
  for (const Case& c : cases) {
    scroll().reported_x = 7;
    scroll().reported_y = 100;
    scroll().position_valid = true;
    scroll().horizontal = c.horizontal;
    scroll().scroll_steps = c.steps;
    scroll().pending_kind = c.pending;
    scroll().pending_adjust = c.adjust;
    scroll().pending_target = c.target;
    EXPECT_EQ(scroll_extent(core, key(kView)), c.extent) << c.name;
    EXPECT_FLOAT_EQ(scroll_position(core, key(kView)), c.horizontal ? c.extent.first : c.extent.second) << c.name;
  }
  scroll().position_valid = false;
  scroll().scroll_steps.clear();
  scroll().pending_kind = kNoPendingScroll;
  EXPECT_EQ(scroll_extent(core, key(kView)), (std::pair<float, float>{0, 0})) << "before the first report";
}

}  // namespace
}  // namespace qel_core::tree
