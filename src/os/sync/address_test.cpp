#include "os/sync/address.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/testing/sleepers.h"
#include "os/sync/sync_values.h"

namespace os::sync {
namespace {

using namespace std::chrono_literals;

TEST(AddressWait, AnswersAtOnceWhenTheValueDiffersAndTimesOutOtherwise) {
  std::atomic<uint32_t> word{1};
  EXPECT_TRUE(wait_on_address(word, 0, INFINITE));
  EXPECT_FALSE(wait_on_address(word, 1, 0));
  EXPECT_FALSE(wait_on_address(word, 1, 5));
}

// A waiter sleeping while the word is 0; the waker stores 1 and wakes. Run
// many times so that the store-and-wake falls between the waiter's check and
// its sleep in some rounds: a lost wake would leave the waiter asleep until
// the generous time-out.
void run_lost_wake_rounds() {
  for (int round = 0; round < 500; ++round) {
    std::atomic<uint32_t> word{0};
    std::thread waker([&] {
      word.store(1, std::memory_order_release);
      wake_by_address_all(word);
    });
    const auto start = std::chrono::steady_clock::now();
    while (word.load(std::memory_order_acquire) == 0) {
      if (!wait_on_address(word, 0, 10'000)) break;
    }
    waker.join();
    ASSERT_LT(std::chrono::steady_clock::now() - start, 5s) << "round " << round;
    ASSERT_EQ(word.load(), 1u);
  }
}

TEST(AddressWait, AWakeBetweenCheckAndSleepIsNotLostOnTheRealClock) { run_lost_wake_rounds(); }

TEST(AddressWait, AWakeBetweenCheckAndSleepIsNotLostUnderAManualClock) {
  clock::install(std::make_shared<clock::ManualClock>());
  run_lost_wake_rounds();
  clock::install(nullptr);
}

TEST(AddressWait, TheTimeOutIsMeasuredOnTheManualClock) {
  auto manual = std::make_shared<clock::ManualClock>();
  clock::install(manual);
  std::atomic<uint32_t> word{7};
  auto waited = std::async(std::launch::async, [&] { return wait_on_address(word, 7, 30); });
  EXPECT_TRUE(os::testing::await_sleepers(*manual, 1));
  EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
  manual->advance(30ms);
  EXPECT_FALSE(waited.get());
  clock::install(nullptr);
}

TEST(AddressWait, WakeSingleWakesOneSleeper) {
  // A time-out the clock never reaches, so that the clock counts the
  // sleepers: the wake comes once both sleep, not after a guessed pause.
  auto manual = std::make_shared<clock::ManualClock>();
  clock::install(manual);
  constexpr uint32_t kNever = 3'600'000;
  std::atomic<uint32_t> word{0};
  std::atomic<int> woke{0};
  std::thread a([&] { if (wait_on_address(word, 0, kNever)) woke.fetch_add(1); });
  std::thread b([&] { if (wait_on_address(word, 0, kNever)) woke.fetch_add(1); });
  EXPECT_TRUE(os::testing::await_sleepers(*manual, 2));
  wake_by_address_single(word);
  const auto until = std::chrono::steady_clock::now() + os::testing::kSleepersWait;
  while (woke.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
  std::this_thread::sleep_for(10ms);  // a second thread woken wrongly had time to count
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(manual->sleepers_for_testing(), 1u) << "the other sleeper still sleeps";
  wake_by_address_all(word);
  a.join();
  b.join();
  EXPECT_EQ(woke.load(), 2);
  clock::install(nullptr);
}

}  // namespace
}  // namespace os::sync
