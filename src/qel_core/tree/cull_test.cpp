/*
 * Checks the axis index and the cull watch on small trees built by hand. The index tests write
 * frames straight into the children and read the result of axis_index. The extent tests call
 * translation_extent on single elements outside a tree. The watch tests change hover, focus,
 * classes or parentage through the tree's own calls, then compare the cached flag and the subtree
 * counts, which must have followed without a separate update.
 */
#include "qel_core/tree/cull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace qel_core::tree {
namespace {

// Stands for a coordinate or size that layout has not filled in yet.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults describe a plain 100 x 50 view that stays in its box, so a test names just the
// field it is about.
struct Child {
  float x = 0, y = 0, width = 100, height = 50;
  NodeKind kind = NodeKind::View;
  bool layout = true;
  bool mounted = false;
  bool transformed = false;
};

// The order of the members matters: `container` is initialised by make(), which uses `tree` and
// `next_id`, so both must be declared before it.
struct CullFixture : ::testing::Test {
  ElementTree tree;
  records::NodeId next_id = 2;
  std::uint32_t container = make({}, true);

  // The `layout` argument decides whether a layout node is made; `c.layout` is not read here, and
  // add() passes it on.
  std::uint32_t make(const Child& c, bool layout) {
    std::optional<layout::LayoutStyleRecord> style;
    if (layout) style.emplace();
    std::uint32_t k = tree.create_element(next_id, ElementKind::view, style);
    tree.element_mut(k).node_kind = c.kind;
    next_id += 2;
    return k;
  }
  void add(const Child& c) {
    std::uint32_t k = make(c, c.layout);
    tree.append_child(container, k);
    ElementNode& node = tree.element_mut(k);
    // The frame is set by hand, and no layout pass runs that could overwrite it.
    node.frame = {c.x, c.y, c.width, c.height};
    node.view_created = c.mounted;
    if (c.transformed) {
      auto style = std::make_shared<style::ComputedStyle>(style::make_computed_style());
      // Gives the style one transform step without saying what it does. The presence of a step is
      // enough for stays_in_box to refuse the child.
      style->transform_runs[0] = 1;
      node.computed_style = style;
    }
  }
  std::optional<AxisIndex> index(bool horizontal = false) { return axis_index(tree, container, horizontal); }
};

TEST_F(CullFixture, StackedChildrenIndexTheirStartsAndEnds) {
  // Each box is 50 high, so a child starts exactly where the one before it ends. Touching boxes
  // are in order.
  for (float y : {0.0f, 50.0f, 100.0f}) add({.y = y});
  std::optional<AxisIndex> got = index();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->starts, (std::vector<float>{0, 50, 100}));
  EXPECT_EQ(got->ends, (std::vector<float>{50, 100, 150}));
  EXPECT_EQ(got->count, 3u);
  EXPECT_EQ(got->first_mounted, kNoChild);
  EXPECT_EQ(got->last_mounted, 0u);
  // Along x the same children all start at 0, which repeats are allowed.
  got = index(true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ends, (std::vector<float>{100, 100, 100}));
}

TEST_F(CullFixture, TheMountedRangeSpansTheChildrenWithViews) {
  // The range is one span, not a set: with views on children 1 and 3 it runs from 1 up to but not
  // including 4, and so takes in child 2, which has no view.
  for (int i = 0; i < 5; ++i) add({.y = 50.0f * static_cast<float>(i), .mounted = i == 1 || i == 3});
  std::optional<AxisIndex> got = index();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first_mounted, 1u);
  EXPECT_EQ(got->last_mounted, 4u);
  EXPECT_EQ(got->first_mounted_work, 1u);
  EXPECT_EQ(got->last_mounted_work, 4u);
}

