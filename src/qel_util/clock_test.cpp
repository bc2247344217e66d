/*
 * Checks that the real clock follows the system's clocks, and that a ManualClock moves only by
 * explicit calls, its monotonic time never backwards, even with several threads advancing it.
 */
#include "qel_util/clock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util {
namespace {

using namespace std::chrono_literals;

TEST(RealClock, ReadsTheSystemClocks) {
  const Clock& clock = real_clock();
  Instant a = clock.now();
  Instant b = clock.now();
  EXPECT_LE(a, b);
  // The gap can have either sign, as the system's wall time may be stepped between the two reads.
  auto wall_gap = clock.system_now() - std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(wall_gap), 5s);
}

TEST(ManualClock, MovesOnlyWhenTold) {
  const Instant start = Instant{} + 1h;
  const SystemTime wall = SystemTime{} + 24h;
  ManualClock clock(start, wall);
  EXPECT_EQ(clock.now(), start);
  EXPECT_EQ(clock.system_now(), wall);

  clock.advance(250ms);
  EXPECT_EQ(clock.now(), start + 250ms);
  EXPECT_EQ(clock.system_now(), wall + 250ms);

  clock.advance(-1s);  // ignored: time does not go back
  EXPECT_EQ(clock.now(), start + 250ms);

  clock.set(start + 10s);
  EXPECT_EQ(clock.now(), start + 10s);
  clock.set(start);  // earlier: ignored, the monotonic time never goes back
  EXPECT_EQ(clock.now(), start + 10s);
  EXPECT_EQ(clock.system_now(), wall + 250ms);  // set() leaves wall time alone

  clock.set_system(wall - 1h);  // wall time may go back
  EXPECT_EQ(clock.system_now(), wall - 1h);
  EXPECT_EQ(clock.now(), start + 10s);
}

TEST(ManualClock, AdvancesFromManyThreads) {
  ManualClock clock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) clock.advance(1us);
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with 1,000 steps of 1 us each make 4,000 us; a lost update would leave less. The
  // sums also need a default-made clock to start both times at their epochs.
  EXPECT_EQ(clock.now(), Instant{} + 4000us);
  EXPECT_EQ(clock.system_now(), SystemTime{} + 4000us);
}

}  // namespace
}  // namespace qel_util
