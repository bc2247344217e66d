// Hit geometry of the canvas: a recorded path flattened into polylines in
// canvas (device) space, and the tests `isPointInPath` and
// `isPointInStroke` answer from.
//
// The path operations append points under the context's transform; curves
// and arcs are flattened here with tolerances in device pixels (chords
// within a quarter pixel of an arc, at most 1,024 chords an arc; at most
// 512 pieces a curve, by the length of its control polygon), so a test
// costs no curve mathematics of its own and stays bounded whatever the
// size. `replay` runs a converted display list through a small state
// (transform, line width, line cap, the save stack) and flattens its
// current path. All arithmetic is single precision. Engine thread only:
// each test makes its path and drops it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "qel_core/paint/display_list.h"

namespace qel_core::canvas::hit {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Created with one point, never empty.
struct HitSubpath {
  std::vector<Point> points;
  bool closed = false;
  friend bool operator==(const HitSubpath&, const HitSubpath&) = default;
};

// The last subpath is the current one.
struct HitPath {
  std::vector<HitSubpath> subpaths;
};

// (a, b, c, d, e, f): a user point (x, y) maps to (a·x + c·y + e,
// b·x + d·y + f).
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point map(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  float determinant() const { return a * d - b * c; }
};

// Begins a subpath at p; an open current subpath of at most one point is
// replaced, so consecutive moves leave no stray points.
void move_to(HitPath& path, Point p);
// Appends p to the open current subpath, else moves to it.
void line_to(HitPath& path, Point p);
// Closes the open current subpath and opens one at its first point.
void close_path(HitPath& path);
// A quadratic (two points) or cubic (three) curve from the current point,
// the last point its end; nothing without an open current subpath.
void curve_to(HitPath& path, std::span<const Point> points);
// An elliptical arc, centre in user space, mapped through `m`; its first
// point joins the current subpath.
void arc(HitPath& path, const Matrix& m, Point centre, float rx, float ry, float rotation, float start, float sweep);
// The rounded corner of the context's arcTo, p1 and p2 in user space.
void arc_to(HitPath& path, const Matrix& m, Point p1, Point p2, float radius);

// The drawing state the tests read at the end of a replay.
struct HitState {
  Matrix matrix;
  float line_width = 1;
  std::uint8_t line_cap = 0;  // 0 butt, 1 round, 2 square
};

// Flattens one path segment under the matrix; a number an animated value
// stands for counts as 0.
void add_segment(HitPath& path, const Matrix& m, const paint::PathElement& segment);

// Replays the operations that move the transform, the line width and cap
// and the current path (Save, Restore, the transforms, BeginPath, Path,
// LineWidth, LineCap); every other kind is skipped.
struct Replayed {
  HitState state;
  HitPath path;
};
Replayed replay(std::span<const paint::CanvasOp> ops);

// Whether p lies in the path (every subpath taken as closed; within 0.001
// of an edge counts as in), by the even-odd or the nonzero rule.
bool in_fill(const HitPath& path, Point p, bool even_odd);
// Whether p lies within half the line width (under the matrix's scale) of
// the path, with the caps of open subpaths; joins and dashes take no part.
bool in_stroke(const HitPath& path, const HitState& state, Point p);

}  // namespace qel_core::canvas::hit
