/*
 * Gathers frame and tick times while a surface's statistics are on and turns them into one log
 * line about once a second. Presented frames only append samples to the surface's series; the
 * ticks summarise and empty them, so switching on also makes sure of the ticker. The line joins
 * figures from those series with a report from the shared performance record. That record's
 * presence is the on switch, tested before anything is recorded.
 */
#include "qel_platform_windows/surface/frame_stats.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "os/clock/compositor.h"
#include "os/env/process_figures.h"
#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::surface {

namespace {

namespace perf = qel_engine::perf;
using std::chrono::nanoseconds;

// The display's refresh period, once known, for the thread.
std::optional<double> refresh_period() {
  // Once a usable rate is found the thread keeps its period, in seconds; until then each call asks
  // the compositor again. A rate of 60000/1001 gives about 0.01668. A zero in either part is
  // skipped, since it would make this division or the caller's 1 / period meaningless.
  thread_local std::optional<double> period;
  if (period) return period;
  auto timing = os::clock::Compositor::get().timing();
  if (timing && timing->rate_numerator != 0 && timing->rate_denominator != 0) {
    period = static_cast<double>(timing->rate_denominator) / static_cast<double>(timing->rate_numerator);
  }
  return period;
}

// The aggregate is filled by position, so this order must match the fields: mean, median, p95,
// max.
SeriesFigures of(const perf::DurationSummary& s) { return {s.mean, s.p50, s.p95, s.max}; }

std::string series_text(const SeriesFigures& s) {
  const auto ms = [](nanoseconds d) { return static_cast<double>(d.count()) / 1e6; };
  return fmt::format("{:.2f}/{:.2f}/{:.2f}/{:.2f}", ms(s.mean), ms(s.median), ms(s.p95), ms(s.max));
}

// CPU use over the samples of the last second, when they span a quarter of
// one.
std::optional<float> cpu_percent(FrameSeries& series, perf::Instant now) {
  const auto times = os::env::process_times();
  if (!times) return std::nullopt;
  series.cpu_samples.emplace_back(times->kernel + times->user, now);
  // Drops the front only while the sample after it is already a second old, so the base stays at
  // least a second back once there is one. With samples at 0, 1.0 and 2.05 s, the one at 0 goes
  // and the span is 1.05 s.
  while (series.cpu_samples.size() > 1 && now - series.cpu_samples[1].second >= std::chrono::seconds(1)) {
    series.cpu_samples.pop_front();
  }
  const auto& first = series.cpu_samples.front();
  const auto wall = std::chrono::duration<double>(now - first.second).count();
  // The very first sample is its own base and spans no time, so it gives no figure rather than a
  // division by zero.
  if (!(wall > 0.25)) return std::nullopt;
  // The time is not divided by a core count, so several busy threads can take the figure past 100.
  // Half a second of CPU time over one second gives 50.
  const auto cpu = std::chrono::duration<double>(times->kernel + times->user - first.first).count();
  return static_cast<float>(cpu / wall * 100.0);
}

}  // namespace

// Sorts the caller's series in place and leaves it empty, so each sample counts in one report
// only. An empty series gives all zeros.
SeriesFigures summarize_series(std::vector<nanoseconds>& series) {
  SeriesFigures f;
  if (series.empty()) return f;
  std::sort(series.begin(), series.end());
  const size_t n = series.size();
  int64_t sum = 0;
  for (const nanoseconds d : series) {
    if (__builtin_add_overflow(sum, d.count(), &sum)) {
      qel_util::invariant_stop("fps: the sum of a frame-time series overflowed");
    }
  }
  // The count is cast to signed to keep the division signed; the mean is cut to whole nanoseconds.
  f.mean = nanoseconds(sum / static_cast<int64_t>(n));
  // The upper of the two middle samples for an even count; p95 at
  // n × 95 / 100, so that 20 samples give the largest.
  f.median = series[n / 2];
  f.p95 = series[std::min(n * 95 / 100, n - 1)];
  f.max = series.back();
  series.clear();
  return f;
}

void enable_frame_stats(Surface& surface) {
  if (*surface.frame_stats.borrow()) return;
  auto stats = std::make_shared<perf::PerfStats>();
  *surface.frame_series.borrow_mut() = FrameSeries{};
  // The message takes its own reference to the record, so it has to be built before the move
  // below; a moved-from pointer would reach the engine as the empty switch that means off.
  send_engine_message(surface, qel_core::messages::PerfRecorderSwitch{stats});
  surface.frame_stats.replace(std::move(stats));
  ensure_ticker(surface);
}

void disable_frame_stats(Surface& surface) {
  // Taking the record out both tests and clears the switch, so a second call finds nothing and
  // sends no message.
  if (!surface.frame_stats.take()) return;
  *surface.frame_series.borrow_mut() = FrameSeries{};
  send_engine_message(surface, qel_core::messages::PerfRecorderSwitch{});
}

