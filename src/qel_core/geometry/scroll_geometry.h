// Scroll view geometry shared by the platform's scroll views, pointer and
// wheel input and drawing: the scroll bar thumb, whether a wheel turn would
// scroll at all (so an unscrollable view lets it pass to its ancestors), the
// clamped offset that brings a content point to a view point, content to
// view coordinates, and the eased sampling of an animated scroll. Nothing
// here changes the scroll state; callers store what they get. Lengths are
// view pixels; callers pass finite values.
#pragma once

#include <optional>
#include <utility>

namespace qel_core::scroll {

inline constexpr float kDefaultRefreshOffset = 56.0f;

struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ScrollGeometry {
  Edges content_inset;
  Edges scrollbar_inset;
  float min_zoom = 1, max_zoom = 1;
  bool zoom_enabled = false;
  bool center_content = false;
  bool scroll_enabled = true;
  bool shows_indicator = true;
  bool horizontal = false;
  bool right_to_left = false;
  bool refreshing = false;
  std::optional<float> refresh_offset;
  float content_width = 0, content_height = 0;
  Point offset;
  float zoom = 1;
};

struct ScrollbarThumb {
  Rect rect;
  float free_track = 0;  // how far the thumb can travel
};

std::optional<ScrollbarThumb> scrollbar_thumb(const ScrollGeometry& s, float w, float h, Rect visible);
std::optional<ScrollbarThumb> scrollbar_thumb_rect(const ScrollGeometry& s, float w, float h);
// The grab area: a 12-pixel band along the edge, 4 longer than the thumb at
// each end.
bool hit_scrollbar_thumb(const ScrollGeometry& s, float w, float h, Rect visible, Point p);
bool can_scroll_by_wheel(const ScrollGeometry& s, float w, float h, float dx, float dy);
Point offset_for_anchor(const ScrollGeometry& s, float w, float h, Point content, Point view);
Point content_to_view(const ScrollGeometry& s, float w, float h, Point content);

// An animated scroll: start offset, base, start and end times (seconds) and
// the control value k of its y curve (0 gives ease-in-out).
struct SmoothScroll {
  Point start;
  double base = 0, start_time = 0, end_time = 0;
  double k = 0;
};

Point sample_smooth_scroll(const SmoothScroll& animation, Point target, double now);

}  // namespace qel_core::scroll
