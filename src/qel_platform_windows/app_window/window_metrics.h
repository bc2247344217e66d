// What the engine is told of a window's content: its size in
// device-independent pixels and its safe-area insets.
//
// Reports are edge-triggered through a cache kept per window: a report
// equal to the last one sends nothing. A window without width (minimised,
// not laid out yet) sends nothing either. A report that sends tells the
// engine the window metrics (the window's node id, size and insets); when
// the insets changed, or on the window's first report whatever they are,
// the window's node also gets `onInsets` with `top`, `right`, `bottom` and
// `left`.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app_window {

struct WindowInsets {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const WindowInsets&, const WindowInsets&) = default;
};

struct MetricsCache {
  bool set = false;
  float width = 0, height = 0;
  WindowInsets insets;
};

// Reports the window's metrics when they differ from the cached ones;
// answers true when nothing was sent. Without an engine link the cache is
// still brought up to date.
bool report_window_metrics(surface::Surface& surface, qel_core::records::NodeId node, MetricsCache& cache,
                           float width, float height, const WindowInsets& insets);

}  // namespace qel_platform_windows::app_window
