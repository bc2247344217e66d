// Frame-time statistics shared by the UI thread and the engine thread.
//
// The UI thread creates a PerfStats once the frame-rate display is enabled
// and records presents and frame work into it; the engine thread records its
// turns, commits and garbage collections. `summarize` turns the record into a
// FrameStatsReport; the engine takes its four FrameStatsSummary figures once
// a second for the ambient environment and the script. One mutex guards the
// whole record, so a report is a consistent view. The rings are bounded, so
// recording costs constant time and a summary sorts at most 1,024 values.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qel_engine::perf {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

inline constexpr size_t kFrameRing = 120;
inline constexpr size_t kPresentGapRing = 120;
inline constexpr size_t kCommitRing = 1024;
inline constexpr uint32_t kInitialSkip = 4;
inline constexpr Duration kLongestPresentGap = std::chrono::milliseconds(100);

struct FrameSample {
  Instant presented;
  Duration work;
};
struct CommitSample {
  Instant at;
  Duration js;
  Duration layout;
  uint32_t ops = 0;
  uint32_t items = 0;
};
struct TurnSample {
  Instant ended;
  Duration busy;
};
struct GcSample {
  Instant at;
  Duration took;
};

struct EngineGauges {
  uint64_t heap_bytes = 0;
  uint64_t objects = 0;
  uint64_t nodes = 0;
  uint64_t layout_nodes = 0;
  friend bool operator==(const EngineGauges&, const EngineGauges&) = default;
};

struct DurationSummary {
  Duration mean{0};
  Duration p50{0};
  Duration p95{0};
  Duration max{0};
  friend bool operator==(const DurationSummary&, const DurationSummary&) = default;
};

struct FrameStatsReport {
  std::optional<uint64_t> process_memory;
  std::optional<float> process_cpu;
  std::optional<EngineGauges> engine_gauges;
  std::optional<float> refresh_rate;
  std::vector<Duration> frame_work;
  float fps = 0;
  float fps_limit = 0;
  float dropped = 0;
  DurationSummary work;
  DurationSummary frame_intervals;
  DurationSummary present_gaps;
  float commits_per_second = 0;
  DurationSummary commit_js;
  DurationSummary commit_layout;
  float items_per_commit = 0;
  float engine_busy = 0;
  Duration gc_longest{0};
  uint32_t gc_count = 0;
};

// The four figures the engine sends to the script ("memory", "refreshRate",
// "fps", "dropped").
struct FrameStatsSummary {
  std::optional<uint64_t> memory;
  std::optional<float> refresh_rate;
  float fps = 0;
  float dropped = 0;
  friend bool operator==(const FrameStatsSummary&, const FrameStatsSummary&) = default;
};

class PerfStats {
 public:
  PerfStats() = default;
  PerfStats(const PerfStats&) = delete;
  PerfStats& operator=(const PerfStats&) = delete;

  // UI thread.
  void add_frame_time(Duration work, bool drew);
  void record_present(Instant now, std::optional<float> refresh_rate);
  void set_process_gauges(std::optional<uint64_t> memory, std::optional<float> cpu);
  // Engine thread.
  void record_turn(Instant now, Duration busy);
  void record_commit(Instant now, Duration js, Duration layout, uint32_t ops, uint32_t items);
  void record_gc(Instant now, Duration took);
  void set_engine_gauges(EngineGauges gauges);

  FrameStatsReport summarize(Instant now) const;
  FrameStatsReport summarize() const { return summarize(Clock::now()); }

 private:
  mutable std::mutex mutex_;
  std::optional<uint64_t> process_memory_;
  std::optional<float> process_cpu_;
  std::optional<EngineGauges> engine_gauges_;
  std::deque<FrameSample> frames_;
  std::deque<Duration> present_gaps_;
  std::deque<CommitSample> commits_;
  std::deque<TurnSample> turns_;
  std::deque<GcSample> gc_pauses_;
  std::optional<float> refresh_rate_;
  Duration pending_work_{0};
  bool drawn_ = false;
  std::optional<Instant> last_present_;
  uint32_t frame_skip_ = kInitialSkip;
  uint32_t commit_skip_ = kInitialSkip;
};

// Mean (truncated to whole nanoseconds), p50, p95 and max of a set; all zero
// for an empty set. Sorts `durations` in place.
DurationSummary summarize_durations(std::span<Duration> durations);

// The budget of one frame at a refresh rate (60 Hz when none is known),
// computed in single precision and rounded to the nearest nanosecond.
Duration frame_budget(std::optional<float> refresh_rate);

FrameStatsSummary summary_of(const FrameStatsReport& report);

}  // namespace qel_engine::perf