// The first child always covers 0 to 50 and the second breaks one rule. With y 0 and height 20 the
// start repeats, which is allowed, but the end of 20 lies before 50. With y -5 the start itself
// goes backwards.
TEST_F(CullFixture, ChildrenThatMayLeaveTheirBoxGiveNoIndex) {
  struct Case {
    const char* name;
    Child second;
  };
  const Case cases[] = {
      {"zero height", {.y = 50, .height = 0}},
      {"never laid out", {.y = kNaN}},
      {"end before the previous end", {.y = 0, .height = 20}},
      {"start before the previous start", {.y = -5}},
      {"overlay", {.y = 50, .kind = NodeKind::Overlay}},
      {"screen", {.y = 50, .kind = NodeKind::Screen}},
      {"transform", {.y = 50, .transformed = true}},
      {"no layout node", {.y = 50, .layout = false}},
  };
  for (const Case& c : cases) {
    // A new container for each case, so that the children of the case before cannot be what spoils
    // the index.
    container = make({}, true);
    add({.y = 0});
    add(c.second);
    EXPECT_FALSE(index()) << c.name;
  }
}

// Having no children is a valid index with a count of 0, different from the missing index that a
// child out of its box causes.
TEST_F(CullFixture, AnEmptyContainerHasAnEmptyIndex) {
  std::optional<AxisIndex> got = index();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->count, 0u);
  EXPECT_EQ(got->first_mounted, kNoChild);
}

// ---- the cull watch ----------------------------------------------------------

using style::StepKind;

// `value` is the fixed amount. With a `handle` the step is animated, and its reach is looked up
// under that number.
struct Step {
  StepKind kind;
  float value;
  std::optional<std::uint32_t> handle = std::nullopt;
};

// An element of `width` x `height` (NaN: not laid out) with the steps as
// its transform; sticky when asked.
ElementNode transformed(std::initializer_list<Step> steps, float width = 200, float height = 100, bool sticky = false) {
  ElementNode n;
  // Any key will do: the element belongs to no tree, and translation_extent does not look at the
  // layout node.
  n.layout = layout::NodeKey{0};
  // Fraction steps take their size from this rectangle, the width from index 2 and the height from
  // index 3.
  n.window_rect = {0, 0, width, height};
  auto style = std::make_shared<style::ComputedStyle>(style::make_computed_style());
  std::size_t i = 0;
  for (const Step& step : steps) style->transform_steps[i++] = {step.value, step.kind, step.handle};
  // All steps are counted in a single run, which gives the style its step count. The list must fit
  // the fixed step array, as the loop above does not check.
  style->transform_runs[3] = static_cast<std::uint8_t>(i);
  style->position_sticky = sticky;
  n.computed_style = style;
  return n;
}

