/*
 * Checks how equal animation descriptions come to share a driver, and which commands animated
 * values put on the executor's queue. Each fixture installs its own runtime as the current one
 * before a test and clears it afterwards. The tests call the free functions, then drain the queue
 * with take_all and inspect the records in call order. The driver tests reach the executor through
 * the record in the target's node, the value tests through the runtime.
 */
#include "qel_core/executor/animated.h"
#include "qel_core/reactive/reactive_slots.h"

#include <gtest/gtest.h>

namespace qel_core::element::animated {
namespace {

namespace r = reactive;

// The target is a signal holding an animated-node record built from executor_. The runtime gets no
// executor of its own here, so that record is the one way from a target to the queue.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt_);
    executor_ = std::make_shared<task::TaskExecutor>();
    auto record = std::make_shared<task::AnimatedNode>(task::AnimatedNode{executor_});
    r::ReactiveHandle node = r::create_signal(r::make_value<task::AnimatedNodeRef>(record), r::Equality::Always, nullptr);
    target_ = {node.index, node.generation, 0};
  }
  void TearDown() override { r::set_current_runtime(nullptr); }

  // Only the end value varies, so two calls with the same number give equal descriptions and two
  // different numbers give different drivers.
  static task::AnimationDescription spring(float to) { return {1, {0.5f, 10}, {to}}; }
  // What acquire_driver creates belongs to the pushed owner, which is how the tests stand in for
  // separate elements and later drop an element's drivers by disposing its owner.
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

// Sharing works on two levels. Another owner gets a signal of its own on the same driver, so
// created is true while the driver id matches. The same owner asking again gets its earlier value
// back with created false.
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
  // The end values differ, so nothing is shared and each call takes the next odd id.
  for (float to : {1.0f, 2.0f, 3.0f}) ids.push_back(acquire_under(owner, to).value.driver_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 5}));
}

// Lists of dead drivers outlive their signals until an insert triggers the sweep. With
// kMinSweepPeriod at 64, the first 64 inserts leave 64 lists. After the owner is disposed, the
// next insert sweeps them all away and adds its own, leaving one.
TEST_F(DriverTest, SixtyFifthInsertSweepsDeadEntries) {
  uint32_t owner = r::create_owner();
  for (int i = 0; i < 64; ++i) acquire_under(owner, static_cast<float>(i));
  EXPECT_EQ(executor_->drivers.lists.size(), 64u);
  r::dispose_node(owner);  // every driver's state goes with its signal
  uint32_t other = r::create_owner();
  acquire_under(other, 1000);
  EXPECT_EQ(executor_->drivers.lists.size(), 1u);
  // Both counters stay at zero because the sweep found nothing alive and the insert that set it
  // off is not counted towards the next period.
  EXPECT_EQ(executor_->drivers.live_at_last_sweep, 0u);
  EXPECT_EQ(executor_->drivers.inserts_since_sweep, 0u);
}

TEST_F(DriverTest, UnresolvableTargetsAndGoneExecutors) {
  // An int signal is alive but holds no animated-node record, so it fails both as a target and,
  // below, as a dependency of a good target.
  r::ReactiveHandle plain = r::create_signal(r::make_value<int>(0), r::Equality::Always, nullptr);
  Acquired bad = acquire_driver({plain.index, plain.generation, 0}, spring(1), std::nullopt, {});
  EXPECT_EQ(bad.value.index, r::kNone);
  Acquired bad_dependency = acquire_driver(target_, spring(1), std::nullopt, {plain});
  EXPECT_EQ(bad_dependency.value.index, r::kNone);

  // The target's node still resolves, only its executor is gone. That case answers the target
  // unchanged, not the kNone index of an unresolvable one.
  executor_.reset();
  Acquired orphan = acquire_driver(target_, spring(1), std::nullopt, {});
  EXPECT_FALSE(orphan.created);
  EXPECT_EQ(orphan.value, target_);
}

TEST(DescriptionHash, EqualDescriptionsHashAlike) {
  // The two zeros compare equal although their bits differ. A hash taken over the raw bits would
  // put equal descriptions in different places and start a second driver.
  task::AnimationDescription a{2, {0.0f, 1}, {3}}, b{2, {-0.0f, 1}, {3}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(description_hash(a), description_hash(b));
}

// Animated values: commands queued on the executor, odd ids shared between
// values and animations.
class AnimatedValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime holds a second strong reference, so a test that wants the executor gone must
    // reset both this one and executor_.
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
  }
  void TearDown() override { r::set_current_runtime(nullptr); }

  std::shared_ptr<task::TaskExecutor> executor_ = std::make_shared<task::TaskExecutor>();
  r::ReactiveRuntime rt_;
};

