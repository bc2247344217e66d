/*
 * Runs scripted zero-time waits against each kind of object, then blocked waits on other threads.
 * A zero-time wait answers at once and consumes by the object's kind, so a row of them reads out
 * the state left by the steps before. The threaded tests start the waiter first, then set the
 * event or move the clock, and check what the waiter returned.
 */
#include "os/sync/waitable.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/testing/sleepers.h"

namespace os::sync {
namespace {

using namespace std::chrono_literals;

// One step of a scenario: 'w' a zero-time wait (expecting the answer), 's'
// set or release one, 'r' reset an event.
struct Step {
  char op;
  // Read by 'w' steps only; {'s'} and {'r'} leave it at 0, and the loop ignores it.
  uint32_t expect = 0;
};

struct Case {
  std::string name;
  Ref<Waitable> (*make)();
  std::vector<Step> steps;
};

TEST(Waitable, EachKindIsSatisfiedAndConsumedByItsRule) {
  // Two sets in a row leave an auto-reset event with one signal, so only one wait succeeds. The
  // semaphore case drops from 1 to 0, then three releases go 1, 2, refused: two waits succeed and
  // the next times out.
  const Case cases[] = {
      {"auto-reset event, set, is consumed by one wait",
       [] { return create_event(false, true); },
       {{'w', WAIT_OBJECT_0}, {'w', WAIT_TIMEOUT}, {'s'}, {'s'}, {'w', WAIT_OBJECT_0}, {'w', WAIT_TIMEOUT}}},
      {"manual-reset event stays set until reset",
       [] { return create_event(true, false); },
       {{'w', WAIT_TIMEOUT}, {'s'}, {'w', WAIT_OBJECT_0}, {'w', WAIT_OBJECT_0}, {'r'}, {'w', WAIT_TIMEOUT}}},
      {"semaphore counts releases up to its maximum",
       [] { return create_semaphore(1, 2); },
       {{'w', WAIT_OBJECT_0}, {'w', WAIT_TIMEOUT}, {'s'}, {'s'}, {'s'}, {'w', WAIT_OBJECT_0}, {'w', WAIT_OBJECT_0},
        {'w', WAIT_TIMEOUT}}},
      {"semaphore created above its maximum starts at the maximum",
       [] { return create_semaphore(5, 1); },
       {{'w', WAIT_OBJECT_0}, {'w', WAIT_TIMEOUT}}},
  };
  for (const Case& c : cases) {
    Ref<Waitable> object = c.make();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.op) {
        case 'w':
          EXPECT_EQ(wait_for_single_object(*object, 0), step.expect) << c.name << ", step " << i;
          break;
        case 's':
          // The answer is dropped because one scripted release is meant to be refused; the waits
          // after it show the count.
          if (object->kind() == Waitable::Kind::semaphore) release_semaphore(*object);
          else set_event(*object);
          break;
        case 'r':
          reset_event(*object);
          break;
      }
    }
  }
}

TEST(Waitable, AReleasePastTheMaximumChangesNothing) {
  Ref<Waitable> semaphore = create_semaphore(1, 2);
  // 1 + 2 would pass the maximum of 2, so the count stays 1; the next release makes it 2, which
  // exactly two waits use up.
  EXPECT_FALSE(release_semaphore(*semaphore, 2));
  EXPECT_TRUE(release_semaphore(*semaphore, 1));
  EXPECT_EQ(wait_for_single_object(*semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(*semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(*semaphore, 0), WAIT_TIMEOUT);
}

TEST(Waitable, ASetFromAnotherThreadEndsABlockedWait) {
  Ref<Waitable> event = create_event(false, false);
  auto waited = std::async(std::launch::async, [&] { return wait_for_single_object(*event, INFINITE); });
  // Gives the waiter time to block. The result does not hang on it: an earlier set would stay
  // until the wait consumed it.
  std::this_thread::sleep_for(5ms);
  set_event(*event);
  EXPECT_EQ(waited.get(), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(*event, 0), WAIT_TIMEOUT);  // consumed by that wait
}

TEST(Waitable, AnAutoResetSetWakesOneOfTwoWaiters) {
  Ref<Waitable> event = create_event(false, false);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // The time-out lets the waiter that gets no signal end, so that join() returns.
      if (wait_for_single_object(*event, 200) == WAIT_OBJECT_0) woke.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(5ms);
  set_event(*event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 1);
}

TEST(Waitable, TimeOutsRunOnTheInstalledManualClock) {
  auto manual = std::make_shared<clock::ManualClock>();
  clock::install(manual);
  Ref<Waitable> event = create_event(true, false);
  auto waited = std::async(std::launch::async, [&] { return wait_for_single_object(*event, 50); });
  EXPECT_TRUE(os::testing::await_sleepers(*manual, 1));
  // The deadline lies 50 ms after the clock's start: 49 ms leaves it 1 ms away, and the next move
  // reaches it exactly.
  manual->advance(49ms);
  EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
  manual->advance(1ms);
  EXPECT_EQ(waited.get(), WAIT_TIMEOUT);
  clock::install(nullptr);
}

}  // namespace
}  // namespace os::sync
