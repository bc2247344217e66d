/*
 * Collects samples under one mutex and condenses them on request. Frame work builds up through
 * add_frame_time until record_present claims it, and it becomes a frame sample only if something
 * was drawn and the initial skip is used up. Turns, commits and collections go straight into their
 * own queues, which are pruned only when a new sample of the same kind arrives. For that reason
 * summarize checks ages again instead of relying on the queues being current.
 */
#include "qel_engine/perf.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace qel_engine::perf {
namespace {

using namespace std::chrono_literals;

// A sample stamped later than the caller's now gets age zero instead of a negative one, so it
// counts as inside every window. This can happen because two threads supply the times.
Duration age(Instant now, Instant at) { return at > now ? Duration(0) : now - at; }

float seconds(Duration d) { return static_cast<float>(static_cast<double>(d.count()) / 1e9); }

// ceil(share × n) in single precision as an index into n sorted values.
size_t percentile_index(float share, size_t n) {
  const float position = std::ceil(share * static_cast<float>(n));
  // Converting NaN or a negative float to an unsigned integer is undefined, so both are caught
  // before the cast. Ranks count from 1: for 20 values and a share of 0.95 the rank is 19, which
  // is index 18.
  size_t rank = std::isnan(position) || position < 0 ? 0 : static_cast<size_t>(position);
  rank = std::min(rank, n);
  return rank == 0 ? 0 : rank - 1;
}

template <class T>
void push_bounded(std::deque<T>& ring, T value, size_t bound) {
  // Making room before the push keeps the ring within its bound at all times. The bound must be at
  // least 1, since 0 would pop from an empty deque.
  if (ring.size() >= bound) ring.pop_front();
  ring.push_back(std::move(value));
}

}  // namespace

DurationSummary summarize_durations(std::span<Duration> durations) {
  // An empty set must leave here, because the mean divides by the count and back() needs an
  // element.
  if (durations.empty()) return {};
  std::sort(durations.begin(), durations.end());
  const Duration total = std::accumulate(durations.begin(), durations.end(), Duration(0));
  const size_t n = durations.size();
  return DurationSummary{total / static_cast<int64_t>(n), durations[percentile_index(0.5f, n)],
                         durations[percentile_index(0.95f, n)], durations.back()};
}

Duration frame_budget(std::optional<float> refresh_rate) {
  // Single precision shows in the result: for 60 Hz the budget is 16,666,668 ns, not 16,666,667.
  const float budget_seconds = 1.0f / refresh_rate.value_or(60.0f);
  return Duration(static_cast<int64_t>(std::llround(static_cast<double>(budget_seconds) * 1e9)));
}

// May run several times before one present: the work adds up, and a single drawing call marks the
// whole frame as drawn.
void PerfStats::add_frame_time(Duration work, bool drew) {
  std::lock_guard lock(mutex_);
  pending_work_ += work;
  drawn_ = drawn_ || drew;
}

void PerfStats::record_present(Instant now, std::optional<float> refresh_rate) {
  std::lock_guard lock(mutex_);
  if (refresh_rate) {
    // A reading less than a tenth away from the stored rate moves it by a tenth of the difference,
    // so 60 followed by 62 gives 60.2. A larger jump, such as 60 to 75, replaces the rate at once.
    if (refresh_rate_ && std::fabs(*refresh_rate - *refresh_rate_) < *refresh_rate_ / 10.0f) {
      *refresh_rate_ += (*refresh_rate - *refresh_rate_) / 10.0f;
    } else {
      refresh_rate_ = *refresh_rate;
    }
  }
  // Updated for undrawn and skipped presents too, so present gaps measure the time between
  // presents of any kind.
  const std::optional<Instant> previous = std::exchange(last_present_, now);
  if (previous) {
    const Duration gap = age(now, *previous);
    if (gap < kLongestPresentGap) push_bounded(present_gaps_, gap, kPresentGapRing);
  }
  // Both are reset before the early returns. Otherwise the work of an undrawn present would be
  // charged to the next drawn frame.
  const Duration work = std::exchange(pending_work_, Duration(0));
  const bool drew = std::exchange(drawn_, false);
  if (!drew) return;
  if (frame_skip_ > 0) {
    --frame_skip_;
    return;
  }
  push_bounded(frames_, FrameSample{now, work}, kFrameRing);
}

void PerfStats::set_process_gauges(std::optional<uint64_t> memory, std::optional<float> cpu) {
  std::lock_guard lock(mutex_);
  process_memory_ = memory;
  process_cpu_ = cpu;
}

void PerfStats::record_turn(Instant now, Duration busy) {
  std::lock_guard lock(mutex_);
  turns_.push_back(TurnSample{now, busy});
  while (!turns_.empty() && age(now, turns_.front().ended) > 1s) turns_.pop_front();
}

