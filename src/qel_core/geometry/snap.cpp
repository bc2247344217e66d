#include "qel_core/geometry/snap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qel_core::geometry {

namespace {

// The coordinate on the 1/64 grid, in device pixels.
double fine(double v, double scale) { return round_half_away(v * scale * 64.0) / 64.0; }

// Whole device pixels.
double snap(double v, double scale) { return std::floor(fine(v, scale) + 0.5); }

struct Edges {
  double start, end;          // after the one-pixel rule
  double raw_start, raw_end;  // before it
};

// Below this a coordinate on the 1/64 grid is a whole number of 1/64 that
// an int64 holds, and every sum and halving below stays exact in doubles.
constexpr double kWholeGridLimit = 0x1p52;
// Whole device pixels below this stay whole 1/64 steps below the limit.
constexpr double kWholePixelLimit = 0x1p46;

// A whole number of device pixels below the limit.
bool whole_pixel(double v) { return std::fabs(v) < kWholePixelLimit && v == std::floor(v); }

// round_half_away of a finite v with |v| < kWholeGridLimit, as an integer.
std::int64_t round_half_away_whole(double v) {
  const double a = std::fabs(v);
  std::int64_t whole = static_cast<std::int64_t>(a);  // ⌊a⌋ for a ≥ 0
  whole += (a - static_cast<double>(whole) >= 0.5) ? 1 : 0;
  return v < 0 ? -whole : whole;
}

// The edges of a box whose sides lie at a and b on the grid (in the grid's
// numbers) and round to the pixels ra and rb: a box that is not empty keeps
// one device pixel, taken from the side nearer its middle. `twice_pixel` is
// two pixels in the grid's numbers, so the middle is below the pixel's
// centre when twice_pixel · ra > a + b.
template <class T>
Edges one_pixel_rule(T a, T b, T ra, T rb, T twice_pixel) {
  const double start = static_cast<double>(ra), end = static_cast<double>(rb);
  Edges e{start, end, start, end};
  if (a < b && ra == rb) {
    if (twice_pixel * ra > a + b) {
      e.start = start - 1;
    } else {
      e.end = end + 1;
    }
  }
  return e;
}

// The rounded edges of a box from a to b; a box that is not empty keeps one
// device pixel, taken from the side nearer its middle.
Edges box_edges(double a, double b, double scale) {
  // Edges already on whole device pixels (most boxes at most scales) are
  // their own rounding: on the 1/64 grid they are whole multiples of 64,
  // so each rounds to itself and a box that is not empty spans a pixel at
  // least. Adding zero gives a negative zero's positive one, as the whole
  // numbers below do.
  const double da = a * scale, db = b * scale;
  if (whole_pixel(da) && whole_pixel(db)) {
    const double start = da + 0.0, end = db + 0.0;
    return {start, end, start, end};
  }
  const double ga = da * 64.0, gb = db * 64.0;
  if (std::fabs(ga) < kWholeGridLimit && std::fabs(gb) < kWholeGridLimit) {
    // The same arithmetic in whole 1/64 steps: fine(v) is q / 64 for the
    // integer q, ⌊q / 64 + 0.5⌋ is ⌊(q + 32) / 64⌋ (an arithmetic shift),
    // and 2·r > (qa + qb) / 64 is 128·r > qa + qb. A zero's sign, which the
    // doubles keep, changes none of these comparisons or whole results.
    const std::int64_t qa = round_half_away_whole(ga), qb = round_half_away_whole(gb);
    return one_pixel_rule<std::int64_t>(qa, qb, (qa + 32) >> 6, (qb + 32) >> 6, 128);
  }
  const double fa = fine(a, scale), fb = fine(b, scale);
  return one_pixel_rule<double>(fa, fb, std::floor(fa + 0.5), std::floor(fb + 0.5), 2);
}

// One axis of a node: its location and size, the two sides of its border
// and padding, and the two sides of its overflow, in logical units.
struct Axis {
  float location, size, border_start, border_end, padding_start, padding_end, overflow_start, overflow_end;
};

Axis round_axis(double origin, std::uint8_t back, double location, double size, float border_start, float border_end,
                float padding_start, float padding_end, float overflow_start, float overflow_end, double s) {
  const double from = origin + location;
  const Edges e = box_edges(from, from + size, s);
  const double parent = snap(origin, s) - back;
  Axis out{};
  out.location = static_cast<float>((e.start - parent) / s);
  out.size = static_cast<float>((e.end - e.start) / s);
  // A box with no border, padding or overflow of its own (most boxes) has
  // every inner edge on an outer one: adding a zero changes no coordinate
  // the grid tells apart, so each inner edge rounds as its outer edge did.
  const bool bare = border_start == 0 && border_end == 0 && padding_start == 0 && padding_end == 0 &&
                    overflow_start == 0 && overflow_end == 0;
  const double inner_start = bare ? e.raw_start : snap(from + border_start, s);
  const double inner_end = bare ? e.raw_end : snap(from + size - border_end, s);
  const double content_start = bare ? inner_start : snap(from + border_start + padding_start, s);
  const double content_end = bare ? inner_end : snap(from + size - border_end - padding_end, s);
  const double reach_start = bare ? e.raw_start : snap(from + overflow_start, s);
  const double reach_end = bare ? e.raw_start : snap(from + std::fabs(overflow_end), s);
  out.border_start = static_cast<float>((inner_start - e.raw_start) / s);
  out.border_end = static_cast<float>((e.raw_end - inner_end) / s);
  out.padding_start = static_cast<float>((content_start - inner_start) / s);
  out.padding_end = static_cast<float>((inner_end - content_end) / s);
  out.overflow_start = std::min(0.0f, static_cast<float>((reach_start - e.start) / s));
  const float reach = std::max(0.0f, static_cast<float>((reach_end - e.start) / s));
  out.overflow_end = std::copysign(reach, overflow_end);
  return out;
}

float axis_offset(float a, std::uint8_t back_a, float b, std::uint8_t back_b, float scale) {
  const double from = snap(a, scale) - back_a;
  const double to = snap(b, scale) - back_b;
  return static_cast<float>((to - from) / scale);
}

}  // namespace

