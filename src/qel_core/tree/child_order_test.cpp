/*
 * Checks the pieces a child reorder is built from: the chain of children that can stay in place,
 * the search near a hint, the layout filter and the comparisons with id lists. The chain and the
 * key search run on plain numbers; the others need a fixture tree whose root, node 1, holds the
 * children.
 */
#include "qel_core/tree/child_order.h"

#include <gtest/gtest.h>

#include "qel_core/list/list_diff.h"

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::tree {
namespace {

TEST(LongestIncreasingChain, MarksTheLongestStrictlyIncreasingRunOfOldPositions) {
  struct Case {
    std::vector<std::uint32_t> old_positions;
    std::size_t length;
  };
  const Case cases[] = {
      {{3, 1, 2}, 2}, {{2, 2}, 1}, {{}, 0}, {{0, 1, 2, 3}, 4}, {{3, 2, 1, 0}, 1}, {{0, 8, 4, 12, 2, 10, 6, 14}, 4},
  };
  for (const Case& c : cases) {
    // Several chains can share the greatest length, so the loop checks only that the kept
    // positions rise and how many there are. In 2, 2 just one can stay, because equal positions do
    // not rise.
    const std::vector<bool> kept = list::longest_increasing_chain(c.old_positions);
    ASSERT_EQ(kept.size(), c.old_positions.size());
    std::size_t seen = 0;
    std::uint32_t below = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i]) continue;
      // The first kept position has no predecessor; compared with the initial 0, an old position 0
      // would fail.
      if (seen > 0) {
        EXPECT_GT(c.old_positions[i], below);
      }
      below = c.old_positions[i];
      ++seen;
    }
    EXPECT_EQ(seen, c.length);
  }
  // Over 3, 1, 2 the children kept in place are those at old positions 1 and 2.
  EXPECT_EQ(list::longest_increasing_chain(std::vector<std::uint32_t>{3, 1, 2}),
            (std::vector<bool>{false, true, true}));
}

TEST(FindKeyNear, SearchesOutwardFromTheHintLeftFirst) {
  // Key 5 sits at 1 and 3, both one step from hint 2, so the first expectation shows that the left
  // one wins.
  const std::vector<layout::NodeKey> keys{7, 5, 9, 5, 3};
  EXPECT_EQ(find_key_near(keys, 5, 2), (std::pair<bool, std::size_t>{true, 1}));
  EXPECT_EQ(find_key_near(keys, 3, 99), (std::pair<bool, std::size_t>{true, 4}));
  // Index 0 is four steps from hint 4, the greatest distance five keys allow.
  EXPECT_EQ(find_key_near(keys, 7, 4), (std::pair<bool, std::size_t>{true, 0}));
  EXPECT_EQ(find_key_near(keys, 8, 2).first, false);
  EXPECT_EQ(find_key_near({}, 8, 0).first, false);
}

TEST(ChildOrder, LaidOutChildKeysSkipRootsOfTheirOwnAndListsCompareById) {
  frame::testing::CoreFixture f;
  const std::uint8_t kinds[] = {0, 8, 9, 10, 11, 16, 0};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const records::NodeId id = static_cast<records::NodeId>(10 + i);
    f.create(id, kinds[i]);
    f.insert(1, id);
  }
  f.create(20);
  // Node 20 is to be left out because of this flag, whereas 11 to 15 are left out because of their
  // kinds.
  f.core.tree().element_mut(f.key(20)).top_layer = true;
  f.insert(1, 20);
  const ElementTree& tree = f.core.tree();
  const std::vector<std::uint32_t> children = tree.element(f.key(1)).children.to_vector();
  EXPECT_EQ(tree::laid_out_child_keys(tree, children),
            (std::vector<layout::NodeKey>{*tree.element(f.key(10)).layout, *tree.element(f.key(16)).layout}));

  const std::vector<records::NodeId> ids{11, 12, 99};
  // Positions 1 and 2 hold 11 and 12; the range ends there, so 99 is not compared.
  EXPECT_TRUE(tree::children_match_ids(tree, children, 1, 3, ids));
  EXPECT_TRUE(tree::children_match_ids(tree, children, 1, 2, ids));  // a shorter range that matches
  EXPECT_TRUE(tree::children_match_ids(tree, children, 2, 2, ids));
  // Position 0 holds 10, not 11, so the first comparison already fails.
  EXPECT_FALSE(tree::children_match_ids(tree, children, 0, 3, ids));
  EXPECT_DEATH(tree::children_match_ids(tree, children, 3, 2, ids), "out of bounds");

  // Ids not in use pair with the first later id not in use.
  const std::vector<records::NodeId> a{500, 12};
  const std::vector<records::NodeId> b{0, 11, 600, 12};
  std::size_t cursor = 0, i = 0;
  // Taking 500 moves `i` to 1. Node 11 is in use and does not pair; 600 at position 2 is not in
  // use and does. The 0 at position 0 is not looked at.
  EXPECT_TRUE(tree::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(i, 2u);
  // Taking 12 moves `i` to 3, where `b` holds 12 itself.
  EXPECT_TRUE(tree::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(i, 3u);
  EXPECT_FALSE(tree::next_shared_child(tree, a, &cursor, b, &i));
  EXPECT_EQ(cursor, a.size());
}

}  // namespace
}  // namespace qel_core::tree
