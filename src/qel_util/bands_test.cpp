#include "qel_util/bands.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::bands {
namespace {

// Each band of a job runs once and the call returns after the last, for
// counts from none to more than there are threads, from two callers at
// once (one of them then runs its bands alone).
TEST(BandsTest, EveryBandRunsOnceBeforeTheCallReturns) {
  const auto run_counts = [](std::atomic<int>& wrong) {
    for (unsigned count = 0; count <= 9; ++count) {
      for (int round = 0; round < 30; ++round) {
        std::vector<std::atomic<int>> ran(count);
        run(count, [&](unsigned band) { ran[band].fetch_add(1); });
        for (unsigned band = 0; band < count; ++band) {
          if (ran[band].load() != 1) ++wrong;
        }
      }
    }
  };
  std::atomic<int> wrong{0};
  std::thread other([&] { run_counts(wrong); });
  run_counts(wrong);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Bands run at the same time on more than one thread when there are
// helpers: each of two bands waits for the other to begin.
TEST(BandsTest, BandsRunAtOnceOnTheHelpers) {
  if (helpers() == 0) GTEST_SKIP() << "no helper threads on this machine";
  std::atomic<int> begun{0};
  std::atomic<int> met{0};
  run(2, [&](unsigned) {
    begun.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (begun.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (begun.load() == 2) met.fetch_add(1);
  });
  EXPECT_EQ(met.load(), 2);
}

// A band's exception reaches the caller once the job's bands have stopped,
// and the next job runs all of its bands.
TEST(BandsTest, ABandsExceptionReachesTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(run(4,
                   [&](unsigned band) {
                     ran.fetch_add(1);
                     if (band == 2) throw std::runtime_error("band 2");
                   }),
               std::runtime_error);
  EXPECT_GE(ran.load(), 1);
  std::atomic<int> next{0};
  run(4, [&](unsigned) { next.fetch_add(1); });
  EXPECT_EQ(next.load(), 4);
}

}  // namespace
}  // namespace qel_util::bands
