// Follow handles and targets, and shared element names, set through
// SetNativeProp commands.
#include "qel_core/commands/follow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::commands {
namespace {

namespace prop = messages;
using messages::PropKind;

constexpr NodeId kNode = 2;

using testing::pv;
using testing::shared;

struct FollowFixture : ::testing::Test {
  Dispatcher d;
  void SetUp() override {
    ASSERT_TRUE(d.apply_op({messages::CreateElement{kNode, 0}}));
    ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, kNode}}));
  }
  std::uint32_t key() { return *d.key_of(kNode); }
  void apply(prop::PropValue v) { ASSERT_TRUE(d.apply_op({messages::SetNativeProp{kNode, std::move(v)}})); }
  const tree::FollowRecord* record() { return follow_state_mut(d.tree_mut(), d.follow_mut(), key(), false); }
};

TEST_F(FollowFixture, TheSameHandleTwiceChangesOnceAndHoldsOneReference) {
  tree::NodeHandle handle = reactive::make_value<NodeId>(NodeId{8});
  d.tree_mut().set_frame_needed(false);
  apply(pv(PropKind::FollowHandle, handle));
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->handle.get(), handle.get());
  EXPECT_TRUE(d.follow().changed);
  EXPECT_EQ(d.follow().list, std::vector<std::uint32_t>{key()});
  // Made on a displayed node: its layout is marked and a frame asked for.
  EXPECT_TRUE(d.tree().frame_needed());
  EXPECT_EQ(handle.use_count(), 2u);

  d.follow_mut().changed = false;
  apply(pv(PropKind::FollowHandle, handle));
  EXPECT_FALSE(d.follow().changed);
  EXPECT_EQ(handle.use_count(), 2u);

  // Clearing releases the handle and keeps the record and the list entry.
  apply(pv(PropKind::FollowHandle));
  EXPECT_TRUE(d.follow().changed);
  EXPECT_EQ(handle.use_count(), 1u);
  ASSERT_TRUE(record());
  EXPECT_EQ(d.follow().list.size(), 1u);
}

TEST_F(FollowFixture, ATargetOfNoneOnANodeWithoutARecordMakesNone) {
  apply(pv(PropKind::FollowTarget, std::int64_t{0xFFFFFFFF}));
  apply(pv(PropKind::FollowHandle));
  EXPECT_FALSE(record());
  EXPECT_TRUE(d.follow().list.empty());

  apply(pv(PropKind::FollowTarget, (std::int64_t{5} << 32) | 6));
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->target, 6u);
  EXPECT_EQ(record()->target_options, 5u);
  EXPECT_FALSE(d.follow().changed);
}

TEST_F(FollowFixture, TheMotionFormKeepsTheTargetAndAZeroDurationJumps) {
  auto motion = [](float duration) {
    messages::TransitionSpec spec;
    spec.curve.code = 0;
    spec.curve.params = {503.5512f, 38.1479f, 1.0f, 0.0f};
    spec.duration = duration;
    return pv(PropKind::FollowTarget, std::shared_ptr<const void>(std::make_shared<messages::TransitionSpec>(spec)));
  };
  // Given before the target, on a node without a record: the record is
  // made for it.
  apply(motion(362.156f));
  ASSERT_TRUE(record());
  ASSERT_TRUE(record()->timing);
  EXPECT_EQ(record()->timing->curve.params[0], 503.5512f);
  apply(pv(PropKind::FollowTarget, std::int64_t{6}));
  EXPECT_EQ(record()->target, 6u);
  EXPECT_TRUE(record()->timing) << "a target keeps the motion";
  for (float off : {0.0f, -1.0f, std::nanf("")}) {
    apply(motion(362.156f));
    apply(motion(off));
    EXPECT_FALSE(record()->timing) << off;
    EXPECT_EQ(record()->target, 6u) << "the motion keeps the target";
  }
}

TEST_F(FollowFixture, ReleasingANodeTakesItOutOfTheFollowListAndTheNameTable) {
  apply(pv(PropKind::FollowTarget, std::int64_t{6}));
  apply(pv(PropKind::SharedElement, shared("hero")));
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{kNode}}));
  EXPECT_TRUE(d.follow().list.empty());
  EXPECT_EQ(d.shared_names().size(), 0u);
}

TEST_F(FollowFixture, SharedNamesByKind) {
  apply(pv(PropKind::SharedElement, shared("hero")));
  const SharedNameEntry* entry = d.shared_names().find(key());
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry->name, "hero");
  EXPECT_EQ(entry->kind, SharedKind::Element);
  EXPECT_EQ(entry->transition, -1);
  EXPECT_EQ(d.shared_names().changes().size(), 1u);

  // The same bytes in another allocation change nothing.
  apply(pv(PropKind::SharedElement, shared("hero")));
  EXPECT_EQ(d.shared_names().changes().size(), 1u);

  // sharedBounds turns the entry into kind 1, replacing a different name.
  apply(pv(PropKind::SharedBounds, shared("card")));
  EXPECT_EQ(entry->kind, SharedKind::Bounds);
  EXPECT_EQ(*entry->name, "card");
  ASSERT_EQ(d.shared_names().changes().size(), 2u);
  EXPECT_EQ(d.shared_names().changes()[1], (std::pair{key(), kNode}));

  // Clearing the other kind does nothing; clearing this kind removes the
  // entry that the transition step has not taken.
  apply(pv(PropKind::SharedElement));
  ASSERT_TRUE(d.shared_names().find(key()));
  apply(pv(PropKind::SharedBounds));
  EXPECT_FALSE(d.shared_names().find(key()));
}

TEST_F(FollowFixture, ClearingANameTheTransitionHoldsKeepsTheEntry) {
  apply(pv(PropKind::SharedElement, shared("hero")));
  d.shared_names_mut().find_mut(key())->transition = 3;
  apply(pv(PropKind::SharedElement));
  const SharedNameEntry* entry = d.shared_names().find(key());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->name);
  EXPECT_EQ(entry->transition, 3);
}

}  // namespace
}  // namespace qel_core::commands