// Values and animations draw from one id sequence: the first value takes 1, its animation 3 and
// the second value 5.
TEST_F(AnimatedValueTest, IdsAreOddAndSharedWithAnimations) {
  auto [first, initial] = create_value(0.25f);
  EXPECT_EQ(initial, 0.25f);
  task::ReplyRef<uint8_t> done = animate(first, task::AnimationDescription{1, {0.5f}, {1.0f}});
  auto [second, unused] = create_value(3.0f);
  (void)unused;
  std::deque<task::TaskRecord> queued = executor_->take_all();
  ASSERT_EQ(queued.size(), 3u);
  auto create1 = std::get<task::AnimationRequest>(queued[0].payload);
  EXPECT_EQ(queued[0].kind, task::TaskRecord::Kind::AnimationCommand);
  EXPECT_EQ(create1.kind, task::AnimationRequest::kCreate);
  EXPECT_EQ(create1.id, 1u);
  EXPECT_EQ(create1.value, 0.25f);
  ASSERT_EQ(queued[1].kind, task::TaskRecord::Kind::AnimationCommandWithReply);
  // Taken by reference because the reply is moved out of this record further down, so queued must
  // stay alive until then.
  auto& start = std::get<task::AnimationStart>(queued[1].payload);
  EXPECT_EQ(start.value_id, 1u);
  EXPECT_EQ(start.animation_id, 3u);
  EXPECT_EQ(std::get<task::AnimationRequest>(queued[2].payload).id, 5u);

  // The core answers the slot when the animation ends.
  int wakes = 0;
  task::Waker waker{std::make_shared<const std::function<void()>>([&] { ++wakes; })};
  // The first await finds no answer and leaves the waker behind. Completing the reply wakes it
  // once, and the second await then returns the stored 1.
  EXPECT_EQ(task::await_reply(done, waker), std::nullopt);
  task::complete_reply<uint8_t>(std::move(start.reply), 1);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(task::await_reply(done, waker), 1);
}

TEST_F(AnimatedValueTest, SettingQueuesTheNewValue) {
  auto [value, initial] = create_value(0.0f);
  (void)initial;
  // Drops the creation command so that the queue holds just what set_value adds.
  executor_->take_all();
  set_value(value, 9.5f);
  std::deque<task::TaskRecord> queued = executor_->take_all();
  ASSERT_EQ(queued.size(), 1u);
  auto set = std::get<task::AnimationRequest>(queued[0].payload);
  EXPECT_EQ(set.kind, task::AnimationRequest::kSet);
  EXPECT_EQ(set.id, 1u);
  EXPECT_EQ(set.value, 9.5f);
}

// A signal without an animated value record gives animate nothing to start, so its reply already
// holds 0 and the empty waker is never needed. Setting such a signal queues nothing either.
TEST_F(AnimatedValueTest, NothingToAnimateCompletesAtOnce) {
  r::ReactiveHandle plain = r::create_signal(r::make_value<int>(4), r::Equality::Always, nullptr);
  task::ReplyRef<uint8_t> done = animate(plain, task::AnimationDescription{});
  EXPECT_EQ(task::await_reply(done, task::Waker{}), 0);
  set_value(plain, 1.0f);
  EXPECT_EQ(executor_->queued(), 0u);
}

TEST_F(AnimatedValueTest, CommandsForAGoneExecutorAreDropped) {
  auto [value, initial] = create_value(0.0f);
  (void)initial;
  // Watches the executor without keeping it alive, proving that the value's own record holds no
  // strong reference to it.
  std::weak_ptr<task::TaskExecutor> weak = executor_;
  rt_.executor.reset();
  executor_.reset();
  EXPECT_TRUE(weak.expired());
  set_value(value, 2.0f);  // nothing to reach, nothing happens
  task::ReplyRef<uint8_t> done = animate(value, task::AnimationDescription{});
  EXPECT_EQ(task::await_reply(done, task::Waker{}), 0);
}

TEST_F(AnimatedValueTest, PositionsReadThroughALiveOwner) {
  r::ReactiveHandle position = r::create_signal(r::make_value<float>(12.0f), r::Equality::Always, nullptr);
  // Without an owner there is nothing to refresh, so the position is read directly, with tracking.
  EXPECT_EQ(read_position<float>(PositionHandle{{}, position}), 12.0f);
  uint32_t owner = r::create_owner();
  // The generation is taken before the owner is disposed, so the handle is present but stale by
  // the time of the read. The refresh is skipped and the position, which does not belong to that
  // owner, still answers 12.
  PositionHandle with_dead_owner{r::OptionalHandle::of({owner, r::slot_generation(rt_, owner)}), position};
  r::dispose_node(owner);
  EXPECT_EQ(read_position<float>(with_dead_owner), 12.0f);
}

using AnimatedValueDeathTest = AnimatedValueTest;

TEST_F(AnimatedValueDeathTest, NoExecutorStops) {
  // Clearing the runtime's reference is enough even though the fixture still holds the executor,
  // since create_value looks for it on the current runtime.
  rt_.executor.reset();
  EXPECT_DEATH((void)create_value(1.0f), "the core sets the executor");
}

}  // namespace
}  // namespace qel_core::element::animated
