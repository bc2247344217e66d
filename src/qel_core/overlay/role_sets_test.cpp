// Moving an overlay role bit from one list to the next: only elements whose
// membership changed are touched and queued, stale pairs are skipped, and
// inline pieces queue the text that draws them.
#include "qel_core/overlay/role_sets.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::overlay::role_sets_test {
namespace {

using frame::testing::CoreFixture;

struct OverlayRoleSets : ::testing::Test, CoreFixture {
  OverlayRoleSets() {
    for (records::NodeId id : {3, 5, 7}) {
      create(id);
      insert(1, id);
    }
    step();
  }
  tree::ElementTree& tree() { return core.tree(); }
  std::pair<std::uint32_t, records::NodeId> pair(records::NodeId id) { return {key(id), id}; }
  std::uint8_t roles(records::NodeId id) { return tree().element(key(id)).overlay_roles; }
  bool queued(records::NodeId id) { return (tree().element(key(id)).dirty & tree::dirty::kEventMask) != 0; }
};

TEST_F(OverlayRoleSets, OnlyElementsThatEnterOrLeaveAreTouched) {
  tree::RoleList first{pair(3), pair(5)};
  normalize(first);
  apply_state_set(tree(), {}, first, tree::kRoleOutsidePress);
  EXPECT_EQ(roles(3), tree::kRoleOutsidePress);
  EXPECT_EQ(roles(5), tree::kRoleOutsidePress);
  step();
  tree::RoleList next{pair(7), pair(5)};
  normalize(next);
  apply_state_set(tree(), first, next, tree::kRoleOutsidePress);
  EXPECT_EQ(roles(3), 0);
  EXPECT_EQ(roles(7), tree::kRoleOutsidePress);
  EXPECT_TRUE(queued(3));
  EXPECT_TRUE(queued(7));
  EXPECT_FALSE(queued(5)) << "in both lists";
  // Another bit is kept apart.
  apply_state_set(tree(), {}, next, tree::kRoleTouchAnchor);
  EXPECT_EQ(roles(7), tree::kRoleOutsidePress | tree::kRoleTouchAnchor);
}

TEST_F(OverlayRoleSets, EqualListsChangeNothingAndAStalePairIsSkipped) {
  tree::RoleList list{pair(3)};
  apply_state_set(tree(), {}, list, tree::kRoleOutsidePress);
  step();
  apply_state_set(tree(), list, list, tree::kRoleOutsidePress);
  EXPECT_FALSE(queued(3));
  // A pair whose id no longer matches its slot names another element.
  apply_state_set(tree(), {{key(3), 99}}, {}, tree::kRoleOutsidePress);
  EXPECT_EQ(roles(3), tree::kRoleOutsidePress);
  EXPECT_FALSE(queued(3));
}

TEST_F(OverlayRoleSets, AnInlinePieceQueuesItsTextForATextSync) {
  create(11, frame::testing::kTextKind);
  create(13, frame::testing::kTextKind);
  insert(11, 13);
  insert(1, 11);
  step();
  ASSERT_TRUE(tree().element(key(13)).inline_text) << "a text inside a text is an inline piece";
  apply_state_set(tree(), {}, {pair(13)}, tree::kRoleTouchAnchor);
  EXPECT_TRUE(queued(13));
  EXPECT_NE(tree().element(key(11)).dirty & tree::dirty::kTextContent, 0u);
}

TEST(OverlayRoleSetsDeath, AnEnteringPairWithoutAnElementStopsTheThread) {
  CoreFixture f;
  EXPECT_DEATH(apply_state_set(f.core.tree(), {}, {{123456, 8}}, tree::kRoleOutsidePress), "invalid key");
}

}  // namespace
}  // namespace qel_core::overlay::role_sets_test
