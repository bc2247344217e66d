/*
 * Turns recorded canvas commands into polylines and tells whether a point lies in their fill or
 * stroke. `replay` follows the ops with a stack of saved states and passes each path op to
 * `add_segment`, which maps its coordinates by the matrix in force at that moment, so a later
 * transform leaves earlier points alone. Curves and arcs become a bounded number of chords.
 * Commands append to the last subpath while it is open. `in_fill` and `in_stroke` then work on
 * mapped points alone; the stroke's width and cap come from the state passed in.
 */
#include "qel_core/canvas/hit.h"

#include <algorithm>
#include <cmath>

namespace qel_core::canvas::hit {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kOnEdge = 0.001f;
constexpr std::size_t kMaxCurvePieces = 512;
constexpr std::size_t kMaxArcChords = 1024;

// The pointer aims into `subpaths` and is stale once a subpath is appended.
HitSubpath* open_current(HitPath& path) {
  if (path.subpaths.empty() || path.subpaths.back().closed) return nullptr;
  return &path.subpaths.back();
}

float length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The distance from p to the segment a-b, and the unclamped projection
// parameter (0 for a segment of length 0).
struct Projection {
  float distance = 0;
  float t = 0;
};
// The distance uses the clamped u, while t tells `in_stroke` that p lies past an end: for a (0,0),
// b (10,0) and p (13,4), t is 1.3 and the distance to b is 5.
Projection project(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  if (len2 == 0) return {length(p, a), 0};
  const float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  const float u = std::clamp(t, 0.0f, 1.0f);
  return {length(p, {a.x + u * dx, a.y + u * dy}), t};
}

std::size_t pieces(float value, std::size_t most) {
  if (!(value >= 1)) return 1;  // NaN and anything below one piece
  // NaN and huge values must be caught before the cast, which is undefined for them; infinity
  // gives `most`.
  if (value >= static_cast<float>(most)) return most;
  return static_cast<std::size_t>(value);
}

// Arc and ellipse sweeps, a full turn at most.
float sweep_of(float start, float end, bool ccw) {
  // The difference is taken along the turn, then wrapped: from 0 to -pi/2 the clockwise sweep is
  // 3pi/2 and the counterclockwise one -pi/2.
  const float delta = ccw ? start - end : end - start;
  if (delta >= kTwoPi) return ccw ? -kTwoPi : kTwoPi;
  float r = std::fmod(delta, kTwoPi);
  if (r < 0) r += kTwoPi;
  return ccw ? -r : r;
}

void round_rect(HitPath& path, const Matrix& m, const std::array<float, 8>& v) {
  const float x = v[0], y = v[1], w = v[2], h = v[3];
  auto radius = [](float r) { return r > 0 ? r : 0.0f; };
  float tl = radius(v[4]), tr = radius(v[5]), br = radius(v[6]), bl = radius(v[7]);
  const float left = w < 0 ? x + w : x, right = left + std::abs(w);
  const float top = h < 0 ? y + h : y, bottom = top + std::abs(h);
  float scale = 1;
  // The tightest side sets one scale for all four radii: two radii of 10 on a side of 10 give 0.5,
  // so both become 5.
  auto fit = [&](float side, float sum) {
    if (sum > 0) scale = std::min(scale, side / sum);
  };
  fit(std::abs(w), tl + tr);
  fit(std::abs(w), bl + br);
  fit(std::abs(h), tl + bl);
  fit(std::abs(h), tr + br);
  tl *= scale, tr *= scale, br *= scale, bl *= scale;
  // A new subpath begins after the top left corner; each arc starts with a line to its first
  // point, which draws the straight sides.
  move_to(path, m.map({left + tl, top}));
  if (tr > 0) arc(path, m, {right - tr, top + tr}, tr, tr, 0, -kHalfPi, kHalfPi);
  else line_to(path, m.map({right, top}));
  if (br > 0) arc(path, m, {right - br, bottom - br}, br, br, 0, 0, kHalfPi);
  else line_to(path, m.map({right, bottom}));
  if (bl > 0) arc(path, m, {left + bl, bottom - bl}, bl, bl, 0, kHalfPi, kHalfPi);
  else line_to(path, m.map({left, bottom}));
  if (tl > 0) arc(path, m, {left + tl, top + tl}, tl, tl, 0, kPi, kHalfPi);
  else line_to(path, m.map({left, top}));
  close_path(path);
}

Matrix multiply(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

}  // namespace

void move_to(HitPath& path, Point p) {
  // A subpath of one point is moved in place, so repeated moves, or a move after a close, leave no
  // stray points.
  if (HitSubpath* s = open_current(path); s != nullptr && s->points.size() < 2) {
    s->points.assign(1, p);
    return;
  }
  path.subpaths.push_back({{p}, false});
}

void line_to(HitPath& path, Point p) {
  if (HitSubpath* s = open_current(path)) {
    s->points.push_back(p);
    return;
  }
  move_to(path, p);
}

void close_path(HitPath& path) {
  HitSubpath* s = open_current(path);
  if (s == nullptr) return;
  s->closed = true;
  // Copied out before the push, which may reallocate `subpaths` and leave `s` dangling. Drawing
  // goes on from this point.
  const Point first = s->points.front();
  path.subpaths.push_back({{first}, false});
}

void curve_to(HitPath& path, std::span<const Point> points) {
  HitSubpath* s = open_current(path);
  if (s == nullptr || (points.size() != 2 && points.size() != 3)) return;
  const Point p0 = s->points.back();
  // The control polygon is at least as long as the curve; a polygon of 100 units gives sqrt(100) =
  // 10 chords.
  float polygon = 0;
  Point from = p0;
  for (const Point& p : points) {
    polygon += length(from, p);
    from = p;
  }
  const std::size_t n = pieces(std::ceil(std::sqrt(polygon)), kMaxCurvePieces);
  for (std::size_t i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
    Point q;
    if (points.size() == 2) {
      q = {u * u * p0.x + 2 * u * t * points[0].x + t * t * points[1].x,
           u * u * p0.y + 2 * u * t * points[0].y + t * t * points[1].y};
    } else {
      q = {u * u * u * p0.x + 3 * u * u * t * points[0].x + 3 * u * t * t * points[1].x + t * t * t * points[2].x,
           u * u * u * p0.y + 3 * u * u * t * points[0].y + 3 * u * t * t * points[1].y + t * t * t * points[2].y};
    }
    s->points.push_back(q);
  }
}

void arc(HitPath& path, const Matrix& m, Point centre, float rx, float ry, float rotation, float start, float sweep) {
  const float device_radius = std::sqrt(std::abs(m.determinant())) * std::fmax(rx, ry);
  // Aims to keep a chord within a quarter unit of the arc: radius 50 gives a step of about 0.2, so
  // 32 chords for a full turn. A tiny radius takes quarter turns; for a huge one the step can
  // round to 0, and `pieces` caps the quotient.
  const float step = device_radius > 0.25f ? 2 * std::acos(1 - 0.25f / device_radius) : kHalfPi;
  const std::size_t n = pieces(std::ceil(std::abs(sweep) / step), kMaxArcChords);
  const float cos_r = std::cos(rotation), sin_r = std::sin(rotation);
  for (std::size_t i = 0; i <= n; ++i) {
    const float angle = start + sweep * static_cast<float>(i) / static_cast<float>(n);
    const float cx = std::cos(angle), sy = std::sin(angle);
    const Point user{centre.x + rx * cx * cos_r - ry * sy * sin_r, centre.y + rx * cx * sin_r + ry * sy * cos_r};
    line_to(path, m.map(user));
  }
}

void arc_to(HitPath& path, const Matrix& m, Point p1, Point p2, float radius) {
  if (radius < 0) return;
  HitSubpath* s = open_current(path);
  if (s == nullptr) {
    move_to(path, m.map(p1));
    return;
  }
  const float det = m.determinant();
  if (det == 0 || !std::isfinite(det)) return;
  // The current point back in user space.
  const Point last = s->points.back();
  const float lx = last.x - m.e, ly = last.y - m.f;
  // Inverts the matrix, as stored points are already mapped: scale 2 and e 10 take (14,6) back to
  // (2,3).
  const Point p0{(m.d * lx - m.c * ly) / det, (m.a * ly - m.b * lx) / det};
  const float d1x = p0.x - p1.x, d1y = p0.y - p1.y, d2x = p2.x - p1.x, d2y = p2.y - p1.y;
  const float l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
  if (l2 <= 1e-9f || l1 <= 1e-9f || radius == 0) {
    line_to(path, m.map(p1));
    return;
  }
  const Point u1{d1x / l1, d1y / l1}, u2{d2x / l2, d2y / l2};
  if (std::abs(u1.x * u2.y - u1.y * u2.x) < 1e-6f) {
    line_to(path, m.map(p1));
    return;
  }
  const float half = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0f, 1.0f)) / 2;
  const float wx = u1.x + u2.x, wy = u1.y + u2.y, wl = std::hypot(wx, wy);
  if (wl <= 1e-9f) return;
  const Point b{wx / wl, wy / wl};
  // For p0 (0,0), p1 (10,0), p2 (10,10) and radius 5, half is 45 degrees, the centre (5,5) and the
  // tangent points (5,0) and (10,5).
  const float to_centre = radius / std::sin(half), to_tangent = radius / std::tan(half);
  const Point c{p1.x + b.x * to_centre, p1.y + b.y * to_centre};
  const Point t0{p1.x + u1.x * to_tangent, p1.y + u1.y * to_tangent};
  const Point t1{p1.x + u2.x * to_tangent, p1.y + u2.y * to_tangent};
  const float a0 = std::atan2(t0.y - c.y, t0.x - c.x), a1 = std::atan2(t1.y - c.y, t1.x - c.x);
  float sweep = std::fmod(a1 - a0, kTwoPi);
  if (sweep < 0) sweep += kTwoPi;
  // Takes the short way round: 3pi/2 becomes -pi/2.
  if (sweep > kPi) sweep -= kTwoPi;
  arc(path, m, c, radius, radius, 0, a0, sweep);
}

