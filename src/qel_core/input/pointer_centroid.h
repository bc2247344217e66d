// Pointer centroid tracking for multi-pointer gestures: where the pointers
// are on average, how far that average has travelled while the pointer count
// stayed the same, and how fast it moves (smoothed). The touch code feeds it
// one event at a time and reads it to pan, scroll and fling.
#pragma once

#include <cstdint>
#include <span>

namespace qel_core::element::touch {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct CentroidTracker {
  Point centroid;
  Point translation;
  double last_time = 0;  // milliseconds
  Point last_centroid;
  uint32_t last_count = 0;
  uint32_t count = 0;
  Point velocity;  // position units per second
  friend bool operator==(const CentroidTracker&, const CentroidTracker&) = default;
};

struct Touch {
  Point position;
  uint8_t lifted = 0;
};

struct CentroidEvent {
  std::span<const Touch> touches;
  double time = 0;  // milliseconds
  // From 2 on, lifted touches no longer count.
  uint8_t mode = 0;
};

void update_centroid(CentroidTracker& tracker, const CentroidEvent& event);

}  // namespace qel_core::element::touch
