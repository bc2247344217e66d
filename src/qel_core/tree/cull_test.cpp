#include "qel_core/tree/cull.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel_core::core::inline layout::cull {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Child {
  float x = 0, y = 0, width = 100, height = 50;
  NodeKind kind = NodeKind::View;
  bool layout = true;
  bool mounted = false;
  bool transformed = false;
};

struct CullFixture : ::testing::Test {
  ElementTree tree;
  node_id::NodeId next_id = 2;
  std::uint32_t container = make({}, true);

  std::uint32_t make(const Child& c, bool layout) {
    std::optional<LayoutStyleRecord> style;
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
    node.frame = {c.x, c.y, c.width, c.height};
    node.view_created = c.mounted;
    if (c.transformed) {
      auto style = std::make_shared<style::ComputedStyle>(style::make_computed_style());
      style->transform_runs[0] = 1;
      node_extra_mut(node).computed_style = style;
    }
  }
  std::optional<AxisIndex> index(bool horizontal = false) { return axis_index(tree, container, horizontal); }
};

TEST_F(CullFixture, StackedChildrenIndexTheirStartsAndEnds) {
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
  for (int i = 0; i < 5; ++i) add({.y = 50.0f * static_cast<float>(i), .mounted = i == 1 || i == 3});
  std::optional<AxisIndex> got = index();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first_mounted, 1u);
  EXPECT_EQ(got->last_mounted, 4u);
  EXPECT_EQ(got->first_mounted_work, 1u);
  EXPECT_EQ(got->last_mounted_work, 4u);
}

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
    container = make({}, true);
    add({.y = 0});
    add(c.second);
    EXPECT_FALSE(index()) << c.name;
  }
}

TEST_F(CullFixture, AnEmptyContainerHasAnEmptyIndex) {
  std::optional<AxisIndex> got = index();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->count, 0u);
  EXPECT_EQ(got->first_mounted, kNoChild);
}

}  // namespace
}  // namespace qel_core::core::layout::cull
