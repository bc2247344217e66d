/*
 * Exercises the wait service through real callbacks on its thread: once-only and repeating
 * registrations, time-outs, both ways of unregistering, and refused arguments. Callbacks report
 * through a context struct on the test's stack, so a registration has to be ended before that
 * struct goes away. Most tests wait for a callback on a semaphore it releases, then wait a short
 * while longer to show that no further callback comes.
 */
#include "os/sync/wait_service.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/env/env.h"

namespace os::sync {
namespace {

using namespace std::chrono_literals;

// What count_call records. done gains one count per callback, so a test can wait for each callback
// instead of polling the counters.
struct Calls {
  std::atomic<int> signalled{0};
  std::atomic<int> timed_out{0};
  std::atomic<bool> on_wait_thread{true};
  Ref<Waitable> done = create_semaphore(0, 1000);
};

void count_call(void* context, bool timed_out) {
  auto* calls = static_cast<Calls*>(context);
  // The flag is only ever cleared, so one callback on a wrong thread stays visible to the end of
  // the test.
  if (os::env::thread_name() != "os-wait") calls->on_wait_thread = false;
  (timed_out ? calls->timed_out : calls->signalled).fetch_add(1);
  // Released last, so a test that has waited on done already sees the counter raised.
  release_semaphore(*calls->done);
}

TEST(WaitService, AOnceOnlyRegistrationCallsBackExactlyOncePerRelease) {
  Calls calls;
  Ref<Waitable> semaphore = create_semaphore(0, 10);
  for (int round = 1; round <= 20; ++round) {
    auto handle = register_wait(semaphore, count_call, &calls, INFINITE, WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD);
    ASSERT_TRUE(handle.has_value());
    // The count goes from 0 to 2, the callback takes one, and the zero-time waits below take the
    // other and find 0, so the next round starts empty.
    release_semaphore(*semaphore, 2);  // two releases, one once-only callback
    ASSERT_EQ(wait_for_single_object(*calls.done, 5000), WAIT_OBJECT_0);
    // These 20 ms also give the callback time to return; unregister_wait would answer
    // ERROR_IO_PENDING while it still runs.
    EXPECT_EQ(wait_for_single_object(*calls.done, 20), WAIT_TIMEOUT);
    EXPECT_EQ(calls.signalled.load(), round);
    // The callback consumed one count; the other is still there.
    EXPECT_EQ(wait_for_single_object(*semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_for_single_object(*semaphore, 0), WAIT_TIMEOUT);
    // A once-only registration keeps its handle after its callback, so this succeeds.
    EXPECT_TRUE(unregister_wait(*handle).has_value());
  }
  EXPECT_TRUE(calls.on_wait_thread.load());
  EXPECT_EQ(calls.timed_out.load(), 0);
}

TEST(WaitService, ARepeatingRegistrationWaitsAgainAfterEachCallback) {
  Calls calls;
  // Auto-reset, so each callback uses up one set. A manual-reset event would stay signalled and
  // call back again and again.
  Ref<Waitable> event = create_event(false, false);
  auto handle = register_wait(event, count_call, &calls, INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_TRUE(handle.has_value());
  for (int i = 1; i <= 3; ++i) {
    set_event(*event);
    // Waiting here before the next set matters: two sets before the service consumes the first
    // would merge into one.
    ASSERT_EQ(wait_for_single_object(*calls.done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(calls.signalled.load(), i);
  }
  unregister_wait_blocking(*handle);
  set_event(*event);
  EXPECT_EQ(wait_for_single_object(*calls.done, 20), WAIT_TIMEOUT);
  EXPECT_EQ(unregister_wait(*handle).error().code, ERROR_INVALID_HANDLE);
}

TEST(WaitService, TimeOutsFireOnTheManualClock) {
  auto manual = std::make_shared<clock::ManualClock>();
  // Installed before register_wait, which computes the deadline from the installed source.
  clock::install(manual);
  Calls calls;
  Ref<Waitable> event = create_event(false, false);
  auto handle = register_wait(event, count_call, &calls, 100, WT_EXECUTEONLYONCE);
  ASSERT_TRUE(handle.has_value());
  // One millisecond short of the 100 ms deadline. The check that follows uses a zero time-out, so
  // it does not sleep on a clock that nobody moves.
  manual->advance(99ms);
  EXPECT_EQ(wait_for_single_object(*calls.done, 0), WAIT_TIMEOUT);
  std::this_thread::sleep_for(10ms);  // the service had time to act wrongly
  EXPECT_EQ(calls.timed_out.load(), 0);
  manual->advance(1ms);
  clock::install(nullptr);  // the wait for `done` below runs on the real clock
  ASSERT_EQ(wait_for_single_object(*calls.done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(calls.timed_out.load(), 1);
  set_event(*event);  // once only: nothing more
  EXPECT_EQ(wait_for_single_object(*calls.done, 20), WAIT_TIMEOUT);
  unregister_wait_blocking(*handle);
}

// A handshake with slow_call: inside tells the test that the callback is running, release lets it
// return.
struct Slow {
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
};

void slow_call(void* context, bool) {
  auto* slow = static_cast<Slow*>(context);
  slow->inside = true;
  while (!slow->release) std::this_thread::sleep_for(100us);
  slow->inside = false;
}

TEST(WaitService, UnregisterWaitAnswersIoPendingWhileTheCallbackRuns) {
  Slow slow;
  // Set from the start, so the callback begins without a set_event, and manual-reset, so the wait
  // does not use the signal up.
  Ref<Waitable> event = create_event(true, true);
  auto handle = register_wait(event, slow_call, &slow, INFINITE, WT_EXECUTEDEFAULT);
  ASSERT_TRUE(handle.has_value());
  // Bounded at 10,000 naps of 100 µs, at least a second in all, so a callback that never starts
  // fails the test instead of hanging it.
  for (int i = 0; i < 10'000 && !slow.inside; ++i) std::this_thread::sleep_for(100us);
  ASSERT_TRUE(slow.inside);
  auto answer = unregister_wait(*handle);  // does not wait
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, ERROR_IO_PENDING);
  EXPECT_TRUE(slow.inside);
  slow.release = true;
  // The manual-reset event stays set, yet the registration has ended.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(slow.inside);
  // The handle counts as unknown from the first unregister_wait on, whether or not the service has
  // erased the entry yet.
  EXPECT_EQ(unregister_wait(*handle).error().code, ERROR_INVALID_HANDLE);
}

struct Race {
  std::atomic<bool> unregistered{false};
  std::atomic<int> late{0};
  std::atomic<int> calls{0};
};

void race_call(void* context, bool) {
  auto* race = static_cast<Race*>(context);
  race->calls.fetch_add(1);
  // Stretches the callback, so that an unregister_wait_blocking that returned too early would set
  // the flag while it is still in here and be counted as late.
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  if (race->unregistered) race->late.fetch_add(1);
}

TEST(WaitService, NoCallbackRunsAfterUnregisterWaitBlockingReturns) {
  Race race;
  for (int round = 0; round < 300; ++round) {
    Ref<Waitable> semaphore = create_semaphore(0, 1);
    // Cleared before registering; left over from the last round, it would make a rightful callback
    // count as late.
    race.unregistered = false;
    auto handle = register_wait(semaphore, race_call, &race, INFINITE, WT_EXECUTEONLYONCE);
    ASSERT_TRUE(handle.has_value());
    // Released here or from another thread, then unregistered at once or a
    // little later: the callback starts before, during or after the call.
    std::thread releaser;
    if (round % 2 == 0) release_semaphore(*semaphore);
    else releaser = std::thread([&] { release_semaphore(*semaphore); });
    // Zero to six naps of at least 10 µs, varying by round: round 13 takes six, round 14 none.
    for (int spin = 0; spin < round % 7; ++spin) std::this_thread::sleep_for(10us);
    unregister_wait_blocking(*handle);
    race.unregistered = true;
    // The thread uses this round's semaphore by reference, so it must end before the round does.
    if (releaser.joinable()) releaser.join();
  }
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(race.late.load(), 0);
  EXPECT_GT(race.calls.load(), 0);  // the race did fire callbacks
}

TEST(WaitService, RefusesNullArgumentsAndAnswersAnArmedFault) {
  Ref<Waitable> event = create_event(false, false);
  // The empty braces make a null Ref<Waitable>.
  EXPECT_EQ(register_wait({}, count_call, nullptr, INFINITE, 0).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(register_wait(event, nullptr, nullptr, INFINITE, 0).error().code, ERROR_INVALID_PARAMETER);
  // Arms a single failure: the next registration gets this code and the one after it succeeds.
  os::testing::fail_next(kFaultRegisterWait, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(register_wait(event, count_call, nullptr, INFINITE, 0).error().code, ERROR_NOT_ENOUGH_MEMORY);
  // The null context is harmless because the event is never set and the wait has no time-out, so
  // count_call does not run.
  auto handle = register_wait(event, count_call, nullptr, INFINITE, WT_EXECUTEONLYONCE);
  ASSERT_TRUE(handle.has_value());
  unregister_wait_blocking(*handle);
}

}  // namespace
}  // namespace os::sync
