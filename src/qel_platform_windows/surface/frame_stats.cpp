#include "qel_platform_windows/surface/frame_stats.h"

namespace qel_platform_windows::surface {

void record_frame(Surface& surface, std::chrono::nanoseconds draw, std::chrono::nanoseconds present,
                  float coverage) {
  const std::shared_ptr<qel_engine::perf::PerfStats> perf = *surface.frame_stats.borrow();
  if (!perf) return;
  perf->add_frame_time(draw, true);
  perf->record_present(qel_engine::perf::Clock::now(), std::nullopt);
  auto series = surface.frame_series.borrow_mut();
  series->paint.push_back(draw);
  series->present.push_back(present);
  series->drawn.push_back(coverage);
}

}  // namespace qel_platform_windows::surface
