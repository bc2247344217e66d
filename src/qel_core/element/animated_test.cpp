/*
 * Exercises how animation drivers are shared, numbered, swept and refused, using a real reactive
 * runtime and task executor. The fixture makes one animated signal as the target, and tests
 * acquire drivers on it under chosen owners. They then look at the returned handle, the executor's
 * queue and its driver lists.
 */
#include "qel_core/element/animated.h"

#include <gtest/gtest.h>

namespace qel_core::element::animated {
namespace {

namespace r = reactive;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime has to be current before the signal below is created.
    r::set_current_runtime(&rt_);
    executor_ = std::make_shared<task::TaskExecutor>();
    auto record = std::make_shared<task::AnimatedNode>(task::AnimatedNode{executor_});
    r::ReactiveHandle node = r::create_signal(r::make_value<task::AnimatedNodeRef>(record), r::Equality::Always, nullptr);
    target_ = {node.index, node.generation, 0};
  }
  // Runs before the members are destroyed, so the current-runtime pointer does not outlive `rt_`.
  void TearDown() override { r::set_current_runtime(nullptr); }

  static task::AnimationDescription spring(float to) { return {1, {0.5f, 10}, {to}}; }
  // Makes `owner` current just for the acquisition, so what it creates belongs to that owner and
  // goes when the owner is disposed of.
  Acquired acquire_under(uint32_t owner, float to) {
    r::OwnerGuard g = r::push_owner(owner);
    Acquired a = acquire_driver(target_, spring(to), std::nullopt, {});
    r::pop_owner(g);
    return a;
  }

  r::ReactiveRuntime rt_;
  std::shared_ptr<task::TaskExecutor> executor_;
  AnimatedValue target_;
};

// Two owners get separate signals on one driver id. Asking again under the same owner gives back
// the first handle with `created` false.
TEST_F(DriverTest, EqualDescriptionsShareOneDriver) {
  uint32_t a = r::create_owner(), b = r::create_owner();
  Acquired first = acquire_under(a, 1);
  Acquired second = acquire_under(b, 1);
  Acquired again = acquire_under(a, 1);
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(second.created);
  EXPECT_EQ(first.value.driver_id, second.value.driver_id);
  EXPECT_NE(first.value.index, second.value.index);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.value, first.value);
  // One start task for the one driver.
  auto queued = executor_->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(std::get<task::DriverStart>(queued[0].payload).driver_id, first.value.driver_id);
}

TEST_F(DriverTest, DriverIdsAreOddInCreationOrder) {
  uint32_t owner = r::create_owner();
  std::vector<uint32_t> ids;
  for (float to : {1.0f, 2.0f, 3.0f}) ids.push_back(acquire_under(owner, to).value.driver_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 5}));
}

TEST_F(DriverTest, SixtyFifthInsertSweepsDeadEntries) {
  uint32_t owner = r::create_owner();
  // Each target value makes a different description, so nothing is shared and 64 lists remain.
  for (int i = 0; i < 64; ++i) acquire_under(owner, static_cast<float>(i));
  EXPECT_EQ(executor_->drivers.lists.size(), 64u);
  r::dispose_node(owner);  // every driver's state goes with its signal
  uint32_t other = r::create_owner();
  acquire_under(other, 1000);
  EXPECT_EQ(executor_->drivers.lists.size(), 1u);
  // The sweep counts before the new entry is added: 64 dead lists go, the count of live ones is 0,
  // and the new list alone makes the size 1.
  EXPECT_EQ(executor_->drivers.live_at_last_sweep, 0u);
  EXPECT_EQ(executor_->drivers.inserts_since_sweep, 0u);
}

TEST_F(DriverTest, UnresolvableTargetsAndGoneExecutors) {
  // This signal holds an int rather than an animated node, so it is refused both as a target and
  // as a dependency of a good target.
  r::ReactiveHandle plain = r::create_signal(r::make_value<int>(0), r::Equality::Always, nullptr);
  Acquired bad = acquire_driver({plain.index, plain.generation, 0}, spring(1), std::nullopt, {});
  EXPECT_EQ(bad.value.index, r::kNone);
  Acquired bad_dependency = acquire_driver(target_, spring(1), std::nullopt, {plain});
  EXPECT_EQ(bad_dependency.value.index, r::kNone);

  // Without an executor the caller gets the target itself back, not the `kNone` handle of a bad
  // target.
  executor_.reset();
  Acquired orphan = acquire_driver(target_, spring(1), std::nullopt, {});
  EXPECT_FALSE(orphan.created);
  EXPECT_EQ(orphan.value, target_);
}

TEST(DescriptionHash, EqualDescriptionsHashAlike) {
  // 0.0f and -0.0f compare equal but differ in their bits, so a hash of the raw bytes would give
  // equal descriptions different hashes.
  task::AnimationDescription a{2, {0.0f, 1}, {3}}, b{2, {-0.0f, 1}, {3}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(description_hash(a), description_hash(b));
}

}  // namespace
}  // namespace qel_core::element::animated
