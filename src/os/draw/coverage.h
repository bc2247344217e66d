// Inside os/draw: rasteriser paths of geometries, strokes, and coverage
// masks.
//
// A coverage mask is 8 bits per pixel over a rectangle of device pixels.
// Simple geometries are rendered into one as one outline under their fill
// rule; a combination is a per-pixel operation on its inputs' coverages
// (union a + b - ab, intersection ab, xor a + b - 2ab, exclusion a(1 - b));
// a widening is the coverage of its input's stroke. Stroking a combination
// strokes the parts of each input's outline that bound the result (the
// stroke of A kept outside B for a union, inside it for an intersection);
// stroking a widening keeps the band between the widening's two offset
// outlines. Such strokes are solid: dashes apply to simple outlines only.
// Anti-aliased edges of combinations may differ by a fraction of a pixel
// from exact polygon clipping.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "os/draw/geometry.h"
#include "os/draw/outline.h"
#include "os/draw/types.h"

namespace os::draw::detail {

// A matrix in cairo's form.
cairo_matrix_t to_cairo(const Matrix3x2& m);

// A stroke: its width in the pen's space, its style (none: solid, flat
// caps, mitred joins) and the pen's space to device space.
struct Stroke {
  float width = 1;
  const StrokeStyle* style = nullptr;
  Matrix3x2 pen;
};

// 8-bit coverage over `rect` (device pixels), rows `stride` bytes apart;
// the memory comes from a per-thread pool, so masks of a repeated frame
// allocate nothing.
class Mask {
 public:
  Mask() = default;
  explicit Mask(const PixelRect& rect);
  Mask(Mask&& other) noexcept;
  Mask& operator=(Mask&& other) noexcept;
  ~Mask();

  const PixelRect& rect() const { return rect_; }
  int stride() const { return stride_; }
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }
  uint8_t* row(int y) { return data_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* row(int y) const { return data_.data() + static_cast<size_t>(y) * stride_; }
  // An A8 surface over the memory; with `at_rect` its device offset is at
  // the rect's origin (so device coordinates draw into it). The caller
  // destroys it.
  cairo_surface_t* surface(bool at_rect = true);
  // Multiplies every value by `factor` (0..1).
  void scale(float factor);

 private:
  PixelRect rect_;
  int stride_ = 0;
  std::vector<uint8_t> data_;
};

// The outline of a simple geometry (combinations and widenings skipped) as
// the cairo path, in device space (the context's matrix must be the
// identity while it is built).
void add_path(cairo_t* cr, const Geometry& geometry, const Matrix3x2& m, OutlineUse use);

// The same for the plain shapes (no Geometry object needed).
void add_rect_path(cairo_t* cr, const RectF& rect, const Matrix3x2& m);
void add_rounded_rect_path(cairo_t* cr, const RoundedRect& rect, const Matrix3x2& m);
void add_ellipse_path(cairo_t* cr, const Ellipse& ellipse, const Matrix3x2& m);

// Where the open figures of a path end: point and outward direction, in
// device space.
struct OpenEnd {
  double x, y, dx, dy;
  bool start;
};
// As add_path, for strokes; also collects the ends of open figures.
void add_stroke_path(cairo_t* cr, const Geometry& geometry, const Matrix3x2& m, std::vector<OpenEnd>* ends);

// Whether the style's start or end caps need shapes of their own (cairo
// gives a whole path one cap, and has no triangles).
bool needs_own_caps(const StrokeStyle* style);
// Strokes the current path (device space) with the stroke's pen, width
// and style; with `ends`, flat ends get the style's start and end caps as
// shapes of their own, which overlap the line and so only suit a coverage
// mask. Leaves the context's matrix at the identity.
void stroke_path(cairo_t* cr, const Stroke& stroke, const std::vector<OpenEnd>* ends);

// The fill and stroke coverage of any geometry under `m` (geometry to
// device) added into `mask`, which must be zeroed where nothing is drawn.
void render_fill(const Geometry& geometry, const Matrix3x2& m, bool antialias, Mask& mask);
void render_stroke(const Geometry& geometry, const Matrix3x2& m, const Stroke& stroke, bool antialias, Mask& mask);

// Bounds in device space that the geometry's fill never leaves (tight for
// simple geometries), and what a stroke may add around them.
RectF conservative_bounds(const Geometry& geometry, const Matrix3x2& m);
RectF stroke_bounds(const Geometry& geometry, const Matrix3x2& m, const Stroke& stroke);
// The tight bounds of a geometry's fill, measured on its coverage where it
// holds combinations or widenings.
RectF measured_bounds(const Geometry& geometry, const Matrix3x2& m);

// The whole pixels a rectangle touches, or an empty rectangle.
PixelRect pixel_bounds(const RectF& r);
PixelRect intersect(const PixelRect& a, const PixelRect& b);

}  // namespace os::draw::detail
