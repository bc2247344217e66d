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
}

// A child inserted later goes after the views that paint below it (by
// stacking, then tree order) and before the first that paints above it,
// or at the end when none does.
TEST(PaintOrder, ALaterChildGoesToItsPlaceInPaintOrder) {
  struct Case {
    const char* name;
    int z;
    bool first;  // inserted before child 20 rather than appended
    std::string expected;
  };
  const Case cases[] = {
      {"z 1 appended: below the z 2 view", 1, false, "InsertView 30 in 10 at 3"},
      {"z 0 appended: after the z 0 views", 0, false, "InsertView 30 in 10 at 3"},
      {"z 0 first in the tree: before the z 0 views", 0, true, "InsertView 30 in 10 at 1"},
      {"z −2 appended: at the bottom", -2, false, "InsertView 30 in 10 at 0"},
      {"z 3 first in the tree: on top", 3, true, "InsertView 30 in 10"},
  };
  for (const Case& c : cases) {
    PaintOrderFixture f;
    f.build({0, 0, -1, 2});
    f.insert(1, 10);
    (void)f.step();
    f.create(30);
    f.style(30, {{"height", style::StyleInput::num(10)}, {"zIndex", style::StyleInput::num(c.z)}});
    (void)f.step();
    if (c.first) {
      f.insert_before(10, 30, 20);
    } else {
      f.insert(10, 30);
    }
    EXPECT_EQ(f.inserted_into_parent(f.step()), std::vector<std::string>{c.expected}) << c.name;
  }
}

}  // namespace
}  // namespace qel_core::tree
