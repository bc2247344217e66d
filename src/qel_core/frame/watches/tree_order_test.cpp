/*
 * Checks the tree-order sort on small tables of paths, on an input long enough for the library
 * sort, and on a position without a key. The helpers pack optional paths into one TreePaths and
 * sort the indices 0 to n-1, so an expected result reads as input indices in sorted sequence.
 */
#include "qel_core/frame/watches/tree_order.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace qel_core::frame::watches {
namespace {

using Path = std::optional<std::vector<std::uint32_t>>;

TreePaths make_paths(const std::vector<Path>& items) {
  TreePaths paths;
  for (const Path& p : items) {
    if (!p) {
      paths.keys.push_back({});
      continue;
    }
    // The start is the size of the steps before this path is appended, so the key has to be pushed
    // first. Paths {0, 2} and {0} give the keys (start 0, length 2) and (start 2, length 1).
    paths.keys.push_back({true, static_cast<std::uint32_t>(paths.steps.size()), static_cast<std::uint32_t>(p->size())});
    paths.steps.insert(paths.steps.end(), p->begin(), p->end());
  }
  return paths;
}

std::vector<std::size_t> sorted(const std::vector<Path>& items) {
  TreePaths paths = make_paths(items);
  std::vector<std::size_t> positions(items.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  sort_by_tree_order(positions, paths);
  return positions;
}

TEST(TreeOrderTest, PositionsSortByTheirPaths) {
  using V = std::vector<std::uint32_t>;
  struct Case {
    std::string name;
    std::vector<Path> paths;
    // Input indices, not ranks: {1, 3, 0, 2} says that item 1 comes first and item 2 last.
    std::vector<std::size_t> order;
  };
  const std::vector<Case> cases = {
      {"ancestors first, items without a path last in input order",
       {V{0, 2}, V{0}, std::nullopt, V{0, 1}, std::nullopt},
       {1, 3, 0, 2, 4}},
      {"equal paths keep their input order", {V{3, 1}, V{1}, V{3, 1}, V{1}}, {1, 3, 0, 2}},
      {"steps compare as unsigned numbers", {V{0x8000'0000u}, V{7}}, {1, 0}},
      {"the root's empty path comes first", {V{0}, V{}, std::nullopt}, {1, 0, 2}},
      {"no path at all keeps the order", {std::nullopt, std::nullopt, std::nullopt}, {0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.paths), c.order) << c.name;
}

TEST(TreeOrderTest, LongInputsSortStablyLikeShortOnes) {
  // 30 items (past the insertion-sort size): paths 2, 1, 0 repeated, and
  // every fifth item without a path.
  std::vector<Path> items;
  for (std::uint32_t i = 0; i < 30; ++i) {
    // The remainder is at most 2, so the unsigned subtraction cannot wrap: i = 0, 1, 2 give the
    // steps 2, 1, 0.
    items.push_back(i % 5 == 4 ? Path{} : Path{std::vector<std::uint32_t>{2 - i % 3}});
  }
  // Built without the code under test: one pass per step value in rising order collects indices in
  // input order, which is what a stable sort must yield.
  std::vector<std::size_t> expected;
  for (std::uint32_t step = 0; step < 3; ++step) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] && (*items[i])[0] == step) expected.push_back(i);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) expected.push_back(i);
  }
  EXPECT_EQ(sorted(items), expected);
}

TEST(TreeOrderDeathTest, APositionWithoutAKeyStopsTheThread) {
  TreePaths paths = make_paths({std::vector<std::uint32_t>{0}});
  // There is one key, so position 0 is valid and position 1 is the first one out of range.
  std::vector<std::size_t> positions{0, 1};
  EXPECT_DEATH(sort_by_tree_order(positions, paths), "a tree-order position without a key");
}

}  // namespace
}  // namespace qel_core::frame::watches
