// The canvas's path in device space and its geometry.
//
// The replay keeps the current path as device-space segments (moves,
// lines, cubic Béziers, closes): every point is mapped through the current
// transformation matrix when it is added, so a path built under one
// transform keeps its place when it is filled under another. Arcs and
// ellipses become cubics, at most one per quarter turn; `arcTo` is the
// tangent construction of the canvas standard. A fill, stroke or clip turns
// the segments into a path geometry under a matrix and a fill rule. Points
// stay in f64 until the drawing call. UI thread, inside one replay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "os/draw/geometry.h"
#include "os/ref.h"
#include "os/status.h"
#include "qel_platform_windows/canvas/operands.h"

namespace qel_platform_windows::canvas {

// The canvas transform (m11, m12, m21, m22, dx, dy) in f64: (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  struct Point {
    double x = 0, y = 0;
  };
  Point apply(double x, double y) const { return {m11 * x + m21 * y + dx, m12 * x + m22 * y + dy}; }
  double determinant() const { return m11 * m22 - m12 * m21; }
  // Finite, with a determinant of at least 1e-12 in magnitude.
  bool invertible() const;
  // The inverse; none unless invertible.
  std::optional<Matrix> inverse() const;
  // This matrix applied first, then `next`.
  Matrix then(const Matrix& next) const;
  os::draw::Matrix3x2 narrow() const;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

enum class DeviceSegmentKind : std::uint8_t { move = 0, line = 1, cubic = 2, close = 3 };
struct DevicePathSegment {
  DeviceSegmentKind kind = DeviceSegmentKind::move;
  // move and line: x, y; cubic: the two controls, then the end point.
  double v[6] = {};
};

struct DevicePath {
  bool has_current = false;
  double current_x = 0, current_y = 0;
  double start_x = 0, start_y = 0;
  std::vector<DevicePathSegment> segments;

  void clear();
  void move_to(Matrix::Point p);
  void line_to(Matrix::Point p);
  void cubic_to(Matrix::Point c1, Matrix::Point c2, Matrix::Point p);
  // Back to the subpath's start, when there is a current point.
  void close();
};

// The sweep of an arc from `start` to `end` (radians): anticlockwise
// -2π when start - end reaches 2π, else minus their difference brought into
// [0, 2π); clockwise the same the other way (2π is the f32 6.2831855).
double arc_sweep(double start, double end, bool anticlockwise);

// Appends the unit circle's arc from `start` through `sweep` mapped by `m`:
// a line (or, without a current point, a move) to its start, then one cubic
// per quarter turn or part of one. A sweep of 0, infinite or NaN adds only
// the start.
void add_arc(DevicePath& path, const Matrix& m, double start, double sweep);

// `arcTo(x1, y1, x2, y2, radius)` under the current matrix.
void arc_to(DevicePath& path, const Matrix& ctm, double x1, double y1, double x2, double y2, double radius);

// An `arcTo` segment's five numbers, widened.
struct ArcToOperands {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, radius = 0;
};
ArcToOperands arc_to_operands(const Segment& segment, SlotTable slots);

// Adds one recorded segment under the current matrix (negative radii of
// arcs and ellipses add nothing).
void append_segment(DevicePath& path, const Matrix& ctm, const Segment& segment, SlotTable slots);

// The segments as a path geometry: every point through `m`, fill rule 0
// non-zero (winding) or 1 even-odd (alternate); a subpath left open stays
// an open figure.
os::HrResult<os::Ref<os::draw::Geometry>> path_geometry(os::draw::Factory& factory,
                                                        std::span<const DevicePathSegment> segments, const Matrix& m,
                                                        std::uint8_t fill_rule);

// The geometry placed by `m`.
os::HrResult<os::Ref<os::draw::Geometry>> transform_geometry(os::draw::Factory& factory, os::draw::Geometry& geometry,
                                                             const os::draw::Matrix3x2& m);

}  // namespace qel_platform_windows::canvas
