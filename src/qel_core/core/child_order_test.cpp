/*
 * Checks the helpers behind child reordering: the longest increasing run over old positions, the
 * key search around a hint, and the comparison of a parent's children with id lists. The first two
 * tests work on plain vectors; the last builds a small tree under node 1 through CoreFixture. The
 * calls in its final block share two cursors, so their order matters.
 */
#include "qel_core/core/child_order.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core {
namespace {

using list_diff::PositionPair;

// The index in the list becomes the pair's first member and the listed value its old position, so
// {3, 1, 2} gives (0, 3), (1, 1), (2, 2).
std::vector<PositionPair> pairs_of(std::initializer_list<std::uint64_t> old_positions) {
  std::vector<PositionPair> out;
  std::uint64_t i = 0;
  for (std::uint64_t p : old_positions) out.push_back({i++, p});
  return out;
}

TEST(IncreasingRun, KeepsTheLongestStrictlyIncreasingRun) {
  struct Case {
    std::vector<PositionPair> pairs;
    std::size_t length;
  };
  // The pair 2, 2 gives 1 because equal positions do not extend a run. The eight-entry case has
  // several runs of length 4, such as 0, 4, 10, 14, so only the length and the chain are checked,
  // not which run was picked.
  const Case cases[] = {
      {pairs_of({3, 1, 2}), 2}, {pairs_of({2, 2}), 1}, {pairs_of({}), 0},
      {pairs_of({0, 1, 2, 3}), 4}, {pairs_of({3, 2, 1, 0}), 1}, {pairs_of({0, 8, 4, 12, 2, 10, 6, 14}), 4},
  };
  for (const Case& c : cases) {
    const list_diff::IncreasingRun run = list_diff::increasing_run(c.pairs);
    EXPECT_EQ(run.length, c.length);
    // The predecessor chain from the last member is the run, increasing.
    std::size_t seen = 0;
    // Starts above the positions used here, so the first member passes; the walk goes from the
    // run's end to its start, and positions must fall.
    std::uint64_t above = UINT64_MAX;
    for (std::int32_t k = run.last; k >= 0; k = run.predecessors[k]) {
      EXPECT_LT(c.pairs[k].old_position, above);
      above = c.pairs[k].old_position;
      ++seen;
    }
    EXPECT_EQ(seen, c.length);
    if (c.pairs.empty()) {
      EXPECT_EQ(run.last, -1);
    }
  }
  // Over 3, 1, 2 the kept children are those at old positions 1 and 2.
  const std::vector<PositionPair> p = pairs_of({3, 1, 2});
  const std::vector<node_id::NodeId> ids{30, 10, 20};
  EXPECT_EQ(components::kept_child_ids(list_diff::increasing_run(p), p, ids),
            (std::unordered_set<node_id::NodeId>{10, 20}));
}

TEST(FindKeyNear, SearchesOutwardFromTheHintLeftFirst) {
  const std::vector<NodeKey> keys{7, 5, 9, 5, 3};
  // Key 5 stands at 1 and 3, both one step from hint 2, and the left one wins.
  EXPECT_EQ(find_key_near(keys, 5, 2), (std::pair<bool, std::size_t>{true, 1}));
  // A hint past the end still reaches the last key.
  EXPECT_EQ(find_key_near(keys, 3, 99), (std::pair<bool, std::size_t>{true, 4}));
  EXPECT_EQ(find_key_near(keys, 7, 4), (std::pair<bool, std::size_t>{true, 0}));
  EXPECT_EQ(find_key_near(keys, 8, 2).first, false);
  EXPECT_EQ(find_key_near({}, 8, 0).first, false);
}

TEST(ChildOrder, LaidOutChildKeysSkipRootsOfTheirOwnAndListsCompareById) {
  frame::testing::CoreFixture f;
  // Ids 10 to 16 take these kinds in order; of them only 10 and 16, both of kind 0, appear in the
  // expected layout keys.
  const std::uint8_t kinds[] = {0, 8, 9, 10, 11, 16, 0};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const node_id::NodeId id = static_cast<node_id::NodeId>(10 + i);
    f.create(id, kinds[i]);
    f.insert(1, id);
  }
  f.create(20);
  f.core.tree().element_mut(f.key(20)).top_layer = true;
  f.insert(1, 20);
  const ElementTree& tree = f.core.tree();
  const std::vector<std::uint32_t> children = tree.element(f.key(1)).children;
  EXPECT_EQ(components::laid_out_child_keys(tree, children),
            (std::vector<NodeKey>{*tree.element(f.key(10)).layout, *tree.element(f.key(16)).layout}));

  // Children 1 and 2 are ids 11 and 12, so the range 1 to 3 matches although 99 is left over; the
  // range 2 to 2 is empty and matches too.
  const std::vector<node_id::NodeId> ids{11, 12, 99};
  EXPECT_TRUE(views::children_match_ids(tree, children, 1, 3, ids));
  EXPECT_TRUE(views::children_match_ids(tree, children, 1, 2, ids));  // a shorter range that matches
  EXPECT_TRUE(views::children_match_ids(tree, children, 2, 2, ids));
  EXPECT_FALSE(views::children_match_ids(tree, children, 0, 3, ids));
  EXPECT_DEATH(views::children_match_ids(tree, children, 3, 2, ids), "out of bounds");

  // Ids not in use pair with the first later id not in use.
  const std::vector<node_id::NodeId> a{500, 12};
  const std::vector<node_id::NodeId> b{0, 11, 600, 12};
  std::size_t cursor = 0, i = 0;
  // The first call pairs 500 with 600 at index 2 and moves the cursor past 500; the second finds
  // 12 at index 3; the third has nothing left in a.
  EXPECT_TRUE(views::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(i, 2u);
  EXPECT_TRUE(views::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(i, 3u);
  EXPECT_FALSE(views::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(cursor, a.size());
}

}  // namespace
}  // namespace qel_core::core