// The table knows 7 with a bounded range, 8 with an infinite one, and not 9. Steps of 10 and -4
// along x must give 14 and not 6, since magnitudes add up. The range from -30 to 20 gives 30, its
// larger magnitude.
TEST(TranslationExtent, TranslationsSumTheirReachAndOtherStepsMustBeIdentities) {
  animation::ReachTable reach;
  reach[7] = animation::ValueNode{.value = {-30, 20}};
  reach[8] = animation::ValueNode{.value = {0, std::numeric_limits<float>::infinity()}};
  using Extent = std::optional<std::array<float, 2>>;
  struct Case {
    const char* name;
    ElementNode node;
    Extent want;
  };
  Case cases[] = {
      {"no transform", transformed({}), Extent{{0, 0}}},
      {"x 10 and y -5", transformed({{StepKind::TranslateX, 10}, {StepKind::TranslateY, -5}}), Extent{{10, 5}}},
      {"two x steps add their magnitudes", transformed({{StepKind::TranslateX, 10}, {StepKind::TranslateX, -4}}),
       Extent{{14, 0}}},
      {"a scale of 1 and a rotation of 0 move nothing",
       transformed({{StepKind::TranslateX, 10}, {StepKind::Scale, 1}, {StepKind::RotateZ, 0}}), Extent{{10, 0}}},
      {"a rotation of 15", transformed({{StepKind::TranslateX, 10}, {StepKind::RotateZ, 15}}), std::nullopt},
      {"a scale of 2", transformed({{StepKind::Scale, 2}}), std::nullopt},
      {"half the width", transformed({{StepKind::TranslateXFraction, -0.5f}}), Extent{{100, 0}}},
      {"a fraction of a width not laid out", transformed({{StepKind::TranslateXFraction, 0.5f}}, kNaN),
       std::nullopt},
      {"a zero fraction of a height not laid out", transformed({{StepKind::TranslateYFraction, 0}}, 200, kNaN),
       Extent{{0, 0}}},
      {"sticky", transformed({}, 200, 100, true), std::nullopt},
      {"an animated y between -30 and 20", transformed({{StepKind::TranslateY, 0, 7}}), Extent{{0, 30}}},
      {"an animated y without bound", transformed({{StepKind::TranslateY, 0, 8}}), std::nullopt},
      {"an animated y the table does not know", transformed({{StepKind::TranslateY, 0, 9}}), std::nullopt},
      {"an animated scale", transformed({{StepKind::Scale, 1, 7}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(translation_extent(c.node, &reach), c.want) << c.name;
  // Without the table an animated step has no known reach.
  EXPECT_EQ(translation_extent(transformed({{StepKind::TranslateY, 0, 7}}), nullptr), std::nullopt);
}

// Root > outer > mid > leaf, every element with a layout node.
struct CullWatchFixture : ::testing::Test {
  ElementTree tree;
  records::NodeId next_id = 2;
  std::uint32_t root = make();
  std::uint32_t outer = child_of(root);
  std::uint32_t mid = child_of(outer);
  std::uint32_t leaf = child_of(mid);

  // The kind is passed at creation because the watch test runs there; setting it afterwards would
  // leave the flag as it was for a plain view.
  std::uint32_t make(NodeKind kind = NodeKind::View) {
    const std::uint32_t k =
        tree.create_element(next_id, ElementKind::view, layout::LayoutStyleRecord{}, kind);
    next_id += 2;
    return k;
  }
  std::uint32_t child_of(std::uint32_t parent, NodeKind kind = NodeKind::View) {
    const std::uint32_t k = make(kind);
    tree.append_child(parent, k);
    return k;
  }
  // Listed from the root down to the leaf, each number including the element itself.
  std::vector<std::int32_t> counts() const {
    std::vector<std::int32_t> out;
    for (std::uint32_t k : {root, outer, mid, leaf}) out.push_back(tree.element(k).subtree_totals(0));
    return out;
  }
};

// A hovered view is watched, and every ancestor counts it; hover gone, the
// counts go back. An ancestor that paints in a layer of its own ends the
// walk.
TEST_F(CullWatchFixture, AHoveredViewIsCountedUpToItsLayer) {
  tree.classes().set_hover(leaf, true);
  EXPECT_TRUE(tree.element(leaf).cull_watched);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{1, 1, 1, 1}));
  tree.classes().set_hover(leaf, false);
  EXPECT_FALSE(tree.element(leaf).cull_watched);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{0, 0, 0, 0}));

  // Written directly, so the watch test does not run again for `mid` and its own flag stays off.
  // The 1 expected for it below is the leaf's: the walk counts the layer element and stops there,
  // leaving `outer` and `root` at 0.
  tree.element_mut(mid).outside_flow = true;
  tree.classes().set_hover(leaf, true);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{0, 0, 1, 1}));
  // The walk down must end at the same element as the walk up; otherwise `outer` and `root` would
  // fall to -1.
  tree.classes().set_hover(leaf, false);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

