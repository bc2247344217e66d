// The UI thread's render caches emptied together.
//
// Everything the render pipeline makes on the graphics device and reuses
// across frames lives in per-thread caches, one per kind. When the device
// is lost, or the thread's last window goes, `purge_thread_caches` empties
// them all at once, in this order: the canvas replay cache, the
// decoration cache (with the pool of offscreen contexts), the gradient
// stops, the border stroke styles, the rounded geometries, the motion
// cache, the text drawing resources, the text rendering parameters (the
// text epoch goes up by one) and the image bitmaps. A cache that records
// the device generation would stop using an older device's objects at its
// next use anyway; the purge frees them now. It leaves the device
// generation to its callers, which raise it right after.
#pragma once

#include <functional>
#include <string_view>

namespace qel_platform_windows::render {

// With `emptied`, tells it the name of each cache once it is empty, in the
// order above: "canvas replay", "decorations", "gradient stops",
// "stroke styles", "geometries", "motion captures", "text resources",
// "text parameters", "image bitmaps".
void purge_thread_caches(const std::function<void(std::string_view)>& emptied = {});

}  // namespace qel_platform_windows::render
