/*
 * Feeds PerfStats hand-made instants and passes the time to summarize explicitly, so window edges
 * can be hit to the nanosecond without waiting. Most tests first spend the initial skip with four
 * drawn frames, then record the samples they care about. The percentile arithmetic is checked
 * directly on small sets.
 */
#include "qel_engine/perf.h"

#include <gtest/gtest.h>

namespace qel_engine::perf {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant(std::chrono::hours(1));

// Presents `count` drawn frames, the first four of which the record skips.
void present_frames(PerfStats& stats, Instant first, Duration step, size_t count, Duration work) {
  // The work has to be added before the present that claims it; in the other order it would belong
  // to the following frame. No refresh rate is passed, so the budget stays at its 60 Hz default.
  for (size_t i = 0; i < count; ++i) {
    stats.add_frame_time(work, true);
    stats.record_present(first + step * static_cast<int64_t>(i), std::nullopt);
  }
}

TEST(PerfStats, AnEmptyRecordSummarisesToZeros) {
  PerfStats stats;
  FrameStatsReport r = stats.summarize(kStart);
  EXPECT_EQ(r.fps, 0);
  EXPECT_EQ(r.dropped, 0);
  EXPECT_EQ(r.fps_limit, 0);
  EXPECT_EQ(r.work, DurationSummary{});
  EXPECT_EQ(r.frame_intervals, DurationSummary{});
  EXPECT_EQ(summary_of(r), (FrameStatsSummary{std::nullopt, std::nullopt, 0, 0}));
}

TEST(PerfStats, TheFirstFourDrawnPresentsAndCommitsAreSkipped) {
  PerfStats stats;
  present_frames(stats, kStart, 10ms, 4, 1ms);
  EXPECT_TRUE(stats.summarize(kStart + 40ms).frame_work.empty());
  present_frames(stats, kStart + 40ms, 10ms, 1, 2ms);
  EXPECT_EQ(stats.summarize(kStart + 50ms).frame_work, std::vector<Duration>{2ms});

  // Commits have their own skip counter, untouched by the frames above: of five commits, four are
  // dropped and one counts.
  for (int i = 0; i < 5; ++i) stats.record_commit(kStart, 1ms, 2ms, 3, 7);
  EXPECT_EQ(stats.summarize(kStart).commits_per_second, 1);
  EXPECT_EQ(stats.summarize(kStart).items_per_commit, 7);
}

TEST(PerfStats, PresentsWithoutDrawingRecordNoFrame) {
  PerfStats stats;
  present_frames(stats, kStart, 10ms, 4, 1ms);
  // The four drawn frames have already used up the skip, so only the false flag can keep this
  // present out of the record.
  stats.add_frame_time(5ms, false);
  stats.record_present(kStart + 50ms, std::nullopt);
  EXPECT_TRUE(stats.summarize(kStart + 50ms).frame_work.empty());
}

TEST(PerfStats, FramesPerSecondOverTheLastSecond) {
  PerfStats one;
  present_frames(one, kStart, 10ms, 5, 1ms);
  EXPECT_EQ(one.summarize(kStart + 40ms).fps, 0);  // a single recorded frame

  PerfStats even;
  present_frames(even, kStart, 1ms, 4, 1ms);          // skipped
  // The oldest of these frames is exactly one second old at the time of the summary and still
  // counts. The 61 frames enclose 60 intervals, which gives about 60 frames per second.
  present_frames(even, kStart + 1s, Duration(1s) / 60, 61, 1ms);  // 61 frames over one second
  EXPECT_NEAR(even.summarize(kStart + 2s).fps, 60.0f, 0.5f);
}

TEST(PerfStats, TheDefaultBudgetIsASixtiethInSinglePrecision) {
  EXPECT_EQ(frame_budget(std::nullopt), Duration(16'666'668));
  PerfStats stats;
  present_frames(stats, kStart, 10ms, 4, 1ms);
  // One frame takes exactly the budget and the other one nanosecond more. Only the second is over,
  // so the share is 1 of 2.
  present_frames(stats, kStart + 1s, 10ms, 1, Duration(16'666'668));
  present_frames(stats, kStart + 2s, 10ms, 1, Duration(16'666'669));
  EXPECT_EQ(stats.summarize(kStart + 2s).dropped, 0.5f);
}

TEST(PerfStats, RefreshRateSmoothing) {
  PerfStats a;
  a.record_present(kStart, 60.0f);
  // The difference of 2 is below a tenth of 60, so the rate moves by 0.2; the 75 further down is
  // 15 away and replaces the rate outright.
  a.record_present(kStart + 16ms, 62.0f);
  EXPECT_FLOAT_EQ(*a.summarize(kStart).refresh_rate, 60.2f);
  PerfStats b;
  b.record_present(kStart, 60.0f);
  b.record_present(kStart + 16ms, 75.0f);
  EXPECT_EQ(b.summarize(kStart).refresh_rate, 75.0f);
}

TEST(PerfStats, RingsAreBoundedAndLongGapsAreLeftOut) {
  PerfStats stats;
  present_frames(stats, kStart, 10ms, 4, 1ms);
  // Each frame carries a distinct work value from 1 to 121 ns, so the front of the ring reveals
  // which one was pushed out.
  for (int i = 0; i < 121; ++i) present_frames(stats, kStart + 40ms + 10ms * i, 10ms, 1, Duration(i + 1));
  auto r = stats.summarize(kStart + 2s);
  ASSERT_EQ(r.frame_work.size(), 120u);
  EXPECT_EQ(r.frame_work.front(), Duration(2));  // the first recorded frame went
  EXPECT_EQ(r.present_gaps.max, 10ms);

  stats.record_present(kStart + 5s, std::nullopt);  // a gap of seconds is not a present gap
  EXPECT_EQ(stats.summarize(kStart + 5s).present_gaps.max, 10ms);
}

TEST(PerfStats, EngineSamplesAgeOut) {
  PerfStats stats;
  stats.record_turn(kStart, 100ms);
  stats.record_turn(kStart + 900ms, 200ms);
  // The first turn is exactly one second old and still counts: 100 ms plus 200 ms is 30 percent.
  // Half a second later only the 200 ms turn is left.
  EXPECT_NEAR(stats.summarize(kStart + 1s).engine_busy, 30.0f, 1e-3);
  EXPECT_NEAR(stats.summarize(kStart + 1500ms).engine_busy, 20.0f, 1e-3);

  stats.record_gc(kStart, 5ms);
  stats.record_gc(kStart + 2s, 3ms);
  // The ten-second window includes its edge: the 5 ms pause counts at exactly ten seconds and is
  // gone one nanosecond later.
  EXPECT_EQ(stats.summarize(kStart + 10s).gc_longest, 5ms);
  EXPECT_EQ(stats.summarize(kStart + 10s + 1ns).gc_longest, 3ms);
  EXPECT_EQ(stats.summarize(kStart + 10s + 1ns).gc_count, 1u);
}

TEST(SummarizeDurations, PercentilesByRank) {
  std::vector<Duration> twenty;
  // Filled in descending order, so the expected values appear only if the function sorts. The
  // median of 20 values is rank 10, the lower of the two middle ones.
  for (int i = 20; i >= 1; --i) twenty.push_back(Duration(i));
  DurationSummary s = summarize_durations(twenty);
  EXPECT_EQ(s.p95, Duration(19));
  EXPECT_EQ(s.p50, Duration(10));
  EXPECT_EQ(s.max, Duration(20));
  EXPECT_EQ(s.mean, Duration(10));  // 210 / 20, truncated

  std::vector<Duration> one{Duration(7)};
  EXPECT_EQ(summarize_durations(one), (DurationSummary{Duration(7), Duration(7), Duration(7), Duration(7)}));
}

TEST(PerfStats, SummaryCarriesTheFourFigures) {
  PerfStats stats;
  stats.set_process_gauges(1234, 5.0f);
  // Nothing was drawn, yet the refresh rate is kept, because record_present stores it before
  // deciding whether there is a frame to record.
  stats.record_present(kStart, 120.0f);
  FrameStatsSummary s = summary_of(stats.summarize(kStart));
  EXPECT_EQ(s.memory, 1234u);
  EXPECT_EQ(s.refresh_rate, 120.0f);
}

}  // namespace
}  // namespace qel_engine::perf