void add_segment(HitPath& path, const Matrix& m, const paint::PathElement& segment) {
  std::array<float, 8> v = segment.values;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A value whose slot is set counts as 0, as with `num` in `replay`.
    if (segment.slots.slot(i)) v[i] = 0;
  }
  using paint::PathVerb;
  switch (segment.verb) {
    case PathVerb::MoveTo: move_to(path, m.map({v[0], v[1]})); return;
    case PathVerb::LineTo: line_to(path, m.map({v[0], v[1]})); return;
    case PathVerb::QuadTo: {
      // Without a current point `curve_to` would drop the curve, so it starts at its first control
      // point.
      if (open_current(path) == nullptr) move_to(path, m.map({v[0], v[1]}));
      const std::array<Point, 2> q{m.map({v[0], v[1]}), m.map({v[2], v[3]})};
      curve_to(path, q);
      return;
    }
    case PathVerb::CubicTo: {
      if (open_current(path) == nullptr) move_to(path, m.map({v[0], v[1]}));
      const std::array<Point, 3> q{m.map({v[0], v[1]}), m.map({v[2], v[3]}), m.map({v[4], v[5]})};
      curve_to(path, q);
      return;
    }
    case PathVerb::Arc:
      if (v[2] < 0) return;
      arc(path, m, {v[0], v[1]}, v[2], v[2], 0, v[3], sweep_of(v[3], v[4], segment.ccw));
      return;
    case PathVerb::ArcTo: arc_to(path, m, {v[0], v[1]}, {v[2], v[3]}, v[4]); return;
    case PathVerb::Ellipse:
      if (v[2] < 0 || v[3] < 0) return;
      arc(path, m, {v[0], v[1]}, v[2], v[3], v[4], v[5], sweep_of(v[5], v[6], segment.ccw));
      return;
    case PathVerb::Rect:
      move_to(path, m.map({v[0], v[1]}));
      line_to(path, m.map({v[0] + v[2], v[1]}));
      line_to(path, m.map({v[0] + v[2], v[1] + v[3]}));
      line_to(path, m.map({v[0], v[1] + v[3]}));
      close_path(path);
      return;
    case PathVerb::RoundRect: round_rect(path, m, v); return;
    case PathVerb::Close: close_path(path); return;
  }
}

