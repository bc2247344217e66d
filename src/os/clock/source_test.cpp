/*
 * Checks when sleeps end on the manual and the real clock, which deadline counts as the next one,
 * and how the counters and sleepers react to install(). The manual clock tests run the sleeper on
 * another thread and wait until it is counted before they move the clock, wake the token or change
 * the source, so the sleep is known to be in progress.
 */
#include "os/clock/source.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/counters.h"
#include "os/clock/manual_sleepers.h"
#include "os/testing/sleepers.h"

namespace os::clock {
namespace {

using namespace std::chrono_literals;

// Waits until `clock` has `n` sleepers.
void await_sleepers(const ManualClock& clock, size_t n) {
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(os::testing::await_sleepers(clock, n));
  ASSERT_EQ(clock.sleepers_for_testing(), n);
}

TEST(ManualClockWait, WakesWhenTheClockReachesTheDeadlineAndNotBefore) {
  ManualClock clock;
  WakeToken token;
  auto woke = std::async(std::launch::async, [&] {
    clock.wait_until(Instant{} + 100ms, token);
    return clock.now();
  });
  await_sleepers(clock, 1);
  clock.advance(99ms);
  // At 99 ms the sleeper has been notified, but its check of now() against 100 ms still fails and
  // it blocks again.
  EXPECT_EQ(woke.wait_for(20ms), std::future_status::timeout);
  clock.advance(1ms);
  EXPECT_EQ(woke.get(), Instant{} + 100ms);
  EXPECT_EQ(clock.sleepers_for_testing(), 0u);
}

TEST(ManualClockWait, ATokenWokenBeforeOrDuringTheSleepEndsIt) {
  ManualClock clock;
  WakeToken token;
  token.wake();
  clock.wait_until(Instant::max(), token);  // answers at once
  // Without the reset the token would still be woken and the next sleep would return at once.
  token.reset();
  auto woke = std::async(std::launch::async, [&] { clock.wait_until(Instant{} + 1h, token); });
  await_sleepers(clock, 1);
  token.wake();
  woke.get();
  EXPECT_TRUE(token.woken());
}

// The first sleeper's deadline is the earliest one still ahead of the
// clock, per clock; a woken sleeper no longer counts, nor one the clock
// reached; a sleep without a deadline never does.
TEST(ManualClockWait, TheFirstSleepersDeadlineIsTheEarliestAheadOfTheClock) {
  ManualClock clock;
  ManualClock other;
  EXPECT_FALSE(first_sleeper_deadline(clock));
  WakeToken late, early, elsewhere, forever;
  auto a = std::async(std::launch::async, [&] { clock.wait_until(Instant{} + 300ms, late); });
  auto b = std::async(std::launch::async, [&] { clock.wait_until(Instant{} + 100ms, early); });
  auto c = std::async(std::launch::async, [&] { other.wait_until(Instant{} + 50ms, elsewhere); });
  auto d = std::async(std::launch::async, [&] { clock.wait_until(Instant::max(), forever); });
  // Two and not three: the sleep until Instant::max() is passed to the real source and is not
  // counted here.
  await_sleepers(clock, 2);
  await_sleepers(other, 1);
  EXPECT_EQ(first_sleeper_deadline(clock), Instant{} + 100ms);
  EXPECT_EQ(first_sleeper_deadline(other), Instant{} + 50ms);
  early.wake();
  b.get();
  EXPECT_EQ(first_sleeper_deadline(clock), Instant{} + 300ms);
  clock.set(Instant{} + 300ms);
  EXPECT_FALSE(first_sleeper_deadline(clock)) << "the sleeper it reached is waking";
  a.get();
  // The other clock stays at zero, short of its 50 ms deadline, so its sleeper needs the token to
  // finish.
  elsewhere.wake();
  forever.wake();
  c.get();
  d.get();
  EXPECT_FALSE(first_sleeper_deadline(other));
}

TEST(RealSourceWait, ReturnsAtTheDeadlineOrWhenWoken) {
  const RealSource& real = real_source();
  WakeToken token;
  const Instant start = real.now();
  real.wait_until(start + 5ms, token);
  EXPECT_GE(real.now(), start + 5ms);
  // Reaching the deadline above did not set the token, so it can be used again without a reset.
  auto woke = std::async(std::launch::async, [&] { real.wait_until(Instant::max(), token); });
  std::this_thread::sleep_for(2ms);
  token.wake();
  woke.get();
}

TEST(InstalledSource, CountersFollowTheInstalledManualClock) {
  // Starts at 0xFFFFFFFF - 1 = 0xFFFFFFFE ms, two steps short of the wrap.
  auto manual = std::make_shared<ManualClock>(Instant{} + std::chrono::milliseconds(0xFFFF'FFFFull) - 1ms);
  install(manual);
  EXPECT_EQ(&source(), manual.get());
  EXPECT_FALSE(real_source_installed());
  EXPECT_EQ(tick_count(), 0xFFFF'FFFEu);
  const uint64_t counter = performance_counter();
  manual->advance(3ms);
  EXPECT_EQ(tick_count(), 1u);  // 0xFFFFFFFE + 3 wrapped at 2^32
  EXPECT_EQ(performance_counter() - counter, 30'000u);
  EXPECT_EQ(performance_frequency(), 10'000'000u);
  // The source is shared by the whole process, so leaving the manual one in place would carry over
  // into later tests.
  install(nullptr);
  EXPECT_TRUE(real_source_installed());
  EXPECT_EQ(&source(), &real_source());
}

TEST(InstalledSource, InstallingWakesASleeperOnTheOldSource) {
  auto manual = std::make_shared<ManualClock>();
  install(manual);
  WakeToken token;
  auto woke = std::async(std::launch::async, [&] { wait_until_on_installed(Instant{} + 1h, token); });
  // The manual clock is not moved, so the one-hour sleep can end here only through install().
  await_sleepers(*manual, 1);
  install(nullptr);
  woke.get();
}

}  // namespace
}  // namespace os::clock