std::string statistics_line(const StatisticsFigures& f) {
  const std::string cpu = f.cpu ? fmt::format("{:.0f}%", *f.cpu) : std::string("-");
  const std::string mem = f.memory ? fmt::format("{:.1f} MB", static_cast<double>(*f.memory) / 1'000'000.0) : "-";
  // The shares `over` and `drawn` are scaled to percent here, while `engine` and `cpu` already are
  // percentages.
  return fmt::format(
      "fps {:.0f}/{:.0f} frame {} gap {} over {:.0f}% tick {} drain {} paint {} present {} canvas {} commits {:.0f} js {} "
      "core {} items {:.0f} engine {:.0f}% cpu {} mem {} drawn {:.0f}% whole {}",
      f.fps, f.refresh_rate, series_text(f.frame), series_text(f.gap), f.over * 100, series_text(f.tick),
      series_text(f.drain), series_text(f.paint), series_text(f.present), series_text(f.canvas), f.commits,
      series_text(f.js), series_text(f.core), f.items, f.engine, cpu, mem, f.drawn * 100, f.whole);
}

void record_frame(Surface& surface, nanoseconds draw, nanoseconds present, float coverage, nanoseconds canvas) {
  const std::shared_ptr<perf::PerfStats> stats = *surface.frame_stats.borrow();
  if (!stats) return;
  stats->add_frame_time(draw, true);
  QEL_TRACE(kFpsLogTarget, "frame {:.1f} us drawn {:.1f} us presented", static_cast<double>(draw.count()) / 1000.0,
            static_cast<double>(present.count()) / 1000.0);
  auto series = surface.frame_series.borrow_mut();
  series->paint.push_back(draw);
  series->present.push_back(present);
  series->drawn.push_back(coverage);
  // Frames without canvas time are left out so that they don't pull the figures down: one 2 ms
  // canvas in three frames gives a mean of 2.00, not 0.67.
  if (canvas.count() != 0) series->canvas.push_back(canvas);
}

void record_tick(Surface& surface, perf::Instant tick_start, bool animating) {
  const std::shared_ptr<perf::PerfStats> stats = *surface.frame_stats.borrow();
  if (!stats) return;
  const perf::Instant now = perf::Clock::now();
  const nanoseconds frame_time = now - tick_start;
  // Each tick's own time at trace level, for tools that want more than the
  // once-a-second figures (the scrolling benchmark's percentiles).
  QEL_TRACE(kFpsLogTarget, "tick {:.1f} us{}", static_cast<double>(frame_time.count()) / 1000.0,
            animating ? "" : " idle");
  stats->add_frame_time(frame_time, animating);
  auto series = surface.frame_series.borrow_mut();
  // Idle ticks reach the shared record, marked as such, but stay out of the tick series.
  if (animating) series->tick.push_back(frame_time);
  const std::optional<double> period = refresh_period();
  stats->record_present(now, period ? std::optional<float>(static_cast<float>(1.0 / *period)) : std::nullopt);
  if (series->last_summary && now - *series->last_summary < std::chrono::seconds(1)) return;
  const bool first = !series->last_summary;
  series->last_summary = now;
  const std::optional<float> cpu = cpu_percent(*series, now);
  const std::optional<std::uint64_t> memory = os::env::working_set_bytes();
  stats->set_process_gauges(memory, cpu);
  // The first tick only starts the one-second interval and supplies the CPU base; samples gathered
  // so far stay for the next report.
  if (first) return;
  // The series are emptied before the log level is checked; otherwise they would grow for as long
  // as the line is switched off.
  StatisticsFigures f;
  f.tick = summarize_series(series->tick);
  f.drain = summarize_series(series->drain);
  f.paint = summarize_series(series->paint);
  f.present = summarize_series(series->present);
  f.canvas = summarize_series(series->canvas);
  if (!series->drawn.empty()) {
    double sum = 0;
    for (float d : series->drawn) {
      sum += d;
      // Coverages of 1 and 0.5 give a `drawn` of 0.75 and a `whole` of 1.
      if (d >= 1) ++f.whole;
    }
    f.drawn = static_cast<float>(sum / static_cast<double>(series->drawn.size()));
    series->drawn.clear();
  }
  if (!qel_util::log::would_log(qel_util::log::Level::Info, kFpsLogTarget)) return;
  const perf::FrameStatsReport report = stats->summarize(now);
  f.fps = report.fps;
  f.refresh_rate = report.refresh_rate.value_or(0);
  f.frame = of(report.work);
  f.gap = of(report.present_gaps);
  f.over = report.dropped;
  f.commits = report.commits_per_second;
  f.js = of(report.commit_js);
  f.core = of(report.commit_layout);
  f.items = report.items_per_commit;
  f.engine = report.engine_busy;
  f.cpu = cpu;
  f.memory = memory;
  QEL_INFO(kFpsLogTarget, "{}", statistics_line(f));
}

}  // namespace qel_platform_windows::surface