Replayed replay(std::span<const paint::CanvasOp> ops) {
  using paint::OpKind;
  Replayed out;
  std::vector<HitState> saved;
  // An alias of the result, so the last state reached is returned. Saved states leave out the
  // path, which `Restore` does not touch.
  HitState& st = out.state;
  for (const paint::CanvasOp& op : ops) {
    auto num = [&](std::size_t i) { return op.slots.slot(i) ? 0.0f : op.values[i]; };
    switch (op.kind) {
      case OpKind::Save: saved.push_back(st); break;
      case OpKind::Restore:
        if (!saved.empty()) {
          st = saved.back();
          saved.pop_back();
        }
        break;
      case OpKind::Translate:
        // Moves along the current axes: after a scale of 2, a translation by 5 adds 10 to e.
        st.matrix.e += st.matrix.a * num(0) + st.matrix.c * num(1);
        st.matrix.f += st.matrix.b * num(0) + st.matrix.d * num(1);
        break;
      case OpKind::Scale:
        st.matrix.a *= num(0), st.matrix.b *= num(0);
        st.matrix.c *= num(1), st.matrix.d *= num(1);
        break;
      case OpKind::Rotate: {
        const float cos_t = std::cos(num(0)), sin_t = std::sin(num(0));
        const Matrix& m = st.matrix;
        // The braces build a whole matrix before the assignment, so m still reads the old values.
        st.matrix = {m.a * cos_t + m.c * sin_t, m.b * cos_t + m.d * sin_t, m.c * cos_t - m.a * sin_t,
                     m.d * cos_t - m.b * sin_t, m.e,                       m.f};
        break;
      }
      case OpKind::Transform:
        st.matrix = multiply(st.matrix, {num(0), num(1), num(2), num(3), num(4), num(5)});
        break;
      case OpKind::SetTransform: st.matrix = {num(0), num(1), num(2), num(3), num(4), num(5)}; break;
      case OpKind::BeginPath: out.path.subpaths.clear(); break;
      case OpKind::Path:
        if (const auto* p = static_cast<const paint::CanvasPath*>(op.payload.get()); p && !p->elements.empty()) {
          add_segment(out.path, st.matrix, p->elements.front());
        }
        break;
      case OpKind::LineWidth:
        if (const float w = num(0); w > 0 && std::isfinite(w)) st.line_width = w;
        break;
      case OpKind::LineCap: st.line_cap = op.rule; break;
      default: break;
    }
  }
  return out;
}

