#include "qel_js/globals.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"
#include "qel_js/time.h"

namespace qel_js::globals {
namespace {

using qel_js::testing::HostFixture;

class WithoutClockOverrideTest : public HostFixture {};

TEST_F(WithoutClockOverrideTest, PerformanceAndDateAreNotReplaced) {
  // The engine's own globals stay.
  EXPECT_FALSE(context_state().builtin_date);
  EXPECT_FALSE(context_state().time_origin.has_value());
  EXPECT_EQ(eval_string("Date.name + ':' + Date.length + ':' + (Date.now() > 1.6e12)"), "Date:7:true");
}

class ClockOverrideTest : public HostFixture {
 protected:
  void SetUp() override {
    time::install_manual_clock(&clock);
    HostFixture::SetUp();
  }
  void TearDown() override {
    reset_host();
    time::install_manual_clock(nullptr);
  }
  time::ManualClock clock{{50, 0}, 1500.7};
};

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
  clock.monotonic = {51, 250'000'000};
  EXPECT_EQ(eval_string("performance.now()"), "1250");
  clock.monotonic = {51, 250'500'000};
  EXPECT_EQ(eval_string("performance.now()"), "1250.5");
  clock.monotonic = {49, 0};  // behind the origin
  EXPECT_EQ(eval_string("performance.now()"), "0");
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(performance, 'now');"
                        "[d.enumerable, d.writable, d.configurable].join()"),
            "true,false,false");
}

}  // namespace
}  // namespace qel_js::globals
