/*
 * Checks the arithmetic of the series summary, the reading of the variable that requests
 * statistics, and the messages sent when statistics are switched. The first two are table tests
 * without a window. The switching tests use a surface with a window and link an engine end to it
 * when they choose, since the moment of linking decides what that end hears.
 */
#include "qel_platform_windows/surface/frame_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::surface {
namespace {

using std::chrono::nanoseconds;

// After sorting, index k holds (k + 1) × 10 ns, so an expected value can be read off its index:
// index 19 gives 200.
std::vector<nanoseconds> samples(int n) {
  // Out of order on purpose: the summary sorts them.
  std::vector<nanoseconds> out;
  for (int i = n; i >= 1; --i) out.push_back(nanoseconds(i * 10));
  return out;
}

TEST(SummarizeSeriesTest, TheMedianIsTheUpperMiddleAndP95TheIndexN95Over100) {
  struct Case {
    const char* name;
    std::vector<nanoseconds> series;
    SeriesFigures expected;
  };
  const Case cases[] = {
      {"one sample", {nanoseconds(7)}, {nanoseconds(7), nanoseconds(7), nanoseconds(7), nanoseconds(7)}},
      // Two samples a < b: mean (a + b) / 2, median b, p95 b.
      {"two samples", {nanoseconds(30), nanoseconds(10)},
       {nanoseconds(20), nanoseconds(30), nanoseconds(30), nanoseconds(30)}},
      // Index 19 of 20, the largest; the median is index 10.
      {"twenty samples", samples(20), {nanoseconds(105), nanoseconds(110), nanoseconds(200), nanoseconds(200)}},
      // Index 95 of 100 holds 960; the median index 50 holds 510.
      {"a hundred samples", samples(100), {nanoseconds(505), nanoseconds(510), nanoseconds(960), nanoseconds(1000)}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The summary sorts and empties its argument, so it works on a copy of the constant case.
    std::vector<nanoseconds> series = c.series;
    const SeriesFigures f = summarize_series(series);
    EXPECT_EQ(f.mean, c.expected.mean);
    EXPECT_EQ(f.median, c.expected.median);
    EXPECT_EQ(f.p95, c.expected.p95);
    EXPECT_EQ(f.max, c.expected.max);
    // The next report sees only new samples.
    EXPECT_TRUE(series.empty());
  }
}

TEST(FrameStatsSwitchTest, TheVariableIsComparedExactly) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Only the exact lower-case spelling of "false" switches off; "False" and "FALSE" count as on,
  // and so does a byte that is not valid UTF-8.
  const Case cases[] = {{std::nullopt, false}, {"", false},    {"0", false},   {"false", false},
                        {"1", true},           {"true", true}, {"yes", true},  {"False", true},
                        {"FALSE", true},       {"\xFF", true}};
  for (const Case& c : cases) EXPECT_EQ(app::fps_requested(c.value), c.on) << c.value.value_or("(unset)");
}

class FrameStatsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
  }
  // The engine end was built from the surface, so it goes first, and both go before the fixture's
  // own teardown.
  void TearDown() override {
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  surface::SurfaceRef surface;
  // Optional so that a test can switch statistics on either before or after linking.
  std::optional<testing::EngineEnd> engine;
};

TEST_F(FrameStatsTest, WithoutAnEngineSwitchingOnSendsNothing) {
  enable_frame_stats(*surface);
  EXPECT_TRUE(*surface->frame_stats.borrow());
  // The engine's start hands it the record; a later link hears nothing now.
  engine.emplace(*surface);
  EXPECT_TRUE(engine->stats_switches().empty());
}

TEST_F(FrameStatsTest, OnTwiceKeepsTheRecordAndOffTwiceSendsOneEmptySwitch) {
  engine.emplace(*surface);
  enable_frame_stats(*surface);
  const auto first = *surface->frame_stats.borrow();
  ASSERT_TRUE(first);
  // A marker sample: if the second enable started afresh, this entry would be gone.
  surface->frame_series.borrow_mut()->paint.push_back(nanoseconds(5));
  enable_frame_stats(*surface);
  EXPECT_EQ(*surface->frame_stats.borrow(), first);
  EXPECT_EQ(surface->frame_series.borrow()->paint.size(), 1u) << "the first record keeps its samples";
  disable_frame_stats(*surface);
  disable_frame_stats(*surface);
  EXPECT_FALSE(*surface->frame_stats.borrow());
  // Four calls, two messages: the repeated on and the repeated off add none.
  EXPECT_EQ(engine->stats_switches(), (std::vector<bool>{true, false}));
  // A new start begins with empty series.
  enable_frame_stats(*surface);
  // `first` still holds the old record, so its address can't be reused and unequal pointers prove
  // that a new one was made.
  EXPECT_NE(*surface->frame_stats.borrow(), first);
  EXPECT_TRUE(surface->frame_series.borrow()->paint.empty());
  // Only the newest switch is expected here, because the earlier read already took the first two
  // out of the list.
  EXPECT_EQ(engine->stats_switches(), (std::vector<bool>{true}));
  disable_frame_stats(*surface);
}

}  // namespace
}  // namespace qel_platform_windows::surface
