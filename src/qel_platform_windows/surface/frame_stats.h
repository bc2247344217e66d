// Frame statistics of a surface: what each presented frame cost, kept while
// the surface's statistics are on (its `frame_stats` record is present).
//
// Each present adds its draw time to the shared performance record (which
// the engine summarises for the script) and completes that record's frame;
// the surface's own series keep the draw and present times and the share
// of the window each frame repainted until they are summarised.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

inline constexpr std::string_view kFpsLogTarget = "qel::fps";

// Turns the surface's statistics on: a new shared record (empty series, a
// new start), which the engine hears of (67 with the record) when it runs,
// else at its start; the ticker keeps the frames, and with them the
// reports, coming. Nothing when they are on already.
void enable_frame_stats(Surface& surface);
// Turns them off: the record goes, and the engine hears 67 without one.
// Nothing when they are off.
void disable_frame_stats(Surface& surface);

// Records one presented frame, with the time its canvases took when they
// took any, and at trace level its line ("frame 412.0 us drawn 35.2 us
// presented"); a drain of the engine's updates logs its own ("drain 80.5
// us"). Nothing while statistics are off.
void record_frame(Surface& surface, std::chrono::nanoseconds draw, std::chrono::nanoseconds present,
                  float coverage, std::chrono::nanoseconds canvas = std::chrono::nanoseconds{0});

// Records one frame tick that began at `tick_start`: its time, the display
// rate and the gap since the last one; once a second the process figures
// and the statistics line, and at trace level one line a tick ("tick 812.4
// us", " idle" after it when nothing moved). Nothing while statistics are
// off.
void record_tick(Surface& surface, std::chrono::steady_clock::time_point tick_start, bool animating);

// The figures of the once-a-second line, and the line itself.
struct SeriesFigures {
  std::chrono::nanoseconds mean{0}, median{0}, p95{0}, max{0};
};
SeriesFigures summarize_series(std::vector<std::chrono::nanoseconds>& series);
struct StatisticsFigures {
  float fps = 0;
  float refresh_rate = 0;
  SeriesFigures frame, gap;
  float over = 0;  // share of frames over budget
  SeriesFigures tick, drain, paint, present, canvas;
  float commits = 0;
  SeriesFigures js, core;
  float items = 0;
  float engine = 0;  // percent of the time busy
  std::optional<float> cpu;  // percent
  std::optional<std::uint64_t> memory;  // bytes
  float drawn = 0;  // average share repainted
  std::uint32_t whole = 0;
};
std::string statistics_line(const StatisticsFigures& figures);

}  // namespace qel_platform_windows::surface