void PerfStats::record_commit(Instant now, Duration js, Duration layout, uint32_t ops, uint32_t items) {
  std::lock_guard lock(mutex_);
  if (commit_skip_ > 0) {
    --commit_skip_;
    return;
  }
  // Leaves at most 1,023 commits, so the push below brings the queue to its bound of 1,024 at
  // most.
  while (!commits_.empty() && (commits_.size() > kCommitRing - 1 || age(now, commits_.front().at) > 5s)) {
    commits_.pop_front();
  }
  commits_.push_back(CommitSample{now, js, layout, ops, items});
}

void PerfStats::record_gc(Instant now, Duration took) {
  std::lock_guard lock(mutex_);
  while (!gc_pauses_.empty() && age(now, gc_pauses_.front().at) > 10s) gc_pauses_.pop_front();
  gc_pauses_.push_back(GcSample{now, took});
}

void PerfStats::set_engine_gauges(EngineGauges gauges) {
  std::lock_guard lock(mutex_);
  engine_gauges_ = gauges;
}

FrameStatsReport PerfStats::summarize(Instant now) const {
  std::lock_guard lock(mutex_);
  FrameStatsReport report;

  // Frames per second over the last second.
  std::optional<Instant> oldest, newest;
  size_t recent = 0;
  for (const auto& frame : frames_) {
    // The frame ring is limited by count, not by time, so old frames may sit at its front and must
    // be stepped over.
    if (age(now, frame.presented) > 1s) continue;
    if (!oldest) oldest = frame.presented;
    newest = frame.presented;
    ++recent;
  }
  if (recent >= 2 && *newest > *oldest) {
    // N frames enclose N - 1 intervals, so 61 frames across one second give 60. Measuring up to
    // now lets the figure fall once presenting stops; the distance between the frames takes over
    // if now lies before the newest one.
    const Duration span = std::max(age(now, *oldest), *newest - *oldest);
    report.fps = static_cast<float>(recent - 1) / seconds(span);
  }

  std::vector<Duration> work;
  work.reserve(frames_.size());
  for (const auto& frame : frames_) work.push_back(frame.work);
  // Copied before summarize_durations sorts the vector in place, so the report keeps the frames in
  // presentation order.
  report.frame_work = work;
  report.work = summarize_durations(work);

  const Duration budget = frame_budget(refresh_rate_);
  if (!frames_.empty()) {
    const auto over = std::count_if(frames_.begin(), frames_.end(), [&](const FrameSample& f) { return f.work > budget; });
    report.dropped = static_cast<float>(over) / static_cast<float>(frames_.size());
  }

  // A zero mean would divide by zero. A mean of 4 ms gives a limit of 250, lowered to the refresh
  // rate when one is known.
  if (report.work.mean > Duration(0)) {
    report.fps_limit = 1.0f / seconds(report.work.mean);
    if (refresh_rate_) report.fps_limit = std::min(report.fps_limit, *refresh_rate_);
  }

  std::vector<Duration> js, layout;
  uint64_t items = 0;
  for (const auto& commit : commits_) {
    const Duration a = age(now, commit.at);
    // The rate counts commits of the last second, while the timings and items per commit draw on
    // five seconds.
    if (a <= 1s) report.commits_per_second += 1;
    if (a > 5s) continue;
    js.push_back(commit.js);
    layout.push_back(commit.layout);
    items += commit.items;
  }
  if (!js.empty()) report.items_per_commit = static_cast<float>(items) / static_cast<float>(js.size());
  report.commit_js = summarize_durations(js);
  report.commit_layout = summarize_durations(layout);

  Duration busy{0};
  for (const auto& turn : turns_) {
    if (age(now, turn.ended) <= 1s) busy += turn.busy;
  }
  // Busy seconds within a one-second window, times 100, give a percentage: 300 ms is 30. A turn
  // counts in full if it ended inside the window, so one long turn can push the figure above 100.
  report.engine_busy = seconds(busy) * 100.0f;

  std::vector<Duration> gaps(present_gaps_.begin(), present_gaps_.end());
  report.present_gaps = summarize_durations(gaps);

  std::vector<Duration> intervals;
  // Starting at 1 makes this loop empty for zero or one frame. Unlike present_gaps, these
  // intervals include long pauses.
  for (size_t i = 1; i < frames_.size(); ++i) {
    intervals.push_back(std::max(Duration(0), frames_[i].presented - frames_[i - 1].presented));
  }
  report.frame_intervals = summarize_durations(intervals);

  for (const auto& gc : gc_pauses_) {
    if (age(now, gc.at) > 10s) continue;
    report.gc_longest = std::max(report.gc_longest, gc.took);
    ++report.gc_count;
  }

  report.process_memory = process_memory_;
  report.process_cpu = process_cpu_;
  report.engine_gauges = engine_gauges_;
  report.refresh_rate = refresh_rate_;
  return report;
}

FrameStatsSummary summary_of(const FrameStatsReport& report) {
  return FrameStatsSummary{report.process_memory, report.refresh_rate, report.fps, report.dropped};
}

}  // namespace qel_engine::perf
