/*
 * Exercises owner handles through a small tree of owners: reading the current one, disposal,
 * context lookup and the walk to a registered owner. The fixture makes its own runtime current,
 * and the tests pair enter_owner with restore_owner to move around the tree.
 */
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"

#include <gtest/gtest.h>

namespace qel_core::element::owner {
namespace {

namespace r = reactive;

class OwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }
  // Reads the slot's present generation, so a handle must be taken while its node is alive to
  // stand for that node.
  r::OptionalHandle handle(uint32_t index) { return r::OptionalHandle::of({index, r::slot_generation(rt_, index)}); }
  static r::TypeId key() { return r::type_id<int>(); }
  // Separates a context that is not found from one that holds a number.
  std::optional<int> context_value() {
    r::ValueRef v = r::use_context(key());
    if (!v) return std::nullopt;
    return *r::value_as<int>(v);
  }

  r::ReactiveRuntime rt_;
};

TEST_F(OwnerTest, HandlesOfTheCurrentOwner) {
  EXPECT_FALSE(current_owner_handle().present());
  uint32_t owner = r::create_owner();
  r::EnterOwnerGuard g = r::enter_owner(handle(owner));
  EXPECT_EQ(current_owner_handle(), handle(owner));
  EXPECT_TRUE(is_live_handle(current_owner_handle()));
  r::restore_owner(g);
  r::EnterOwnerGuard d = r::enter_owner(r::OptionalHandle::detached());
  EXPECT_EQ(current_owner_handle(), r::OptionalHandle::detached());
  // The detached marker is a present handle but names no node, so it is not live.
  EXPECT_FALSE(is_live_handle(r::OptionalHandle::detached()));
  r::restore_owner(d);
  // Without a runtime the plain call answers absent, while the required one stops the thread.
  r::set_current_runtime(nullptr);
  EXPECT_FALSE(current_owner_handle().present());
  EXPECT_DEATH((void)current_owner_handle_required(), "no reactive runtime");
  r::set_current_runtime(&rt_);
}

TEST_F(OwnerTest, DisposingByHandleAndEnteringADeadOwner) {
  uint32_t owner = r::create_owner();
  // Taken before the disposal, so it keeps the generation of the node that is about to go.
  r::OptionalHandle h = handle(owner);
  dispose_owner_handle(h);
  EXPECT_FALSE(is_live_handle(h));
  dispose_owner_handle(h);  // dead: nothing
  // Entering a dead owner makes the detached owner current: what is made
  // there is disposed at once.
  r::EnterOwnerGuard g = r::enter_owner(h);
  r::ReactiveHandle s = r::create_signal(r::make_value<int>(1), r::Equality::Always, nullptr);
  EXPECT_FALSE(rt_.live(s));
  r::restore_owner(g);
}

// The parent provides 1, makes early_child, provides 2, then makes late_child. Each child keeps
// the context list as it stood when it was made, so they read 1 and 2.
TEST_F(OwnerTest, ContextsFollowTheOwnerTreeAsItWasWhenAChildWasMade) {
  uint32_t parent = r::create_owner();
  r::EnterOwnerGuard g = r::enter_owner(handle(parent));
  r::provide_context(key(), r::make_value<int>(1));
  uint32_t early_child = r::create_owner();
  r::provide_context(key(), r::make_value<int>(2));  // shadows, for later children
  uint32_t late_child = r::create_owner();
  r::restore_owner(g);

  r::EnterOwnerGuard e = r::enter_owner(handle(early_child));
  EXPECT_EQ(context_value(), 1);
  r::restore_owner(e);
  r::EnterOwnerGuard l = r::enter_owner(handle(late_child));
  EXPECT_EQ(context_value(), 2);
  r::restore_owner(l);
  r::EnterOwnerGuard d = r::enter_owner(r::OptionalHandle::detached());
  EXPECT_EQ(context_value(), std::nullopt);
  r::restore_owner(d);
  r::provide_context(key(), r::make_value<int>(3));  // no owner: dropped
  // Still no current owner, so the dropped 3 cannot be found.
  EXPECT_EQ(context_value(), std::nullopt);
}

TEST_F(OwnerTest, TheNearestRegisteredOwnerIsFoundUpTheOwnerChain) {
  uint32_t top = r::create_owner();
  r::EnterOwnerGuard g1 = r::enter_owner(handle(top));
  uint32_t middle = r::create_owner();
  r::EnterOwnerGuard g2 = r::enter_owner(handle(middle));
  uint32_t leaf = r::create_owner();
  r::restore_owner(g2);
  r::restore_owner(g1);
  // Made-up signal handles: the walk returns what the table holds without looking at the signal,
  // so no such nodes need to exist.
  const r::ReactiveHandle outer{100, 1};
  const r::ReactiveHandle inner{200, 1};

  // The table is empty, so the walk goes leaf, middle, top and ends with none.
  EXPECT_EQ(nearest_registered_owner(handle(leaf)), std::nullopt);
  rt_.boundaries[handle(top)] = outer;
  // Neither leaf nor middle has an entry yet, so the walk reaches top.
  EXPECT_EQ(nearest_registered_owner(handle(leaf)), outer);
  rt_.boundaries[handle(middle)] = inner;
  // With both registered, middle is nearer to the leaf and hides top's entry.
  EXPECT_EQ(nearest_registered_owner(handle(leaf)), inner);
  // Starting at top finds its own entry; the walk only goes up, so middle's does not matter.
  EXPECT_EQ(nearest_registered_owner(handle(top)), outer);
  EXPECT_EQ(nearest_registered_owner(r::OptionalHandle{}), std::nullopt);
  EXPECT_EQ(nearest_registered_owner(r::OptionalHandle::detached()), std::nullopt);

  // A dead owner on the way ends the walk: the leaf's parent is gone.
  r::OptionalHandle leaf_handle = handle(leaf);
  // leaf_handle is taken before this because handle() reads the generation at the time of the
  // call. Top is still alive and registered, yet the answer is none, as the walk does not skip
  // over a dead node.
  dispose_owner_handle(handle(middle));
  EXPECT_EQ(nearest_registered_owner(leaf_handle), std::nullopt);
}

}  // namespace
}  // namespace qel_core::element::owner
