#include "qel_js/context/globals.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"
#include "qel_util/clock.h"

namespace qel_js::inline context::globals {
namespace {

using qel_js::testing::HostFixture;

class WithoutClockOverrideTest : public HostFixture {};

TEST_F(WithoutClockOverrideTest, PerformanceAndDateAreNotReplaced) {
  // The engine's own globals stay.
  EXPECT_FALSE(context_state().builtin_date);
  EXPECT_FALSE(context_state().time_origin.has_value());
  EXPECT_EQ(eval_string("Date.name + ':' + Date.length + ':' + (Date.now() > 1.6e12)"), "Date:7:true");
}

TEST_F(WithoutClockOverrideTest, TheEnginesTimeOriginIsTheWallClockTimeOfItsOrigin) {
  // timeOrigin + now() reads the wall clock, within a few milliseconds of
  // Date.now().
  EXPECT_EQ(eval_string("String(Math.abs(performance.timeOrigin + performance.now() - Date.now()) < 50)"), "true")
      << eval_string("performance.timeOrigin + ' ' + performance.now() + ' ' + Date.now()");
}

using namespace std::chrono_literals;

// A clock whose monotonic reading a test may also move back, to check that a
// reading behind the origin is handled.
class SettableClock final : public qel_util::Clock {
 public:
  qel_util::Instant now() const override { return monotonic; }
  qel_util::SystemTime system_now() const override { return wall; }
  void wait_until(qel_util::Instant, os::clock::WakeToken&) const override {
    ADD_FAILURE() << "nothing in these tests sleeps on the settable clock";
  }
  qel_util::Instant monotonic{50s};
  qel_util::SystemTime wall{std::chrono::microseconds(1'500'700)};
};

using ClockOverrideTest = qel_js::testing::ClockedHostFixture<SettableClock>;

TEST_F(ClockOverrideTest, DateFollowsTheOverriddenClock) {
  EXPECT_EQ(eval_string("Date.now()"), "1500");
  EXPECT_EQ(eval_string("new Date().getTime()"), "1500");
  EXPECT_EQ(eval_string("Date() === new Date(1500).toString()"), "true");
  EXPECT_EQ(eval_string("new Date(0).getTime()"), "0");
  EXPECT_EQ(eval_string("new Date(2020, 0, 1).getFullYear()"), "2020");
  EXPECT_EQ(eval_string("Date.UTC(1970, 0, 1, 0, 0, 1)"), "1000");
  EXPECT_EQ(eval_string("[new Date() instanceof Date, Date.prototype.constructor === Date, Date.length].join()"),
            "true,true,7");
  EXPECT_EQ(eval_string("class Later extends Date {}; new Later().getTime() + ':' + (new Later() instanceof Later)"),
            "1500:true");
}

TEST_F(ClockOverrideTest, PerformanceNowCountsFromTheTimeOrigin) {
  EXPECT_EQ(eval_string("performance.now()"), "0");
  EXPECT_EQ(eval_string("performance.timeOrigin"), "1500.7");
  clock.monotonic = qel_util::Instant{51250ms};
  EXPECT_EQ(eval_string("performance.now()"), "1250");
  clock.monotonic = qel_util::Instant{51'250'500us};
  EXPECT_EQ(eval_string("performance.now()"), "1250.5");
  clock.monotonic = qel_util::Instant{49s};  // behind the origin
  EXPECT_EQ(eval_string("performance.now()"), "0");
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(performance, 'now');"
                        "[d.enumerable, d.writable, d.configurable].join()"),
            "true,false,false");
}

}  // namespace
}  // namespace qel_js::context::globals
