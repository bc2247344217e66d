/*
 * Exercises the clock setting, instant arithmetic and zone-name parsing. Tests that install a
 * clock keep the setting they replaced and put it back, because the setting belongs to the thread
 * and would otherwise leak into later tests run on it. The arithmetic cases sit on both sides of
 * the carry, wraparound and steady-clock limits, and the zone cases run through one table of
 * inputs and expected results.
 */
#include "qel_core/records/time.h"

#include <gtest/gtest.h>

#include <thread>

namespace qel_core::records {
namespace {

using namespace std::chrono_literals;

// Installs a manual clock on this thread for the test's duration.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_thread_clock(ClockSetting{true, clock_}); }
  void TearDown() override { set_thread_clock(std::move(previous_)); }

  // Starts at 100 s on the monotonic side and 1 s after the epoch on the wall side, so a test can
  // tell from the value which of the two was read.
  std::shared_ptr<ManualClock> clock_ =
      std::make_shared<ManualClock>(to_steady(Instant{100, 0}), qel_util::SystemTime{} + 1s);
  ClockSetting previous_;
};

TEST_F(ManualClockTest, BothClocksFollowTheManualClock) {
  EXPECT_TRUE(has_manual_clock());
  EXPECT_EQ(monotonic_now(), (Instant{100, 0}));
  EXPECT_EQ(now(), 1000.0);
  // One step moves both times: 100 s becomes 101.5 s, and 1000 ms becomes 2500 ms.
  clock_->advance(1500ms);
  EXPECT_EQ(monotonic_now(), (Instant{101, 500'000'000}));
  EXPECT_EQ(now(), 2500.0);
}

TEST_F(ManualClockTest, TheClockNeverGoesBack) {
  clock_->set(to_steady(Instant{105, 0}));
  // Setting an earlier time leaves the reading at 105 s.
  clock_->set(to_steady(Instant{50, 0}));
  EXPECT_EQ(monotonic_now(), (Instant{105, 0}));
  clock_->set(to_steady(Instant{105, 999'999'999}));
  EXPECT_EQ(monotonic_now(), (Instant{105, 999'999'999}));
}

TEST(Clock, SteadyReadingsConvertBothWays) {
  // The last value has the largest nanosecond part, which must come back without rounding into the
  // next second.
  for (const Instant at : {Instant{0, 0}, Instant{7, 1}, Instant{123'456, 999'999'999}}) {
    EXPECT_EQ(from_steady(to_steady(at)), at);
  }
}

TEST(Clock, TheSystemClocksServeThreadsWithoutASetting) {
  // Holds only while no earlier test has left a clock installed on this thread.
  EXPECT_FALSE(has_manual_clock());
  Instant a = monotonic_now();
  Instant b = monotonic_now();
  EXPECT_LE(a, b);
  EXPECT_GT(now(), 1.6e12);  // after 2020
  // A set cell without a clock behaves like an unset one.
  ClockSetting previous = set_thread_clock(ClockSetting{true, nullptr});
  EXPECT_FALSE(has_manual_clock());
  set_thread_clock(std::move(previous));
}

TEST(Clock, TheSettingIsPerThread) {
  auto clock = std::make_shared<ManualClock>(to_steady(Instant{7, 0}));
  ClockSetting previous = set_thread_clock(ClockSetting{true, clock});
  // Starts as true so that the false expected below can come only from the other thread, whose
  // write is complete once join returns.
  bool other_has_clock = true;
  std::thread([&] { other_has_clock = has_manual_clock(); }).join();
  EXPECT_FALSE(other_has_clock);
  EXPECT_EQ(monotonic_now(), (Instant{7, 0}));
  set_thread_clock(std::move(previous));
}

TEST(InstantArithmetic, CarriesAndOverflows) {
  // The nanoseconds add up to 1,100,000,000, so one second is carried and 100,000,000 remain.
  EXPECT_EQ(add(Instant{1, 900'000'000}, Duration{0, 200'000'000}), (Instant{2, 100'000'000}));
  EXPECT_EQ(add(Instant{1, 0}, Duration{0, 2'500'000'000u}), (Instant{3, 500'000'000}));
  // The two overflows take different paths: here the seconds fit until the nanosecond carry wraps
  // them, while in the next case the seconds wrap by themselves.
  EXPECT_EQ(checked_add(Instant{UINT64_MAX, 999'999'999}, Duration{0, 1}), std::nullopt);
  EXPECT_EQ(checked_add(Instant{UINT64_MAX - 1, 0}, Duration{2, 0}), std::nullopt);
  EXPECT_EQ(saturating_sub(Instant{1, 0}, Instant{2, 0}), (Duration{}));
  EXPECT_EQ(saturating_sub(Instant{3, 100}, Instant{1, 200}), (Duration{1, 999'999'900}));
}

TEST(InstantArithmetic, ADeadlineStaysWithinTheSteadyClock) {
  EXPECT_EQ(checked_deadline(Instant{5, 0}, Duration{1, 500}), (Instant{6, 500}));
  // A year is a deadline; the largest u64 of milliseconds (about 584
  // million years) fits an instant but no steady reading.
  EXPECT_EQ(checked_deadline(Instant{5, 0}, Duration{31'536'000, 0}), (Instant{31'536'005, 0}));
  const Duration longest{UINT64_MAX / 1000, 615'000'000};
  ASSERT_TRUE(checked_add(Instant{5, 0}, longest));
  EXPECT_EQ(checked_deadline(Instant{5, 0}, longest), std::nullopt);
  // The sum itself fails here, before the steady-clock limit is looked at.
  EXPECT_EQ(checked_deadline(Instant{UINT64_MAX, 0}, Duration{1, 0}), std::nullopt);
  // The latest deadline still converts to the steady clock and back.
  const std::optional<Instant> latest = checked_deadline(Instant{0, 0}, Duration{9'223'372'035, 999'999'999});
  ASSERT_TRUE(latest);
  EXPECT_EQ(from_steady(to_steady(*latest)), *latest);
  // A signed 64-bit nanosecond count ends before 9,223,372,037 s, though the sum fits an instant
  // easily.
  EXPECT_EQ(checked_deadline(Instant{0, 0}, Duration{9'223'372'037, 0}), std::nullopt);
}

// The statement runs in a child process, so the stop does not end the test run, and the text is
// matched against what the child writes to standard error.
TEST(InstantArithmeticDeathTest, OverflowStops) {
  EXPECT_DEATH(add(Instant{UINT64_MAX, 999'999'999}, Duration{0, 1}), "overflow when adding duration to instant");
}

TEST(ZoneNames, ParseAndValidate) {
  struct Case {
    std::string_view input;
    // No value marks an input that must be rejected.
    std::optional<std::string_view> expected;
  };
  // Named strings, because the cases hold only views and the bytes must outlive the table; the two
  // lengths sit on either side of the capacity.
  const std::string long63(63, 'a');
  const std::string long64(64, 'a');
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {"  America/New_York \n", "America/New_York"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {"/var/db/timezone/zoneinfo/Etc/GMT+5", "Etc/GMT+5"},
      // The last "zoneinfo/" counts; Unicode White_Space is trimmed.
      {"/zoneinfo/old/usr/share/zoneinfo/Asia/Kolkata", "Asia/Kolkata"},
      {"\u00A0\u3000Europe/Oslo\u2028", "Europe/Oslo"},
      {"UTC", "UTC"},
      {long63, long63},
      {long64, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {":", std::nullopt},
      {"Europe/../etc", std::nullopt},
      {"Europe//Berlin", std::nullopt},
      {"Europe/Berlin/", std::nullopt},
      {"./Berlin", std::nullopt},
      {"Europe/Berlin time", std::nullopt},
      {"Zürich", std::nullopt},
      {"/usr/share/zoneinfo/", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ZoneName> zone = parse_zone_name(c.input);
    if (!c.expected) {
      EXPECT_FALSE(zone) << c.input;
      continue;
    }
    // Ends the test on an empty result, which the lines below would otherwise dereference.
    ASSERT_TRUE(zone) << c.input;
    EXPECT_EQ(zone->present, 1);
    EXPECT_EQ(zone_name_text(*zone), *c.expected);
  }
}

// The name is filled in by hand because the parser admits only ASCII; the byte 0xFF occurs nowhere
// in valid UTF-8.
TEST(ZoneNames, InvalidStoredBytesReadAsUtc) {
  ZoneName zone;
  zone.present = 1;
  zone.text[0] = static_cast<char>(0xFF);
  zone.length = 1;
  EXPECT_EQ(zone_name_text(zone), "UTC");
}

}  // namespace
}  // namespace qel_core::records
