/*
 * Checks sleeps and delayed records on both timer paths. The fixture installs a runtime, an
 * executor and a manual clock on the test thread, so a test moves the clock, calls `run_ready` and
 * then looks at the map size, the wake counts or the record ids that ran. The fallback tests leave
 * the fixture out, which leaves `timer_driver` no executor and sends it to the background context.
 * Death tests cover the two cases that stop the process.
 */
#include "qel_core/executor/timer.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive.h"

namespace qel_core::element::timer {
namespace {

namespace r = reactive;
using task::BackgroundContext;
using task::BackgroundDeadline;
using task::make_future;
using time::Duration;
using time::Instant;

// An engine thread in miniature: a reactive runtime holding an executor, and
// a manual clock that the test moves.
class TimerTest : public ::testing::Test {
 protected:
  // The clock is replaced before any sleep is made, so each deadline counts from 10 s. Giving the
  // runtime an executor is what sends `timer_driver` down the map path, and the request runner
  // notes the ids of records that run.
  void SetUp() override {
    previous_clock_ = time::set_thread_clock(time::ClockSetting{true, clock_});
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
    executor_->set_request_runner([this](TaskRecord record) { ran_.push_back(record.id); });
  }
  void TearDown() override {
    // The runtime is a member of the fixture, so the thread's pointer to it is cleared before the
    // fixture is destroyed.
    r::set_current_runtime(nullptr);
    time::set_thread_clock(std::move(previous_clock_));
  }
  // Moves only the clock; due entries fire at the next `run_ready`.
  void advance_to(uint64_t secs, uint32_t nanos = 0) { clock_->set(time::to_steady(Instant{secs, nanos})); }
  // The waker refers to `n`, so the counter must still exist whenever the waker is called.
  Waker counting_waker(int& n) { return Waker{std::make_shared<const std::function<void()>>([&n] { ++n; })}; }
  static TaskRecord record(uint32_t id) {
    TaskRecord r;
    r.kind = TaskRecord::Kind::ListRange;
    r.id = id;
    return r;
  }

