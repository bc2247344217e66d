// Frame statistics of a surface: what each presented frame cost, kept while
// the surface's statistics are on (its `frame_stats` record is present).
//
// Each present adds its draw time to the shared performance record (which
// the engine summarises for the script) and completes that record's frame;
// the surface's own series keep the draw and present times and the share
// of the window each frame repainted until they are summarised.
#pragma once

#include <chrono>
#include <vector>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

// Records one presented frame; nothing while statistics are off.
void record_frame(Surface& surface, std::chrono::nanoseconds draw, std::chrono::nanoseconds present,
                  float coverage);

}  // namespace qel_platform_windows::surface
