#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {
namespace {

using frame::testing::CoreFixture;

// A parent (10) with four children whose z-orders are given, in tree order
// 20, 22, 24, 26, styled and settled before the parent joins the root.
struct PaintOrderFixture : CoreFixture {
  void build(std::initializer_list<int> z_orders) {
    create(10);
    records::NodeId id = 20;
    for (int z : z_orders) {
      create(id);
      style(id, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(z)}});
      insert(10, id);
      id += 2;
    }
    (void)step();
  }
  std::vector<std::string> inserted_into_parent(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : only(lines, "InsertView")) {
      if (line.find(" in 10") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

// Mounted together, the children's views are appended in paint order:
// z-orders (0, 0, −1, 2) give −1, 0, 0, 2, equal ones in tree order.
TEST(PaintOrder, AMountedSubtreeAppendsItsViewsByStacking) {
  PaintOrderFixture f;
  f.build({0, 0, -1, 2});
  f.insert(1, 10);
  EXPECT_EQ(f.inserted_into_parent(f.step()),
            (std::vector<std::string>{"InsertView 24 in 10", "InsertView 20 in 10", "InsertView 22 in 10",
                                      "InsertView 26 in 10"}));
  // One past the last normal-order child with a view (22 at index 1).
  EXPECT_EQ(f.core.tree().element(f.key(10)).placed_count, 2u);
}

// A child inserted later names the sibling whose view paints just above
// it (by stacking, then tree order), or none to go at the end. The views
// stand as 24 (z −1), 20, 22 (z 0), 26 (z 2).
TEST(PaintOrder, ALaterChildGoesBeforeTheViewJustAboveIt) {
  struct Case {
    const char* name;
    int z;
    records::NodeId before;  // inserted before this child in the tree; 0 appends
    std::string expected;
  };
  const Case cases[] = {
      {"z 1 appended: below the z 2 view", 1, 0, "InsertView 30 in 10 before 26"},
      {"z 0 appended: past the placed views, below the z 2 view", 0, 0, "InsertView 30 in 10 before 26"},
      {"z 0 first in the tree: before the z 0 views", 0, 20, "InsertView 30 in 10 before 20"},
      {"z 0 between the z 0 views", 0, 22, "InsertView 30 in 10 before 22"},
      {"z −2 appended: at the bottom", -2, 0, "InsertView 30 in 10 before 24"},
      {"z −1 first in the tree: before the equal z −1 view", -1, 20, "InsertView 30 in 10 before 24"},
      {"z −1 appended: above the equal z −1 view, below the z 0 views", -1, 0, "InsertView 30 in 10 before 20"},
      {"z 2 before the z 2 view in the tree: below it", 2, 26, "InsertView 30 in 10 before 26"},
      {"z 2 appended: above the equal z 2 view", 2, 0, "InsertView 30 in 10"},
      {"z 3 first in the tree: on top", 3, 20, "InsertView 30 in 10"},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build({0, 0, -1, 2});
    f.insert(1, 10);
    (void)f.step();
    f.create(30);
    f.style(30, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(c.z)}});
    (void)f.step();
    if (c.before != 0) {
      f.insert_before(10, 30, c.before);
    } else {
      f.insert(10, 30);
    }
    EXPECT_EQ(f.inserted_into_parent(f.step()), std::vector<std::string>{c.expected}) << c.name;
  }
}

// A mounted child whose z-order changes moves its view to its new place:
// before the first view that now paints above it, or to the end. The
// views stand as 24 (z −1), 20, 22 (z 0), 26 (z 2).
TEST(PaintOrder, AChangedZOrderMovesTheViewBeforeItsNewAnchor) {
  struct Case {
    const char* name;
    records::NodeId child;
    int z;
    std::string expected;
  };
  const Case cases[] = {
      {"z 0 to 3: on top", 20, 3, "InsertView 20 in 10"},
      {"z 0 to 1: below the z 2 view", 20, 1, "InsertView 20 in 10 before 26"},
      {"z 2 to −2: at the bottom", 26, -2, "InsertView 26 in 10 before 24"},
      {"z −1 to 0: between the z 0 views, by tree order", 24, 0, "InsertView 24 in 10 before 26"},
      {"z 2 to 0: after the z 0 views before it in the tree", 26, 0, "InsertView 26 in 10"},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build({0, 0, -1, 2});
    f.insert(1, 10);
    (void)f.step();
    f.style(c.child, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(c.z)}});
    EXPECT_EQ(f.inserted_into_parent(f.step()), std::vector<std::string>{c.expected}) << c.name;
  }
}

// Culled children leave the placed count: once the last placed view is
// gone, a normal-order child appended after it no longer finds the
// culled tail, and one inserted before a remaining view still goes there.
TEST(PaintOrder, CullingTheLastPlacedViewLowersThePlacedCount) {
  PaintOrderFixture f;
  f.build({0, 0, 0, 0});
  f.insert(1, 10);
  (void)f.step();
  ElementTree& tree = f.core.tree();
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 4u);
  tree.cull_child(f.key(26));
  tree.cull_child(f.key(24));
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 2u);
  tree.cull_child(f.key(20));
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 2u);
  (void)f.step();
  // Mounted again, 24 goes at the end (nothing placed after it) and raises
  // the count; 20 goes before 22.
  tree.uncull_child(f.key(10), f.key(24), 2);
  tree.uncull_child(f.key(10), f.key(20), 0);
  EXPECT_EQ(tree.element(f.key(10)).placed_count, 3u);
  EXPECT_EQ(f.inserted_into_parent(f.step()),
            (std::vector<std::string>{"InsertView 24 in 10", "InsertView 20 in 10 before 22"}));
}

}  // namespace
}  // namespace qel_core::tree