// An input is watched from its creation; inserting it brings its count to
// the ancestors and removing it takes it away. Focus on a view counts the
// same way as hover.
TEST_F(CullWatchFixture, AnInputCountsWhereverItIsInserted) {
  const std::uint32_t input = make(NodeKind::Input);
  EXPECT_TRUE(tree.element(input).cull_watched);
  EXPECT_EQ(tree.element(input).subtree_totals(0), 1);
  // The input arrives with a count of 1, which is added to the leaf and to everything above it.
  tree.append_child(leaf, input);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{1, 1, 1, 1}));
  // `mid` now counts itself and the input below it, as do `outer` and `root`. The leaf lies below
  // `mid` and keeps its 1.
  tree.classes().set_state_flags(mid, kStateFocus);
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{2, 2, 2, 1}));
  // Takes away the input's share alone. The focus on `mid` still counts from there upwards.
  tree.detach_node(input, {});
  EXPECT_EQ(counts(), (std::vector<std::int32_t>{1, 1, 1, 0}));
}

// An element of any kind, with or without a layout node, is watched from
// its creation exactly when the watch test takes it, and counts itself.
TEST_F(CullWatchFixture, NewElementsAreWatchedAsTheTestSaysForEveryKind) {
  std::vector<NodeKind> watched;
  // Runs through the enum by value, so kinds numbered up to GpuView are tried without being
  // listed.
  for (int k = 0; k <= static_cast<int>(NodeKind::GpuView); ++k) {
    for (const bool with_layout : {false, true}) {
      SCOPED_TRACE(testing::Message() << k << (with_layout ? " with layout" : " without"));
      const auto kind = static_cast<NodeKind>(k);
      std::optional<layout::LayoutStyleRecord> style;
      if (with_layout) style.emplace();
      const std::uint32_t made = tree.create_element(next_id, ElementKind::view, style, kind);
      next_id += 2;
      // Asks the test itself, so this loop shows that creation applies it, not that its answer is
      // right for a kind. The checks after the loop name a few kinds outright for that.
      const bool want = cull_watch_test(tree.element(made));
      EXPECT_EQ(tree.element(made).cull_watched, want);
      EXPECT_EQ(tree.element(made).subtree_totals(0), want ? 1 : 0);
      // Kept for elements with a layout node, because cull_watch_test asks watch_by_layout, and so
      // looks at the layer kinds, just for those.
      if (want && with_layout) watched.push_back(kind);
    }
  }
  // Screens, inputs and the other kinds that draw on their own are among
  // them; a plain view is not.
  for (NodeKind kind : {NodeKind::Screen, NodeKind::Input, NodeKind::Scroll, NodeKind::Overlay}) {
    EXPECT_NE(std::find(watched.begin(), watched.end(), kind), watched.end()) << static_cast<int>(kind);
  }
  EXPECT_EQ(std::find(watched.begin(), watched.end(), NodeKind::View), watched.end());
}

// A rotation from the classes makes the element watched; a translation
// keeps it judged by its box.
TEST_F(CullWatchFixture, ClassesThatRotateAreWatchedAndTranslationsAreNot) {
  tree.classes().apply_class_text(leaf, "translate-x-4 -translate-y-2");
  EXPECT_FALSE(tree.element(leaf).cull_watched);
  // A step is 4 px here, so the classes move the leaf by 16 along x and by -8 along y, which
  // counts as 8. No reach table is needed, as neither step is animated.
  EXPECT_EQ(translation_extent(tree.element(leaf), nullptr), (std::optional<std::array<float, 2>>{{16, 8}}));
  tree.classes().apply_class_text(leaf, "rotate-12");
  // A rotation by 12 is not the identity, so translation_extent gives nothing and watch_by_layout
  // takes the element.
  EXPECT_TRUE(tree.element(leaf).cull_watched);
  EXPECT_EQ(tree.element(root).subtree_totals(0), 1);
  tree.classes().apply_class_text(leaf, "");
  EXPECT_FALSE(tree.element(leaf).cull_watched);
  EXPECT_EQ(tree.element(root).subtree_totals(0), 0);
}

}  // namespace
}  // namespace qel_core::tree
