/*
 * Measures the free room on the preferred side of an anchor and on the opposite one, picks a side,
 * sets the overlay against it, aligns it along the anchor and finally clamps it into the allowed
 * area. The fitted variant runs this twice, cutting the overlay to the room found by the first
 * run. Nothing is kept between calls: the result depends only on the arguments.
 */
#include "qel_core/geometry/anchor_placement.h"

#include <cmath>

namespace qel_core::geometry {

namespace {

bool vertical(PlacementSide side) { return side == PlacementSide::Top || side == PlacementSide::Bottom; }

PlacementSide opposite(PlacementSide side) {
  switch (side) {
    case PlacementSide::Top: return PlacementSide::Bottom;
    case PlacementSide::Bottom: return PlacementSide::Top;
    case PlacementSide::Left: return PlacementSide::Right;
    case PlacementSide::Right: return PlacementSide::Left;
  }
  return PlacementSide::Bottom;
}

// Negative when the anchor lies closer to the area's edge than the gap, or beyond it; the choice
// of side compares these raw values, and only the reported limits are raised to zero.
float room(PlacementSide side, const PlacementRect& a, const PlacementRect& b, float gap) {
  switch (side) {
    case PlacementSide::Top: return a.y - gap - b.y;
    case PlacementSide::Bottom: return b.bottom() - a.bottom() - gap;
    case PlacementSide::Left: return a.x - gap - b.x;
    case PlacementSide::Right: return b.right() - a.right() - gap;
  }
  return 0;
}

// max(0, v) with NaN giving 0: the limits are never negative.
float not_negative(float v) { return v > 0 ? v : 0.0f; }

// min and max that keep the other operand when one is NaN.
float min_of(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }
float max_of(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }

float along(Alignment align, float start, float end, float extent) {
  switch (align) {
    case Alignment::Start: return start;
    case Alignment::End: return end - extent;
    // For an anchor from 100 to 200 and an extent of 60 this gives 120, leaving 20 on either side.
    case Alignment::Center: return (start + end - extent) * 0.5f;
  }
  return start;
}

}  // namespace

OverlayPlacement compute_placement(const PlacementRect& a, float w, float h, const PlacementRect& b,
                                   const PlacementOptions& options, bool mirror) {
  const float gap = options.gap;
  const PlacementSide s = options.side;
  const PlacementSide o = opposite(s);
  auto need = [&](PlacementSide side) { return vertical(side) ? h : w; };
  PlacementSide f = s;
  // With a height of 200, 120 free below and 150 above, neither side fits, and an overlay that
  // prefers the bottom goes on top.
  const float room_s = room(s, a, b, gap);
  const float room_o = room(o, a, b, gap);
  if (room_s >= need(s)) {
    f = s;
  } else if (room_o >= need(o)) {
    f = o;
  } else if (room_o > room_s) {
    f = o;
  }

  OverlayPlacement p;
  p.side = f;
  switch (f) {
    case PlacementSide::Top:
      p.y = a.y - gap - h;
      break;
    case PlacementSide::Bottom:
      p.y = a.bottom() + gap;
      break;
    case PlacementSide::Left:
      p.x = a.x - gap - w;
      break;
    case PlacementSide::Right:
      p.x = a.right() + gap;
      break;
  }
  if (vertical(f)) {
    p.max_height = not_negative(room(f, a, b, gap));
    p.max_width = not_negative(b.width);
    Alignment align = options.align;
    if (mirror && align != Alignment::Center) align = align == Alignment::Start ? Alignment::End : Alignment::Start;
    p.x = along(align, a.x, a.right(), w);
  } else {
    p.max_width = not_negative(room(f, a, b, gap));
    p.max_height = not_negative(b.height);
    p.y = along(options.align, a.y, a.bottom(), h);
  }
  // The far edge is applied first and the near edge last, so the near one wins. In an area from 0
  // to 100 a width of 120 gives -20, which is then raised to 0.
  p.x = max_of(min_of(p.x, b.right() - w), b.x);
  p.y = max_of(min_of(p.y, b.bottom() - h), b.y);
  return p;
}

OverlayPlacement compute_placement_fitted(const PlacementRect& a, float w, float h, const PlacementRect& b,
                                          const PlacementOptions& options, bool mirror) {
  const OverlayPlacement first = compute_placement(a, w, h, b, options, mirror);
  if (vertical(first.side)) {
    // Take an anchor at y 208 with gap 8, the area's top at 0 and the top side chosen: the room is
    // 200. A height of 300 would start at -100, be clamped to 0 and cover the anchor; cut to 200,
    // it ends at the gap.
    h = min_of(h, first.max_height);
  } else {
    w = min_of(w, first.max_width);
  }
  PlacementOptions again = options;
  again.side = first.side;
  return compute_placement(a, w, h, b, again, mirror);
}

}  // namespace qel_core::geometry
