/*
 * Runs the tree searches on small trees built through the core fixture, with roles, positions and
 * overlay flags written straight into the nodes. Each test changes its tree step by step, so later
 * expectations depend on the earlier edits and their order matters.
 */
#include "qel_core/frame/transitions/tree_search.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::transitions {
namespace {

using frame::testing::CoreFixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct TreeSearch : ::testing::Test, CoreFixture {
  const tree::ElementTree& tree() { return core.tree(); }
  // Installs a fresh accessibility record each time, so a second call for the same element
  // replaces the earlier role.
  void role(records::NodeId id, std::uint8_t value) {
    tree::ElementNode& n = core.tree().element_mut(key(id));
    n.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
    n.accessibility()->role = value;
  }
  void at(records::NodeId id, float x, float y) {
    auto& r = core.tree().element_mut(key(id)).window_rect;
    r[0] = x;
    r[1] = y;
  }
  // A chain 3 > 5 > 7 > 9 under the root, mounted.
  void chain() {
    // Links the chain from the bottom up; the last insert hangs the whole of it under the root,
    // which mounts it.
    for (records::NodeId id : {3, 5, 7, 9}) create(id);
    insert(7, 9);
    insert(5, 7);
    insert(3, 5);
    insert(1, 3);
  }
};

TEST_F(TreeSearch, APopupRoleIsFoundWithinTheDepthOutsideOverlays) {
  chain();
  role(9, kMenuRole);
  struct Case {
    std::uint64_t depth;
    std::optional<std::uint8_t> found;
  };
  // Element 9 lies three levels below 3, so depth 2 just misses it and depth 3 just reaches it.
  for (const Case& c : {Case{2, std::nullopt}, Case{3, kMenuRole}, Case{9, kMenuRole}}) {
    EXPECT_EQ(find_popup_role(tree(), key(3), c.depth), c.found) << "depth " << c.depth;
  }
  role(3, kListBoxRole);
  EXPECT_EQ(find_popup_role(tree(), key(3), 0), kListBoxRole) << "depth 0 looks at the element itself";
  // Role 1 is neither a menu nor a list box, so it no longer ends the search at element 3.
  role(3, 1);
  EXPECT_EQ(find_popup_role(tree(), key(5), 0), std::nullopt);
  // An overlay below, or a child hosted as an overlay layer, is not entered.
  create(11, messages::element_kind::kOverlay);
  create(13);
  role(13, kListBoxRole);
  insert(11, 13);
  insert(3, 11);
  create(15);
  create(17);
  role(17, kListBoxRole);
  insert(15, 17);
  insert(3, 15);
  core.tree().element_mut(key(15)).overlay_layer = true;
  // Takes the menu role off the chain, which leaves only 13, under the overlay, and 17, under the
  // hosted layer, as possible finds.
  role(9, 0);
  EXPECT_EQ(find_popup_role(tree(), key(3), 5), std::nullopt);
  // Clearing the flag is the only change, so it alone decides whether 17 is reached; 13 stays
  // hidden under its overlay.
  core.tree().element_mut(key(15)).overlay_layer = false;
  EXPECT_EQ(find_popup_role(tree(), key(3), 5), kListBoxRole);
}

TEST_F(TreeSearch, TheLastInOrderIsTheDeepestLastEligibleElement) {
  chain();
  create(11);
  insert(3, 11);
  // Element 11 was inserted after 5 and is the last child of 3, so it wins although the chain
  // through 5 goes deeper.
  EXPECT_EQ(last_in_order(tree(), key(3)), 11u);
  EXPECT_EQ(last_in_order(tree(), key(5)), 9u);
  create(13, messages::element_kind::kOverlay);
  insert(11, 13);
  EXPECT_EQ(last_in_order(tree(), key(11)), 11u) << "an only child that is an overlay: the element itself";
  // Starting at an overlay gives nothing, as the start is held to the same rule as the children.
  EXPECT_EQ(last_in_order(tree(), key(13)), std::nullopt);
  create(15);
  EXPECT_EQ(last_in_order(tree(), key(15)), std::nullopt) << "not mounted";
}

TEST_F(TreeSearch, KeysSortByPositionStablyInTheTotalOrderOfFloats) {
  // The elements are never inserted: sorting reads only their rectangles, not their place in the
  // tree.
  for (records::NodeId id : {3, 5, 7, 9, 11}) create(id);
  at(3, 10, 5);
  at(5, kNaN, 0);
  at(7, 10, 5);
  at(9, 10, 1);
  at(11, -0.0f, 9);
  std::vector<std::uint32_t> keys{key(3), key(5), key(7), key(9), key(11)};
  sort_by_position(keys, tree(), true);
  // By x, 11 leads with -0 and 5 trails with NaN. The three at x 10 are split by y: 9 has 1, while
  // 3 and 7 tie at 5 and stay in input order.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{key(11), key(9), key(3), key(7), key(5)}))
      << "by x then y; equal pairs keep their order; NaN last";
  sort_by_position(keys, tree(), false);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{key(5), key(9), key(3), key(7), key(11)})) << "by y then x";
  // Past the insertion sort's length the general sort gives the same.
  std::vector<std::uint32_t> many;
  // Six copies of the five keys make 30, above the limit of 20.
  for (int i = 0; i < 6; ++i) many.insert(many.end(), {key(3), key(5), key(7), key(9), key(11)});
  sort_by_position(many, tree(), true);
  EXPECT_EQ(std::vector<std::uint32_t>(many.begin(), many.begin() + 6), std::vector<std::uint32_t>(6, key(11)));
  EXPECT_EQ(many.back(), key(5));
  // Negation flips the sign bit of the NaN, which moves it from the far end of the order to the
  // front, ahead of element 11's -0.
  const float negative_nan = -kNaN;
  at(9, negative_nan, 0);
  std::vector<std::uint32_t> pair{key(11), key(9)};
  sort_by_position(pair, tree(), true);
  EXPECT_EQ(pair.front(), key(9)) << "a negative NaN before everything";
}

}  // namespace
}  // namespace qel_core::frame::transitions