double round_half_away(double v) {
  // The fraction a − ⌊a⌋ is exact in doubles; from 2^52 up every double is
  // whole. The floor compiles inline, where `std::round` is a library call.
  const double a = std::fabs(v);
  double whole = std::floor(a);
  if (a - whole >= 0.5) whole += 1.0;
  return std::copysign(whole, v);
}

std::uint8_t near_edge_carry(float start, float end, float scale) {
  const auto e = box_edges(start, end, scale);
  return e.start != e.raw_start ? 1 : 0;
}

float snap_to_device(float value, float scale) {
  // Zero (of either sign) snaps to a positive zero at any scale.
  if (value == 0) return 0.0f;
  return static_cast<float>(snap(value, scale) / scale);
}

NodeLayout round_to_device(const NodeLayout& l, const ParentOrigin& parent, float scale_x, float scale_y) {
  NodeLayout out = l;
  const Axis h = round_axis(parent.x, parent.back_x, l.x, l.width, l.border[0], l.border[1], l.padding[0],
                            l.padding[1], l.overflow[0], l.overflow[1], scale_x);
  const Axis v = round_axis(parent.y, parent.back_y, l.y, l.height, l.border[2], l.border[3], l.padding[2],
                            l.padding[3], l.overflow[2], l.overflow[3], scale_y);
  out.x = h.location;
  out.y = v.location;
  out.width = h.size;
  out.height = v.size;
  out.border = {h.border_start, h.border_end, v.border_start, v.border_end};
  out.padding = {h.padding_start, h.padding_end, v.padding_start, v.padding_end};
  out.overflow = {h.overflow_start, h.overflow_end, v.overflow_start, v.overflow_end};
  out.scrollbar_width = snap_to_device(l.scrollbar_width, scale_x);
  out.scrollbar_height = snap_to_device(l.scrollbar_height, scale_y);
  return out;
}

namespace {

// One axis of a window box: round_axis's arithmetic for a box under the
// window's origin (0, moved back by nothing), keeping only the location
// and the size, and the carry of its near edge.
struct WindowAxis {
  float location, size;
  std::uint8_t carry;
};

// The window's origin on the grid: 0 at every finite scale, as `snap`
// gives it.
double window_origin(double s) { return std::isfinite(s) ? 0.0 : snap(0.0, s); }

template <bool kCarry>
WindowAxis window_axis(float location, float size, double s, double parent) {
  const double from = 0.0 + location;
  const double to = from + size;
  const Edges e = box_edges(from, to, s);
  std::uint8_t carry = 0;
  if constexpr (kCarry) {
    // The carry rounds the box from `location` to `location + size` summed
    // in floats; where that sum is the double one, its edges are these.
    const float end = location + size;
    carry = static_cast<double>(end) == to ? (e.start != e.raw_start ? 1 : 0)
                                           : near_edge_carry(location, end, static_cast<float>(s));
  }
  return {static_cast<float>((e.start - parent) / s), static_cast<float>((e.end - e.start) / s), carry};
}

}  // namespace

std::array<float, 4> snap_window_box(float x, float y, float width, float height, float scale) {
  const double origin = window_origin(scale);
  const WindowAxis h = window_axis<false>(x, width, scale, origin);
  const WindowAxis v = window_axis<false>(y, height, scale, origin);
  return {h.location, v.location, h.size, v.size};
}

SnappedWindowBox snap_window_box_with_carries(float x, float y, float width, float height, float scale) {
  if (scale == 1.0f) {
    // Every edge on a whole pixel at scale one (box_edges's first case):
    // the box is its own rounding. Written out on its own, as the general
    // road's divisions by the scale and its packing of each axis cost more
    // than the rounding itself.
    const double x0 = x, x1 = x0 + width, y0 = y, y1 = y0 + height;
    if (whole_pixel(x0) && whole_pixel(x1) && whole_pixel(y0) && whole_pixel(y1)) {
      const float far_x = x + width, far_y = y + height;
      const std::uint8_t carry_x = static_cast<double>(far_x) == x1 ? 0 : near_edge_carry(x, far_x, 1.0f);
      const std::uint8_t carry_y = static_cast<double>(far_y) == y1 ? 0 : near_edge_carry(y, far_y, 1.0f);
      const double left = x0 + 0.0, right = x1 + 0.0, top = y0 + 0.0, bottom = y1 + 0.0;
      return {{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
               static_cast<float>(bottom - top)},
              carry_x,
              carry_y};
    }
  }
  const double origin = window_origin(scale);
  const WindowAxis h = window_axis<true>(x, width, scale, origin);
  const WindowAxis v = window_axis<true>(y, height, scale, origin);
  return {{h.location, v.location, h.size, v.size}, h.carry, v.carry};
}

std::pair<float, float> snapped_offset(const SnappedPoint& a, const SnappedPoint& b, float scale_x, float scale_y) {
  return {axis_offset(a.x, a.back_x, b.x, b.back_x, scale_x), axis_offset(a.y, a.back_y, b.y, b.back_y, scale_y)};
}

}  // namespace qel_core::geometry