  std::shared_ptr<time::ManualClock> clock_ = std::make_shared<time::ManualClock>(time::to_steady(Instant{10, 0}));
  time::ClockSetting previous_clock_;
  std::shared_ptr<TaskExecutor> executor_ = std::make_shared<TaskExecutor>();
  r::ReactiveRuntime rt_;
  std::vector<uint32_t> ran_;
};

TEST_F(TimerTest, SleepsWithEqualDeadlinesFireInTheOrderFirstPolled) {
  std::vector<int> order;
  std::vector<std::unique_ptr<Sleep>> sleeps;
  for (int i = 0; i < 3; ++i) sleeps.push_back(std::make_unique<Sleep>(Instant{12, 0}));
  // Polled (registered) in the order 2, 0, 1.
  for (int i : {2, 0, 1}) {
    // Inserting a task does not register its sleep; the first poll does. The keys therefore take
    // rising sequence numbers for 2, 0 and 1, whatever the order of the `sleeps` vector.
    executor_->insert_task(0, make_future([&, i](const Waker& w) {
      if (timer_driver(*sleeps[i], w) == Poll::Pending) return Poll::Pending;
      order.push_back(i);
      return Poll::Ready;
    }));
  }
  executor_->run_ready();
  EXPECT_EQ(executor_->timers()->size(), 3u);
  advance_to(11);
  executor_->run_ready();
  EXPECT_TRUE(order.empty());
  advance_to(12);
  executor_->run_ready();
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(executor_->timers()->size(), 0u);
}

TEST_F(TimerTest, RepollingKeepsTheSameWakerAndReplacesAnother) {
  Sleep sleep(Instant{11, 0});
  // No task with id 99 is inserted; the id only gives the wakers something to be compared by.
  Waker task_waker = Waker::for_task(executor_->wake_state(), 99);
  EXPECT_EQ(timer_driver(sleep, task_waker), Poll::Pending);
  // This is a separate waker object for the same task, so `will_wake` holds and the stored one
  // stays.
  EXPECT_EQ(timer_driver(sleep, Waker::for_task(executor_->wake_state(), 99)), Poll::Pending);
  EXPECT_EQ(executor_->timers()->size(), 1u);
  int other = 0;
  // A waker for something else is swapped in under the existing key, so the map still holds one
  // entry.
  EXPECT_EQ(timer_driver(sleep, counting_waker(other)), Poll::Pending);
  EXPECT_EQ(executor_->timers()->size(), 1u);
  advance_to(11);
  executor_->run_ready();
  EXPECT_EQ(other, 1);  // the replacing waker fired, not the task
  {
    std::lock_guard lock(executor_->wake_state()->ready_lock);
    EXPECT_TRUE(executor_->wake_state()->ready.empty());
  }
  EXPECT_TRUE(sleep.registered());  // until its next poll
  EXPECT_EQ(timer_driver(sleep, counting_waker(other)), Poll::Ready);
  EXPECT_FALSE(sleep.registered());
}

// The clock stands at 10 s, so 9 s has passed and 10 s is due exactly. Both return before the map
// is reached, because the comparison includes equality.
TEST_F(TimerTest, APastDeadlineIsReadyAtOnceWithoutTheMap) {
  Sleep past(Instant{9, 0});
  Sleep now(Instant{10, 0});
  int wakes = 0;
  EXPECT_EQ(timer_driver(past, counting_waker(wakes)), Poll::Ready);
  EXPECT_EQ(timer_driver(now, counting_waker(wakes)), Poll::Ready);
  EXPECT_EQ(executor_->timers()->size(), 0u);
}

TEST_F(TimerTest, DroppingASleepDeregistersIt) {
  int wakes = 0;
  {
    Sleep sleep(Instant{20, 0});
    EXPECT_EQ(timer_driver(sleep, counting_waker(wakes)), Poll::Pending);
    EXPECT_EQ(executor_->timers()->size(), 1u);
  }
  EXPECT_EQ(executor_->timers()->size(), 0u);
}

TEST_F(TimerTest, ScheduledRecordsQueueAtTheirDeadline) {
  // 10 s plus 1.5 s gives the deadline 11.5 s that the map reports below.
  TaskHandle handle = schedule_timer(*executor_, 5, Duration{1, 500'000'000}, record(1));
  // The entry makes its sleep on its first poll, so the map is empty until this run.
  executor_->run_ready();
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(executor_->timers()->next_deadline(), (Instant{11, 500'000'000}));
  // One nanosecond short of the deadline, so nothing may fire yet.
  advance_to(11, 499'999'999);
  executor_->run_ready();
  EXPECT_TRUE(ran_.empty());
  advance_to(11, 500'000'000);
  executor_->run_ready();
  EXPECT_EQ(ran_, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(executor_->contains_task(handle.id()));
}

TEST_F(TimerTest, DroppingTheHandleCancelsTheTimer) {
  TaskHandle kept = schedule_timer(*executor_, 0, Duration{2, 0}, record(1));
  {
    TaskHandle dropped = schedule_timer(*executor_, 0, Duration{1, 0}, record(2));
    // Both entries need this first poll to reach the map; without it there would be no
    // registration for the dropped handle to undo.
    executor_->run_ready();
    EXPECT_EQ(executor_->timers()->size(), 2u);
  }
  // Dropping the handle drops its task, and with it the sleep, whose destructor takes the key out
  // of the map.
  EXPECT_EQ(executor_->timers()->size(), 1u);
  EXPECT_EQ(executor_->task_count(), 1u);
  // 13 s is past both deadlines, 11 s and 12 s, so record 2 can be absent only because it was
  // cancelled.
  advance_to(13);
  executor_->run_ready();
  EXPECT_EQ(ran_, (std::vector<uint32_t>{1}));
}

using TimerDeathTest = TimerTest;

TEST_F(TimerDeathTest, ADeadlinePastTheLargestInstantStops) {
  // Now is 10 s: the seconds reach the largest value and the nanoseconds
  // carry one more.
  EXPECT_DEATH(schedule_timer(*executor_, 0, Duration{UINT64_MAX - 10, 1'000'000'000u}, record(1)),
               "overflow when adding duration to instant");
}

// Without an engine executor the sleep uses the background runtime's timer
// of the entered context, and stops the thread outside any context.
TEST(TimerFallback, ThreadsWithoutAnExecutorUseTheBackgroundTimer) {
  struct Context final : BackgroundContext {
    std::vector<BackgroundDeadline> asked;
    bool ready = false;
    task::BoxedFuture make_timer(BackgroundDeadline d) override {
      asked.push_back(d);
      return make_future([this](const Waker&) { return ready ? Poll::Ready : Poll::Pending; });
    }
  };
  // Declared before the sleep and so destroyed after it: the timer future held by the sleep
  // captures this object.
  Context context;
  task::BackgroundContextGuard entered(&context);
  // This runs on the real clock. An hour ahead keeps the deadline from being reached during the
  // test.
  Sleep sleep(time::add(time::monotonic_now(), Duration{3600, 0}));
  EXPECT_EQ(timer_driver(sleep, Waker{}), Poll::Pending);
  EXPECT_EQ(timer_driver(sleep, Waker{}), Poll::Pending);
  // The second poll went to the timer already made, so the context was asked once.
  ASSERT_EQ(context.asked.size(), 1u);
  EXPECT_EQ(context.asked[0].secs, sleep.target().secs);
  // The sleep turns ready with its deadline still an hour off, since the background timer is asked
  // before the clock.
  context.ready = true;
  EXPECT_EQ(timer_driver(sleep, Waker{}), Poll::Ready);
}

// The deadline has to lie ahead; a sleep already due would return ready before any context is
// looked up.
TEST(TimerFallbackDeathTest, NoContextStops) {
  EXPECT_DEATH(
      {
        Sleep sleep(time::add(time::monotonic_now(), Duration{3600, 0}));
        (void)timer_driver(sleep, Waker{});
      },
      "a timer needs the engine executor or a background runtime context");
}

}  // namespace
}  // namespace qel_core::element::timer