bool in_fill(const HitPath& path, Point p, bool even_odd) {
  std::int32_t winding = 0;
  bool parity = false;
  for (const HitSubpath& s : path.subpaths) {
    const std::size_t n = s.points.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // For i = 0 the edge runs from the last point to the first, so an open subpath is filled as
      // if closed.
      const Point a = s.points[i == 0 ? n - 1 : i - 1], b = s.points[i];
      if (project(p, a, b).distance < kOnEdge) return true;
      // The half-open comparison counts a shared vertex once and skips level edges, so the
      // division is never by zero.
      if ((p.y >= a.y) != (p.y >= b.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) {
        winding += a.y < b.y ? 1 : -1;
        parity = !parity;
      }
    }
  }
  // Two nested squares drawn the same way give winding 2 and even parity in the inner one: inside
  // by nonzero, outside by even-odd.
  return even_odd ? parity : winding != 0;
}

bool in_stroke(const HitPath& path, const HitState& state, Point p) {
  const float half = std::sqrt(std::abs(state.matrix.determinant())) * state.line_width * 0.5f;
  if (!(half > 0) || path.subpaths.empty()) return false;
  for (const HitSubpath& s : path.subpaths) {
    const std::size_t n = s.points.size();
    if (n < 2) continue;
    const std::size_t segments = s.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Point a = s.points[i], b = s.points[(i + 1) % n];
      const Projection pr = project(p, a, b);
      float d = pr.distance;
      // Past a free end of an open subpath the cap decides; at inner joints the clamped distance
      // rounds the join.
      const bool before = !s.closed && i == 0 && pr.t < 0;
      const bool after = !s.closed && i == segments - 1 && pr.t > 1;
      if (before || after) {
        // Flush end: this segment is out, though another may still hit.
        if (state.line_cap == 0) continue;
        if (state.line_cap == 2) {
          const float len = length(a, b);
          const float slack = len == 0 ? 0 : half / len;
          // A square cap reaches half the width further: length 10 and half 2 allow t from -0.2 to
          // 1.2, and the distance is then taken to the line, which keeps the corners.
          if (pr.t < -slack || pr.t > 1 + slack) continue;
          if (len == 0) {
            d = length(p, a);
          } else {
            d = std::abs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
          }
        }
      }
      if (d <= half) return true;
    }
  }
  return false;
}

}  // namespace qel_core::canvas::hit
