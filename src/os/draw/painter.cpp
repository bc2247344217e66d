/*
 * Paints drawing operations through cairo into pixel memory that the caller lends between begin
 * and end. paint hands each operation to its paint_one overload, which reduces it to a shape,
 * glyph run, bitmap or image plus a cairo pattern made by make_pattern. Shape paths are built in
 * device space under the identity matrix, while patterns are set under the world matrix, because
 * cairo ties a source to the matrix in force when it is set. Clips and layers push an Entry on
 * stack_, and pop undoes them in reverse order, with end popping whatever is left. Opaque
 * rectangles on whole pixels bypass cairo and write the memory directly, so the direct state
 * (direct_clip_, direct_open_, direct_dirty_) must be closed before cairo draws again.
 */
#include "os/draw/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "os/draw/effects.h"
#include "os/draw/glyph_faces.h"
#include "os/draw/perspective.h"
#include "os/draw/pixel_rows.h"

namespace os::draw::detail {
namespace {

// An exact match with the marker value; a rectangle that is merely huge does not count. composite
// uses its own looser size test.
bool is_infinite(const RectF& r) { return r == kInfiniteRect; }

cairo_filter_t filter_of(InterpolationMode mode) {
  switch (mode) {
    case InterpolationMode::nearest_neighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationMode::linear: return CAIRO_FILTER_BILINEAR;
    // These two modes share a cairo filter, as do the two below, so each pair draws the same.
    case InterpolationMode::multi_sample_linear:
    case InterpolationMode::anisotropic: return CAIRO_FILTER_GOOD;
    case InterpolationMode::cubic:
    case InterpolationMode::high_quality_cubic: return CAIRO_FILTER_BEST;
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  return CAIRO_FILTER_BILINEAR;
}

cairo_extend_t extend_of(ExtendMode mode) {
  switch (mode) {
    case ExtendMode::wrap: return CAIRO_EXTEND_REPEAT;
    case ExtendMode::mirror: return CAIRO_EXTEND_REFLECT;
    // Clamp leaves the switch and shares the PAD result with values outside the enumerators.
    case ExtendMode::clamp: break;
  }
  return CAIRO_EXTEND_PAD;
}

// The cairo operator of a composite mode; none for the modes that are our
// own code.
std::optional<cairo_operator_t> operator_of(CompositeMode mode) {
  switch (mode) {
    case CompositeMode::source_over: return CAIRO_OPERATOR_OVER;
    case CompositeMode::destination_over: return CAIRO_OPERATOR_DEST_OVER;
    case CompositeMode::source_in: return CAIRO_OPERATOR_IN;
    case CompositeMode::destination_in: return CAIRO_OPERATOR_DEST_IN;
    case CompositeMode::source_out: return CAIRO_OPERATOR_OUT;
    case CompositeMode::destination_out: return CAIRO_OPERATOR_DEST_OUT;
    case CompositeMode::source_atop: return CAIRO_OPERATOR_ATOP;
    case CompositeMode::destination_atop: return CAIRO_OPERATOR_DEST_ATOP;
    case CompositeMode::xor_: return CAIRO_OPERATOR_XOR;
    case CompositeMode::plus: return CAIRO_OPERATOR_ADD;
    case CompositeMode::source_copy: return CAIRO_OPERATOR_SOURCE;
    // An empty result sends composite to composite_row, which combines the pixels itself.
    case CompositeMode::bounded_source_copy:
    case CompositeMode::mask_invert: break;
  }
  return std::nullopt;
}

// An image surface over pixels (no copy); the caller destroys it.
cairo_surface_t* surface_of(const PixelView& v) {
  // The surface borrows v.data, so the pixels must outlive it and any pattern made from it. ARGB32
  // is premultiplied, one native-endian 32-bit word per pixel.
  return cairo_image_surface_create_for_data(v.data, CAIRO_FORMAT_ARGB32, static_cast<int>(v.width),
                                             static_cast<int>(v.height), static_cast<int>(v.stride));
}

// For a turned or skewed rectangle this is the upright box around its mapped outline, so it can be
// larger than the shape itself.
RectF bounds_under(const RectF& r, const Matrix3x2& m) {
  BoundsSink sink;
  walk_rect(r, m, sink);
  return sink.bounds();
}

RectF intersect_rect(const RectF& a, const RectF& b) {
  const RectF r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  // Rectangles that only touch count as empty: 0..10 against 10..20 gives left 10 and right 10.
  // The tests are negated so that a NaN edge left in r also ends up empty.
  if (!(r.left < r.right) || !(r.top < r.bottom)) return kEmptyBounds;
  return r;
}

// One axis of a tile address: clamp, wrap or mirror into [0, n).
inline int address(int i, int n, ExtendMode mode) {
  switch (mode) {
    case ExtendMode::clamp: return std::clamp(i, 0, n - 1);
    case ExtendMode::wrap: {
      const int m = i % n;
      // The remainder keeps the sign of i in C++, so with n = 4 the index -1 gives -1 and is moved
      // up to 3.
      return m < 0 ? m + n : m;
    }
    case ExtendMode::mirror: {
      // One period is the tile followed by its reflection, with the edge texel repeated. With n =
      // 4, index 4 maps to 8 - 1 - 4 = 3, and index -1 becomes 7 and then 0.
      const int period = 2 * n;
      int m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
  }
  return 0;
}

}  // namespace

Painter::~Painter() {
  // Runs before the options are freed, since end may still pop layers and needs the context for
  // that. The font options are kept across begin and end and released here.
  end();
  if (options_) cairo_font_options_destroy(options_);
}

bool Painter::begin(const PixelView& view, bool opaque, float dpi_x, float dpi_y,
                    std::optional<uint32_t> untouched) {
  // Borrows the view's memory, which must stay valid until end has run.
  surface_ = surface_of(view);
  cr_ = cairo_create(surface_);
  opaque_ = opaque;
  // 96 DPI is a scale of 1, so a device-independent unit is one pixel there and 1.5 pixels at 144
  // DPI.
  dpi_scale_ = Matrix3x2::scale(dpi_x / 96.0f, dpi_y / 96.0f);
  grid_ = {dpi_x / 96.0f, dpi_y / 96.0f};
  stack_.clear();
  data_ = cairo_image_surface_get_data(surface_);
  stride_ = cairo_image_surface_get_stride(surface_);
  target_box_ = {0, 0, cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_)};
  direct_open_ = false;
  // The pixel value the whole memory is known to hold already, if the caller knows one;
  // fill_whole_pixel_rect uses it to skip a redundant first fill.
  untouched_ = untouched;
  // Reads target_box_ and stack_, so it must follow both assignments above.
  update_direct_clip();
  // cairo_create does not return null on failure but a context in an error state, and a failed
  // surface passes its error on to the context. One status check therefore covers both.
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

void Painter::end() {
  // Settles pending direct writes before the pops below make cairo draw. Those pops must come
  // before the context goes, because a layer's content reaches the target only when it is popped.
  close_direct();
  while (!stack_.empty()) pop();
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    // Completes pending drawing so the caller's memory holds the final pixels.
    cairo_surface_flush(surface_);
    cairo_surface_destroy(surface_);
  }
  // With both null, a second end destroys nothing twice, and paint and fill_solid_rect return at
  // once until the next begin.
  cr_ = nullptr;
  surface_ = nullptr;
}

bool Painter::set_world(const Matrix3x2& world) {
  const Matrix3x2 m = device(world);
  Matrix3x2 inverse;
  // A singular matrix would put the cairo context into a lasting error state and stop all later
  // drawing, so it is refused here and the context keeps its old matrix.
  if (!m.invert(inverse)) return false;
  const cairo_matrix_t c = to_cairo(m);
  cairo_set_matrix(cr_, &c);
  return true;
}

PixelRect Painter::clip_pixels() {
  // The extents come back in the current user space, so the identity makes them device pixels. It
  // stays in force afterwards: a caller that needs the world matrix must set it again.
  identity();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  return pixel_bounds({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)});
}

bool Painter::in_layer() const {
  // Entries without a layer are plain clips, which do not redirect drawing into a group.
  return std::ranges::any_of(stack_, [](const Entry& e) { return e.layer.has_value(); });
}

void Painter::add_shape_path(const Shape& shape, const Matrix3x2& m, OutlineUse use, std::vector<OpenEnd>* ends) {
  switch (shape.kind) {
    case Shape::Kind::geometry:
      // Strokes can report the open ends of figures through ends; fills have none to report.
      if (use == OutlineUse::stroke) {
        add_stroke_path(cr_, *shape.geometry, m, ends);
      } else {
        add_path(cr_, *shape.geometry, m, use);
      }
      return;
    case Shape::Kind::line: {
      const PointF a = m.transform_point(shape.from), b = m.transform_point(shape.to);
      cairo_move_to(cr_, a.x, a.y);
      cairo_line_to(cr_, b.x, b.y);
      // A line whose mapped endpoints coincide has no direction, so it reports no ends although
      // its path is still added.
      if (ends && (a.x != b.x || a.y != b.y)) {
        // Each end carries a direction pointing away from the line: for (0,0) to (10,0) the start
        // gets (-10,0) and the finish (10,0). The flag is true at the start.
        ends->push_back({a.x, a.y, static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y, true});
        ends->push_back({b.x, b.y, static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y, false});
      }
      return;
    }
    // Rectangles, rounded rectangles and ellipses are closed outlines, so ends is left untouched
    // for them.
    case Shape::Kind::rect: add_rect_path(cr_, shape.rect, m); return;
    case Shape::Kind::rounded: add_rounded_rect_path(cr_, shape.rounded, m); return;
    case Shape::Kind::ellipse: add_ellipse_path(cr_, shape.ellipse, m); return;
  }
}

bool Painter::Shape::finite() const {
  // Fills and strokes test this before building a path, so that NaN or infinite coordinates do not
  // reach cairo. Radii count as well as positions.
  switch (kind) {
    case Kind::rect: return is_finite(rect);
    case Kind::rounded: return is_finite(rounded.rect) && is_finite(rounded.radius_x) && is_finite(rounded.radius_y);
    case Kind::ellipse:
      return is_finite(ellipse.point) && is_finite(ellipse.radius_x) && is_finite(ellipse.radius_y);
    case Kind::line: return is_finite(from) && is_finite(to);
    case Kind::geometry: return geometry->finite();
  }
  return false;
}

Ref<Geometry> Painter::shape_geometry(const Shape& shape) {
  // Lets stroke_shape send any kind of shape through render_stroke, which takes a geometry.
  switch (shape.kind) {
    case Shape::Kind::rect: return make_ref<Geometry>(shape.rect);
    case Shape::Kind::rounded: return make_ref<Geometry>(shape.rounded);
    case Shape::Kind::ellipse: return make_ref<Geometry>(shape.ellipse);
    case Shape::Kind::line: {
      // A hollow, open figure: it has no interior to fill, and its two ends stay open for caps.
      PathFigure f{shape.from, {{.kind = PathSegment::Kind::line, .point = shape.to}}, FigureBegin::hollow,
                   FigureEnd::open};
      return make_ref<Geometry>(std::move(f));
    }
    // An existing geometry is handed back itself with a reference held for the caller. The
    // const_cast is there because Ref takes a non-const pointer.
    case Shape::Kind::geometry: return Ref<Geometry>::retain(const_cast<Geometry*>(shape.geometry));
  }
  return make_ref<Geometry>(RectF{});
}

// ---------------------------------------------------------------------------
// Sources.

cairo_pattern_t* Painter::tile_pattern(cairo_surface_t* tile, ExtendMode x, ExtendMode y,
                                       InterpolationMode interpolation, const cairo_matrix_t& user_to_tile,
                                       const Matrix3x2& world) {
  // With equal modes cairo does the repeating itself and samples the tile at painting time.
  if (x == y) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(p, extend_of(x));
    cairo_pattern_set_filter(p, filter_of(interpolation));
    cairo_pattern_set_matrix(p, &user_to_tile);
    // On success the world matrix is left set, and the caller must set the source before changing
    // it, since user_to_tile starts from user space.
    return set_world(world) ? p : (cairo_pattern_destroy(p), nullptr);
  }
  // cairo extends both axes alike: different modes are sampled here, per
  // target pixel of the clip, into a raster in device space.
  const PixelRect r = clip_pixels();
  // Nothing is visible through the clip. Callers take a null pattern as nothing to paint.
  if (r.empty()) return nullptr;
  Matrix3x2 to_user;
  if (!device(world).invert(to_user)) return nullptr;
  const Matrix3x2 u2t{static_cast<float>(user_to_tile.xx), static_cast<float>(user_to_tile.yx),
                      static_cast<float>(user_to_tile.xy), static_cast<float>(user_to_tile.yy),
                      static_cast<float>(user_to_tile.x0), static_cast<float>(user_to_tile.y0)};
  // Each target pixel goes back to user space and from there into tile pixels; then applies the
  // left matrix first.
  const Matrix3x2 dev_to_tile = to_user.then(u2t);
  // Pending drawing has to land in the tile's memory before its bytes are read directly.
  cairo_surface_flush(tile);
  const uint8_t* data = cairo_image_surface_get_data(tile);
  const int tw = cairo_image_surface_get_width(tile), th = cairo_image_surface_get_height(tile);
  const int ts = cairo_image_surface_get_stride(tile);
  if (!data || tw <= 0 || th <= 0) return nullptr;
  // The pattern borrows this raster's pixels and is used after this method returns, so the raster
  // lives in keep_ until the outermost operation finishes.
  keep_.emplace_back(r);
  Raster& out = keep_.back();
  // Other modes are all sampled bilinearly on this path, the cubic ones included.
  const bool nearest = interpolation == InterpolationMode::nearest_neighbor;
  const auto texel = [&](int tx, int ty, float* acc, float w) {
    // Each axis is folded with its own mode, which is the purpose of this path. The bytes are
    // premultiplied, so weighting the four channels alike blends transparent texels correctly.
    const uint8_t* p = data + static_cast<size_t>(address(ty, th, y)) * ts + static_cast<size_t>(address(tx, tw, x)) * 4;
    for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
  };
  for (int j = 0; j < r.height; ++j) {
    uint8_t* row = out.row(j);
    for (int i = 0; i < r.width; ++i) {
      // Samples at the pixel's centre, hence the half-pixel offsets.
      const PointF t = dev_to_tile.transform_point({r.x + i + 0.5f, r.y + j + 0.5f});
      float acc[4] = {0, 0, 0, 0};
      if (nearest) {
        texel(static_cast<int>(std::floor(t.x)), static_cast<int>(std::floor(t.y)), acc, 1);
      } else {
        // Texel centres lie at half positions. For t.x = 3.25, fx is 2.75, so texel 2 weighs 0.25
        // and texel 3 weighs 0.75.
        const float fx = t.x - 0.5f, fy = t.y - 0.5f;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const float ax = fx - x0, ay = fy - y0;
        texel(x0, y0, acc, (1 - ax) * (1 - ay));
        texel(x0 + 1, y0, acc, ax * (1 - ay));
        texel(x0, y0 + 1, acc, (1 - ax) * ay);
        texel(x0 + 1, y0 + 1, acc, ax * ay);
      }
      // Adding 0.5 before the truncating conversion rounds to nearest, and the clamp keeps the
      // result within a byte.
      for (int c = 0; c < 4; ++c) row[i * 4 + c] = static_cast<uint8_t>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
    }
  }
  cairo_surface_t* s = surface_of(out.view());
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  // The pattern holds its own reference to the surface, so this one can go.
  cairo_surface_destroy(s);
  // User space to device, then shifted so the clip's corner is the raster's origin. Each target
  // pixel then reads exactly its own raster pixel, which is why the nearest filter is enough.
  const cairo_matrix_t m = to_cairo(device(world).then(Matrix3x2::translation(-r.x, -r.y)));
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  return set_world(world) ? p : (cairo_pattern_destroy(p), nullptr);
}

cairo_pattern_t* Painter::make_pattern(const Paint& paint, const Matrix3x2& world, float& extra_alpha) {
  // The caller owns the pattern returned, and null means nothing can be painted. On success the
  // world matrix is in force, ready for cairo_set_source. extra_alpha carries opacity the pattern
  // cannot hold itself; it differs from 1 only for bitmap and image brushes.
  extra_alpha = 1;
  if (!paint.brush) {
    if (!set_world(world)) return nullptr;
    const ColorF c = paint.color;
    return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  }
  const Brush& brush = *paint.brush;
  const float opacity = std::clamp(brush.opacity(), 0.0f, 1.0f);
  // Written as a negation so that a NaN opacity, which passes through clamp, paints nothing too.
  if (!(opacity > 0)) return nullptr;
  Matrix3x2 to_brush;
  // cairo wants the mapping from user space into the pattern, the reverse of the brush's own
  // transform.
  if (!brush.transform().invert(to_brush)) return nullptr;
  switch (brush.kind()) {
    case BrushKind::solid: {
      if (!set_world(world)) return nullptr;
      const ColorF c = static_cast<const SolidColorBrush&>(brush).paint_color();
      return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
    }
    case BrushKind::linear_gradient:
    case BrushKind::radial_gradient: {
      const bool linear = brush.kind() == BrushKind::linear_gradient;
      const GradientStopCollection& stops = linear ? static_cast<const LinearGradientBrush&>(brush).stops()
                                                   : static_cast<const RadialGradientBrush&>(brush).stops();
      const std::vector<GradientStop>& raster = stops.raster_stops();
      if (raster.empty()) return nullptr;
      cairo_pattern_t* p = nullptr;
      Matrix3x2 m = to_brush;
      if (linear) {
        const auto& lp = static_cast<const LinearGradientBrush&>(brush).properties();
        // A non-finite gradient point paints nothing rather than reaching cairo.
        if (!is_finite(lp.start_point) || !is_finite(lp.end_point)) return nullptr;
        p = cairo_pattern_create_linear(lp.start_point.x, lp.start_point.y, lp.end_point.x, lp.end_point.y);
      } else {
        const auto& rp = static_cast<const RadialGradientBrush&>(brush).properties();
        if (!is_finite(rp.center) || !is_finite(rp.gradient_origin_offset) || !is_finite(rp.radius_x) ||
            !is_finite(rp.radius_y)) {
          return nullptr;
        }
        if (!(rp.radius_x > 0) || !(rp.radius_y > 0)) {
          // Every point lies beyond the gradient's end.
          if (!set_world(world)) return nullptr;
          // The last stop's colour covers the whole area, whatever the extend mode says.
          const ColorF c = raster.back().color;
          return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a * opacity);
        }
        // A circle of radius rx in a space squeezed along y by rx / ry;
        // the focal point is kept just inside it.
        const double k = static_cast<double>(rp.radius_x) / rp.radius_y;
        // The focal offset goes through the same scaling as the circle: with rx = 20 and ry = 10,
        // k is 2 and a y offset of 5 becomes 10.
        double fx = rp.gradient_origin_offset.x, fy = rp.gradient_origin_offset.y * k;
        const double d = std::hypot(fx, fy), limit = rp.radius_x * 0.999;
        // With the focal point on or outside the circle, cairo would draw a cone that leaves part
        // of the plane unpainted. For radius 100 and offset (200, 0) the limit is 99.9 and fx
        // becomes 99.9.
        if (d > limit) {
          fx *= limit / d;
          fy *= limit / d;
        }
        // Scales y by k while the centre stays in place. With rx = 20, ry = 10 and a centre at y =
        // 50, the ellipse's edge at y = 60 maps to 2 * 60 + 50 - 100 = 70, which is 20 from the
        // centre like the x radius.
        const Matrix3x2 squeeze{1, 0, 0, static_cast<float>(k), 0,
                                static_cast<float>(rp.center.y - rp.center.y * k)};
        m = to_brush.then(squeeze);
        p = cairo_pattern_create_radial(rp.center.x + fx, rp.center.y + fy, 0, rp.center.x, rp.center.y,
                                        rp.radius_x);
      }
      for (const GradientStop& s : raster) {
        // Brush opacity is folded into each stop's alpha, so extra_alpha stays 1 for gradients.
        cairo_pattern_add_color_stop_rgba(p, s.position, s.color.r, s.color.g, s.color.b, s.color.a * opacity);
      }
      cairo_pattern_set_extend(p, extend_of(stops.extend_mode()));
      const cairo_matrix_t cm = to_cairo(m);
      cairo_pattern_set_matrix(p, &cm);
      // Done last because the caller sets the source under this matrix; on failure the pattern has
      // no other owner and is freed here.
      if (!set_world(world)) {
        cairo_pattern_destroy(p);
        return nullptr;
      }
      return p;
    }
    case BrushKind::bitmap: {
      const auto& b = static_cast<const BitmapBrush&>(brush);
      if (!b.bitmap()) return nullptr;
      const PixelView v = b.bitmap()->pixels();
      if (v.width == 0 || v.height == 0) return nullptr;
      cairo_surface_t* tile = surface_of(v);
      // User space to brush space, then to bitmap pixels; at 192 DPI one unit spans two pixels.
      const cairo_matrix_t u2t =
          to_cairo(to_brush.then(Matrix3x2::scale(b.bitmap()->dpi_x() / 96.0f, b.bitmap()->dpi_y() / 96.0f)));
      const BitmapBrushProperties& bp = b.properties();
      cairo_pattern_t* p = tile_pattern(tile, bp.extend_mode_x, bp.extend_mode_y, bp.interpolation, u2t, world);
      cairo_surface_destroy(tile);
      // A surface pattern has no opacity of its own, so the caller must apply this while painting.
      extra_alpha = opacity;
      return p;
    }
    case BrushKind::image: {
      const auto& b = static_cast<const ImageBrush&>(brush);
      const ImageBrushProperties& ip = b.properties();
      if (!b.image() || !is_finite(ip.source_rectangle)) return nullptr;
      // The tile covers the source rectangle in pixels of the painter's own grid, so the image is
      // rendered at the target's resolution.
      const PixelRect tile_rect = grid_rect(ip.source_rectangle, grid_);
      if (tile_rect.empty()) return nullptr;
      // Kept in keep_ because the pattern reads these pixels after this method has returned.
      keep_.emplace_back(tile_rect);
      Raster& tile_raster = keep_.back();
      if (auto rendered = render_image(*b.image(), grid_, tile_raster); !rendered) {
        // The error is recorded for the painter and the operation then paints nothing.
        fault(rendered.error().hr);
        return nullptr;
      }
      cairo_surface_t* tile = surface_of(tile_raster.view());
      // User space to brush space, to grid pixels, then relative to the corner of the rendered
      // tile.
      const cairo_matrix_t u2t = to_cairo(to_brush.then(Matrix3x2::scale(grid_.sx, grid_.sy))
                                              .then(Matrix3x2::translation(-tile_rect.x, -tile_rect.y)));
      cairo_pattern_t* p = tile_pattern(tile, ip.extend_mode_x, ip.extend_mode_y, ip.interpolation, u2t, world);
      cairo_surface_destroy(tile);
      extra_alpha = opacity;
      return p;
    }
  }
  return nullptr;
}

bool Painter::set_source(const Paint& paint, const Matrix3x2& world, float& extra_alpha) {
  cairo_pattern_t* p = make_pattern(paint, world, extra_alpha);
  if (!p) {
    // Both outcomes leave the identity in force, so a caller that needs user space must call
    // set_world again.
    identity();
    return false;
  }
  // cairo takes its own reference and fixes the pattern to the world matrix now, so the pattern
  // can be released and the matrix changed right after.
  cairo_set_source(cr_, p);
  cairo_pattern_destroy(p);
  identity();
  return true;
}

void Painter::paint_mask(Mask& mask) {
  // Paints whatever source and operator are current through the mask, so the source must be set
  // beforehand. Nothing happens for an empty mask.
  if (mask.rect().empty()) return;
  identity();
  cairo_surface_t* s = mask.surface(false);
  // The mask's corner puts its coverage back on the device pixels it was computed for.
  cairo_mask_surface(cr_, s, mask.rect().x, mask.rect().y);
  cairo_surface_destroy(s);
}

// ---------------------------------------------------------------------------
// Fills and strokes.

template <class Render>
void Painter::paint_through_mask(const RectF& device_bounds, cairo_pattern_t* pattern, float extra,
                                 const Matrix3x2& world, Render&& render) {
  // Coverage is computed just for the visible part of the bounds. This method takes over the
  // pattern and frees it below even when nothing is visible.
  const PixelRect r = intersect(clip_pixels(), pixel_bounds(device_bounds));
  if (!r.empty()) {
    Mask m(r);
    render(m);
    // Opacity that the pattern could not hold is multiplied into the coverage here.
    m.scale(extra);
    // clip_pixels left the identity in force, so the world matrix has to return before the pattern
    // is set. make_pattern has already succeeded with the same matrix.
    set_world(world);
    cairo_set_source(cr_, pattern);
    paint_mask(m);
  }
  cairo_pattern_destroy(pattern);
}

void Painter::fill_shape(const Shape& shape, const Matrix3x2& world, const Paint& paint, const Brush* opacity) {
  const Matrix3x2 dev = device(world);
  Matrix3x2 inverse;
  if (!dev.invert(inverse)) return;
  if (!shape.finite()) return;
  // Tried before close_direct so that a row of direct fills can stay in one run. It needs a plain
  // colour and no opacity brush; the other conditions are tested in the callee.
  if (!opacity && !paint.brush && shape.kind == Shape::Kind::rect &&
      fill_whole_pixel_rect(shape.rect, dev, paint.color)) {
    return;
  }
  // From here on cairo draws, so what the direct fills wrote has to be reported to it first.
  close_direct();
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  const bool aa = antialias_ != AntialiasMode::aliased;
  cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  if (opacity) {
    // The fill as a group, painted through the opacity brush's alpha.
    float opacity_extra = 1;
    // A solid brush is passed as a plain colour, so make_pattern takes its brushless branch.
    const Paint mask_paint = opacity->kind() == BrushKind::solid
                                 ? Paint{static_cast<const SolidColorBrush*>(opacity)->paint_color(), nullptr}
                                 : Paint{{}, opacity};
    cairo_pattern_t* mask = make_pattern(mask_paint, world, opacity_extra);
    // No mask pattern means the opacity brush lets nothing through, so the shape is not drawn at
    // all.
    if (!mask) {
      identity();
      return;
    }
    identity();
    cairo_push_group(cr_);
    // Draws the shape at full strength into the group. The group target differs from surface_, so
    // the direct path declines and cairo does the drawing.
    fill_shape(shape, world, paint, nullptr);
    identity();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    // cairo_mask takes no alpha, so a bitmap or image opacity brush that is not fully opaque needs
    // a second group, painted below with that alpha.
    if (opacity_extra < 1) cairo_push_group(cr_);
    // The group is in device pixels and is set under the identity; the mask pattern is in user
    // space, so the world matrix is set before cairo_mask.
    cairo_set_source(cr_, group);
    set_world(world);
    cairo_mask(cr_, mask);
    identity();
    if (opacity_extra < 1) {
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, opacity_extra);
    }
    cairo_pattern_destroy(group);
    cairo_pattern_destroy(mask);
    return;
  }
  float extra = 1;
  cairo_pattern_t* pattern = make_pattern(paint, world, extra);
  // The path below is already in device coordinates and must not be transformed a second time.
  identity();
  if (!pattern) return;
  const bool coverage = shape.kind == Shape::Kind::geometry && shape.geometry->needs_coverage();
  if (coverage) {
    // Such a geometry is rendered to pixel coverage instead of one cairo path. The mask route also
    // consumes the pattern.
    paint_through_mask(conservative_bounds(*shape.geometry, dev), pattern, extra, world,
                       [&](Mask& m) { render_fill(*shape.geometry, dev, aa, m); });
    return;
  }
  add_shape_path(shape, dev, OutlineUse::fill, nullptr);
  const FillMode mode = shape.kind == Shape::Kind::geometry ? fill_mode_of(*shape.geometry) : FillMode::winding;
  cairo_set_fill_rule(cr_, mode == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Only the source is affected: points already in the path keep their device positions when the
  // matrix changes.
  set_world(world);
  cairo_set_source(cr_, pattern);
  cairo_pattern_destroy(pattern);
  identity();
  // cairo_fill takes no alpha, so the path becomes a temporary clip and the pattern is painted
  // through it. The save and restore keep that clip from outliving the fill.
  if (extra < 1) {
    cairo_save(cr_);
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, extra);
    cairo_restore(cr_);
  } else {
    cairo_fill(cr_);
  }
  // Back to cairo's default, so an even-odd geometry does not change how later paths are filled or
  // clipped.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

namespace {

// Coordinates within this of the origin are exact in cairo's fixed-point
// path form.
constexpr double kWholePixelLimit = 1 << 22;

// Within the limit a value converts to an integer exactly when it is one
// (the conversion truncates; NaN fails the first test).
bool whole_pixel(double v) {
  // The range test has to come first, since converting a double outside the integer range is
  // undefined. 3.0 passes; 3.5 truncates to 3 and fails.
  return std::abs(v) <= kWholePixelLimit && static_cast<double>(static_cast<std::int32_t>(v)) == v;
}

// The byte cairo makes of a colour channel: the channel clamped to [0, 1]
// as a 16-bit value rounded to nearest, then its high byte.
inline uint32_t channel_byte(float v) {
  const double d = std::clamp(static_cast<double>(v), 0.0, 1.0);
  // For 0.5 the 16-bit value is 32768, whose high byte is 128, and 1.0 gives 65535 and then 255.
  // Matching cairo here keeps direct and cairo fills of one colour identical.
  return static_cast<uint32_t>(static_cast<uint16_t>(d * 65535.0 + 0.5) >> 8);
}

// The device box of a whole-pixel rectangle, edges ordered.
PixelRect whole_pixel_box(double x0, double y0, double x1, double y1) {
  // A mirroring transform can swap the edges: x from 10 to 4 and y from 0 to 8 gives the box at
  // (4, 0), 6 wide and 8 high. The arguments must have passed whole_pixel.
  const double left = std::min(x0, x1), top = std::min(y0, y1);
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::max(x0, x1) - left),
          static_cast<int>(std::max(y0, y1) - top)};
}

// The smallest box holding both (either may be empty).
PixelRect union_box(const PixelRect& a, const PixelRect& b) {
  // An empty box is dropped outright, so its position does not stretch the result.
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

}  // namespace

void Painter::update_direct_clip() {
  // Starts again from the whole target each time, because an intersection cannot be undone when a
  // clip is popped.
  direct_clip_ = target_box_;
  for (const Entry& e : stack_) {
    // A layer redirects drawing into a group, and a clip off the pixel grid covers some pixels
    // partly; plain memory writes can honour neither. An empty direct_clip_ turns direct fills
    // off.
    if (e.layer || !e.whole_pixel_clip) {
      direct_clip_.reset();
      return;
    }
    // Clips narrow one another: (10, 10) sized 50 by 50 with (0, 0) sized 30 by 30 leaves (10, 10)
    // sized 20 by 20.
    direct_clip_ = intersect(*direct_clip_, *e.whole_pixel_clip);
  }
}

void Painter::mark_direct_dirty() {
  // Ends the run, so the next direct fill flushes the surface again and starts a new dirty box.
  direct_open_ = false;
  if (!direct_dirty_.empty()) {
    // Memory changed outside cairo must be reported, or cairo may go on using stale knowledge of
    // the surface.
    cairo_surface_mark_dirty_rectangle(surface_, direct_dirty_.x, direct_dirty_.y, direct_dirty_.width,
                                       direct_dirty_.height);
  }
}

void Painter::fill_solid_rect(const RectF& rect, const ColorF& color, const Matrix3x2& world) {
  if (!cr_) return;
  // As fill_shape begins, without making the shape when the fill is direct.
  const Matrix3x2 dev = device(world);
  // Does not close the direct run first, so successive solid rectangles share one flush and one
  // dirty report. A singular transform draws nothing.
  if (!dev.invertible() || fill_whole_pixel_rect(rect, dev, color)) return;
  // Counted like an operation in paint, so keep_ is emptied only when the outermost caller is
  // done.
  ++paint_depth_;
  fill_shape({.kind = Shape::Kind::rect, .rect = rect}, world, {color, nullptr}, nullptr);
  if (--paint_depth_ == 0) keep_.clear();
}

bool Painter::fill_whole_pixel_rect(const RectF& rect, const Matrix3x2& dev, const ColorF& color) {
  // Returns true when the fill is finished, even if no pixel changed, and false when cairo must do
  // it. An opaque colour can simply overwrite; a NaN alpha fails the negated test.
  if (!(color.a >= 1) || !std::isfinite(color.r) || !std::isfinite(color.g) || !std::isfinite(color.b)) return false;
  // Quarter turns are refused along with other rotations and skews, although they too could land
  // on whole pixels.
  if (dev.m12 != 0 || dev.m21 != 0) return false;
  // The corners as the outline walker maps them.
  const double x0 = rect.left * static_cast<double>(dev.m11) + rect.top * static_cast<double>(dev.m21) + dev.dx;
  const double y0 = rect.left * static_cast<double>(dev.m12) + rect.top * static_cast<double>(dev.m22) + dev.dy;
  const double x1 = rect.right * static_cast<double>(dev.m11) + rect.bottom * static_cast<double>(dev.m21) + dev.dx;
  const double y1 = rect.right * static_cast<double>(dev.m12) + rect.bottom * static_cast<double>(dev.m22) + dev.dy;
  // On whole-pixel edges no pixel is partly covered, so the antialiasing mode makes no difference.
  // A 10 by 10 rectangle at the origin passes at scale 1.5 (edge 15) but not at 1.25 (edge 12.5).
  if (!whole_pixel(x0) || !whole_pixel(y0) || !whole_pixel(x1) || !whole_pixel(y1)) return false;
  // While a group is open, drawing belongs in the group's surface and not in the memory behind
  // surface_.
  if (!direct_clip_ || cairo_get_group_target(cr_) != surface_) return false;
  // The box's edges within the clip's (whole_pixel_box and intersect, inline).
  const PixelRect& clip = *direct_clip_;
  // Taking the smaller and larger of each edge pair handles mirrored transforms. The conversions
  // are exact because each value passed whole_pixel.
  const int left = std::max(static_cast<int>(std::min(x0, x1)), clip.x);
  const int top = std::max(static_cast<int>(std::min(y0, y1)), clip.y);
  const int right = std::min(static_cast<int>(std::max(x0, x1)), clip.right());
  const int bottom = std::min(static_cast<int>(std::max(y0, y1)), clip.bottom());
  // Entirely clipped away, which counts as done, so cairo is not asked.
  if (right <= left || bottom <= top) return true;
  const PixelRect box{left, top, right - left, bottom - top};
  const uint32_t pixel =
      0xFF00'0000u | channel_byte(color.r) << 16 | channel_byte(color.g) << 8 | channel_byte(color.b);
  // The pixels hold this value already (a window's background painted
  // into memory prepared with it).
  if (untouched_ == pixel) return true;
  // This write leaves the memory no longer uniform, so the known value cannot be relied on
  // afterwards.
  untouched_.reset();
  // The surface is flushed before the first of a run of direct fills; what
  // they wrote is marked dirty when cairo draws next.
  if (!direct_open_) {
    cairo_surface_flush(surface_);
    direct_open_ = true;
    direct_dirty_ = {};
  }
  // One box covers the whole run. It may include pixels that no fill touched, which costs cairo a
  // little extra but loses no change.
  direct_dirty_ = union_box(direct_dirty_, box);
  for (int y = box.y; y < box.bottom(); ++y) {
    fill_pixel_row(data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(box.x) * 4,
                   static_cast<size_t>(box.width), pixel);
  }
  return true;
}

// Strokes a shape in one of two ways: as a cairo path, or as a coverage mask when cairo's own
// stroking will not do. It does not close the direct run itself and relies on paint having done
// so.
void Painter::stroke_shape(const Shape& shape, const Matrix3x2& world, float width, const StrokeStyle* style,
                           const Paint& paint) {
  const Matrix3x2 dev = device(world);
  Matrix3x2 inverse;
  // The negated width test also rejects NaN, and zero or negative widths draw nothing.
  if (!(width > 0) || !is_finite(width) || !dev.invert(inverse) || !shape.finite()) return;
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  const bool aa = antialias_ != AntialiasMode::aliased;
  cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  float extra = 1;
  cairo_pattern_t* pattern = make_pattern(paint, world, extra);
  identity();
  if (!pattern) return;
  // Only lines and geometries can have ends that need caps; the other shapes are closed.
  const bool open_ends = shape.kind == Shape::Kind::line || shape.kind == Shape::Kind::geometry;
  // The mask route serves geometries that need coverage, caps drawn by our own code, and patterns
  // with leftover opacity, since cairo_stroke takes no alpha while a mask can be scaled.
  const bool coverage = (shape.kind == Shape::Kind::geometry && shape.geometry->needs_coverage()) ||
                        (open_ends && needs_own_caps(style)) || extra < 1;
  const Stroke stroke{width, style, dev};
  if (coverage) {
    // The reference must last through paint_through_mask, whose callback renders from this
    // geometry.
    Ref<Geometry> g = shape_geometry(shape);
    paint_through_mask(stroke_bounds(*g, dev, stroke), pattern, extra, world,
                       [&](Mask& m) { render_stroke(*g, dev, stroke, aa, m); });
    return;
  }
  add_shape_path(shape, dev, OutlineUse::stroke, nullptr);
  // The path is already in device space, so this matrix does not move it; the pattern, however,
  // must be set under it.
  set_world(world);
  cairo_set_source(cr_, pattern);
  cairo_pattern_destroy(pattern);
  stroke_path(cr_, stroke, nullptr);
}

// ---------------------------------------------------------------------------
// Operations.

void Painter::paint(const DrawOp& op, const Matrix3x2& world) {
  if (!cr_) return;
  // Operations may draw through cairo at once, so pending direct writes are reported first.
  close_direct();
  // replay calls back into paint, so operations nest. Pixels held in keep_ may still back an outer
  // operation's source, so they are freed only when the depth returns to zero.
  ++paint_depth_;
  std::visit([&](const auto& o) { paint_one(o, world); }, op);
  if (--paint_depth_ == 0) keep_.clear();
}

void Painter::paint_one(const op::Clear& c, const Matrix3x2&) {
  cairo_save(cr_);
  identity();
  // Replaces pixels instead of blending; with OVER a transparent clear colour would change
  // nothing. The current clip still limits the area.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  ColorF color = c.color.value_or(ColorF{0, 0, 0, 0});
  // Outside any layer an opaque target stays opaque.
  if (opaque_ && !in_layer()) color.a = 1;
  cairo_set_source_rgba(cr_, color.r, color.g, color.b, color.a);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Painter::paint_one(const op::FillRectangle& o, const Matrix3x2& world) {
  // A null brush makes make_pattern use the plain colour. The other fill and stroke overloads
  // below pass their colour and brush the same way.
  fill_shape({.kind = Shape::Kind::rect, .rect = o.rect}, world, {o.color, o.brush.get()}, nullptr);
}

void Painter::paint_one(const op::DrawRectangle& o, const Matrix3x2& world) {
  stroke_shape({.kind = Shape::Kind::rect, .rect = o.rect}, world, o.width, o.style.get(), {o.color, o.brush.get()});
}

void Painter::paint_one(const op::FillRoundedRectangle& o, const Matrix3x2& world) {
  fill_shape({.kind = Shape::Kind::rounded, .rounded = o.rect}, world, {o.color, o.brush.get()}, nullptr);
}

void Painter::paint_one(const op::DrawRoundedRectangle& o, const Matrix3x2& world) {
  stroke_shape({.kind = Shape::Kind::rounded, .rounded = o.rect}, world, o.width, o.style.get(),
               {o.color, o.brush.get()});
}

void Painter::paint_one(const op::FillEllipse& o, const Matrix3x2& world) {
  fill_shape({.kind = Shape::Kind::ellipse, .ellipse = o.ellipse}, world, {o.color, o.brush.get()}, nullptr);
}

void Painter::paint_one(const op::DrawEllipse& o, const Matrix3x2& world) {
  stroke_shape({.kind = Shape::Kind::ellipse, .ellipse = o.ellipse}, world, o.width, o.style.get(),
               {o.color, o.brush.get()});
}

void Painter::paint_one(const op::DrawLine& o, const Matrix3x2& world) {
  stroke_shape({.kind = Shape::Kind::line, .from = o.from, .to = o.to}, world, o.width, o.style.get(),
               {o.color, o.brush.get()});
}

void Painter::paint_one(const op::FillGeometry& o, const Matrix3x2& world) {
  // The operation's own mode applies only while it draws; the painter's mode returns afterwards,
  // so operations without one of their own are unaffected.
  const AntialiasMode was = std::exchange(antialias_, o.antialias);
  fill_shape({.kind = Shape::Kind::geometry, .geometry = o.geometry.get()}, world, {o.color, o.brush.get()},
             o.opacity_brush.get());
  antialias_ = was;
}

void Painter::paint_one(const op::DrawGeometry& o, const Matrix3x2& world) {
  const AntialiasMode was = std::exchange(antialias_, o.antialias);
  stroke_shape({.kind = Shape::Kind::geometry, .geometry = o.geometry.get()}, world, o.width, o.style.get(),
               {o.color, o.brush.get()});
  antialias_ = was;
}

void Painter::paint_one(const op::DrawGlyphRun& o, const Matrix3x2& world) {
  const GlyphRun run{o.face.get(), o.em_size, o.glyph_indices, o.advances, o.offsets, false, o.bidi_level};
  paint_glyph_run(o.baseline, run, {o.color, o.brush.get()}, world);
}

const cairo_font_options_t* Painter::font_options() {
  // The object is created once, but its settings are written again on each call so that they
  // follow the current glyph_raster_.
  if (!options_) options_ = cairo_font_options_create();
  cairo_font_options_set_antialias(options_, glyph_raster_.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_subpixel_order(options_, static_cast<cairo_subpixel_order_t>(glyph_raster_.subpixel_order));
  // Hinting is off for shapes and metrics, so glyphs are not fitted to the pixel grid and keep
  // their proportions at any scale.
  cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
  return options_;
}

void Painter::paint_glyph_run(PointF baseline, const GlyphRun& run, const Paint& paint, const Matrix3x2& world) {
  // This can be called without going through paint, so it checks for a context and closes the
  // direct run itself.
  if (!cr_ || !run.face || run.glyph_indices.empty() || !is_finite(baseline) || !is_finite(run.em_size)) return;
  close_direct();
  cairo_font_face_t* face = cairo_face_for(*run.face);
  if (!face) {
    fault(E_FAIL);
    return;
  }
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  float extra = 1;
  if (!set_source(paint, world, extra)) return;
  // set_source left the identity in force. Font size and glyph positions are in user units, so the
  // world matrix has to return.
  if (!set_world(world)) return;
  cairo_set_font_face(cr_, face);
  cairo_set_font_size(cr_, run.em_size);
  cairo_set_font_options(cr_, font_options());
  const size_t n = run.glyph_indices.size();
  glyphs_.resize(n);
  // In the Unicode bidirectional algorithm odd embedding levels run right to left.
  const bool rtl = (run.bidi_level & 1) != 0;
  double pen = 0;
  for (size_t i = 0; i < n; ++i) {
    // Short arrays are allowed: a missing advance counts as zero and a missing offset as none.
    const double advance = i < run.advances.size() ? run.advances[i] : 0.0;
    const GlyphOffset offset = i < run.offsets.size() ? run.offsets[i] : GlyphOffset{};
    glyphs_[i].index = run.glyph_indices[i];
    // Right to left, a glyph's origin is its left edge, so its own advance is subtracted too. From
    // baseline 100 with advances 10 and 8 the origins are 90 and 82; left to right they are 100
    // and 110.
    glyphs_[i].x = rtl ? baseline.x - pen - advance - offset.advance_offset : baseline.x + pen + offset.advance_offset;
    glyphs_[i].y = baseline.y - offset.ascender_offset;
    pen += advance;
  }
  // cairo_show_glyphs takes no alpha, so leftover opacity is applied to the whole run as a group.
  // Overlapping glyphs then do not show through each other.
  if (extra < 1) cairo_push_group(cr_);
  cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(n));
  if (extra < 1) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, extra);
  }
  identity();
}

void Painter::paint_one(const op::DrawBitmap& o, const Matrix3x2& world) {
  const PixelView v = o.bitmap->pixels();
  if (v.width == 0 || v.height == 0) return;
  const SizeF dip = o.bitmap->size();
  // Without a source or destination the whole bitmap is used at its natural size in
  // device-independent units.
  const RectF src = o.source.value_or(RectF{0, 0, dip.width, dip.height});
  const RectF dest = o.dest.value_or(RectF{0, 0, dip.width, dip.height});
  if (!is_finite(src) || !is_finite(dest) || !is_finite(o.opacity)) return;
  // The scale factors below divide by the destination's size, and an empty source has nothing to
  // show.
  if (dest.width() == 0 || dest.height() == 0 || src.width() == 0 || src.height() == 0) return;
  if (o.perspective) {
    paint_projected(o, v, src, dest, world);
    return;
  }
  cairo_surface_t* whole = surface_of(v);
  // User space (the destination, DIPs) to the source's pixels.
  const double px_x = o.bitmap->dpi_x() / 96.0, px_y = o.bitmap->dpi_y() / 96.0;
  // Sampled inside the source rectangle: the filter reads the texels of
  // its own pixel columns and rows only (padded at its edges), never the
  // neighbours beyond them.
  double cut_x = 0, cut_y = 0;
  cairo_surface_t* image = whole;
  if (o.source && o.inside_source) {
    const auto span = [](double from, double to, uint32_t size) {
      // Rounds to whole texels and keeps at least one. With size 8, the range 2.4 to 5.6 gives 2
      // to 6, and 3.2 to 3.4 gives 3 to 4. Limiting first to size - 1 keeps the second clamp's
      // bounds in order.
      const double first = std::clamp(std::round(from), 0.0, static_cast<double>(size - 1));
      const double last = std::clamp(std::round(to), first + 1, static_cast<double>(size));
      return std::pair{first, last};
    };
    const auto [x0, x1] = span(src.left * px_x, src.right * px_x, v.width);
    const auto [y0, y1] = span(src.top * px_y, src.bottom * px_y, v.height);
    if (x0 > 0 || y0 > 0 || x1 < v.width || y1 < v.height) {
      // With the cut as its own surface, padding repeats the cut's edge texels instead of reading
      // the neighbours. A source spanning the whole bitmap needs no cut.
      image = cairo_surface_create_for_rectangle(whole, x0, y0, x1 - x0, y1 - y0);
      cut_x = x0;
      cut_y = y0;
    }
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
  const double kx = src.width() / dest.width(), ky = src.height() / dest.height();
  cairo_matrix_t m;
  // Maps a destination point to source pixels, less the cut's corner. At 96 DPI with source 0..50
  // and destination 100..200, kx is 0.5 and x = 150 lands on (0 - 50) + 75 = 25.
  cairo_matrix_init(&m, kx * px_x, 0, 0, ky * px_y, (src.left - dest.left * kx) * px_x - cut_x,
                    (src.top - dest.top * ky) * px_y - cut_y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, filter_of(o.interpolation));
  // Without padding the filter would blend transparent pixels in at the bitmap's edges.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr_, antialias_ == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  // With a singular transform nothing is painted, but the cleanup below still runs.
  if (set_world(world)) {
    cairo_rectangle(cr_, dest.left, dest.top, dest.width(), dest.height());
    // Clipping to the destination and then painting is what allows the opacity to be applied, as
    // cairo_fill takes none.
    cairo_clip(cr_);
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, std::clamp(o.opacity, 0.0f, 1.0f));
  }
  cairo_restore(cr_);
  cairo_pattern_destroy(pattern);
  // When no cut was made both names refer to one surface, which must be released once.
  if (image != whole) cairo_surface_destroy(image);
  cairo_surface_destroy(whole);
}

// The projected bitmap is resampled into a scratch image over the target
// pixels it can reach (its bounds, or the whole clip when part of it lies
// behind the eye), which is then painted under the current clips.
void Painter::paint_projected(const op::DrawBitmap& o, const PixelView& v, const RectF& src, const RectF& dest,
                              const Matrix3x2& world) {
  const Homography h = plane_homography(*o.perspective, device(world));
  cairo_save(cr_);
  identity();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Starts from the whole clip; the projected bounds only narrow it, and are absent when part of
  // the plane lies behind the eye.
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  if (const std::optional<RectF> b = projected_bounds(h, dest)) {
    // One pixel more on each side leaves room for soft edges just outside the exact bounds.
    x0 = std::max<double>(x0, std::floor(b->left) - 1);
    y0 = std::max<double>(y0, std::floor(b->top) - 1);
    x1 = std::min<double>(x1, std::ceil(b->right) + 1);
    y1 = std::min<double>(y1, std::ceil(b->bottom) + 1);
  }
  const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
  const int width = static_cast<int>(std::ceil(x1)) - left, height = static_cast<int>(std::ceil(y1)) - top;
  if (width <= 0 || height <= 0) {
    cairo_restore(cr_);
    return;
  }
  const double px_x = o.bitmap->dpi_x() / 96.0, px_y = o.bitmap->dpi_y() / 96.0;
  // The source rectangle is given in bitmap pixels, while the destination stays in user units,
  // which the homography maps to the target.
  const WarpSource source{v,
                          {static_cast<float>(src.left * px_x), static_cast<float>(src.top * px_y),
                           static_cast<float>(src.right * px_x), static_cast<float>(src.bottom * px_y)},
                          dest,
                          o.interpolation != InterpolationMode::nearest_neighbor};
  const uint32_t stride = static_cast<uint32_t>(width) * 4;
  // The buffer is kept between calls to save allocations. The surface below borrows it, so it must
  // not be resized before that surface has been painted and destroyed.
  scratch_.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
  const PixelView out{scratch_.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), stride};
  warp_bitmap(source, h, o.opacity, left, top, out);
  cairo_surface_t* image = surface_of(out);
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  // Placed at whole pixels under the identity, so each scratch pixel lands on one target pixel
  // without being filtered again.
  cairo_set_source_surface(cr_, image, left, top);
  cairo_rectangle(cr_, left, top, width, height);
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(image);
}

// Combines a pattern with the target inside extent, which is in the pattern's user space. The
// caller keeps ownership of the pattern.
void Painter::composite(cairo_pattern_t* pattern, const Matrix3x2& world, const RectF& extent, CompositeMode mode) {
  const Matrix3x2 dev = device(world);
  Matrix3x2 inverse;
  if (!dev.invert(inverse)) return;
  const std::optional<cairo_operator_t> op = operator_of(mode);
  // Extents this large are taken as covering everything; the clip alone then bounds the work, and
  // the extent is never mapped to device pixels.
  const bool unbounded_extent = extent.width() > 1e30f || extent.height() > 1e30f;
  const PixelRect r = intersect(clip_pixels(), unbounded_extent ? clip_pixels() : pixel_bounds(bounds_under(extent, dev)));
  if (r.empty()) return;
  const auto clip_to_extent = [&] {
    identity();
    cairo_new_path(cr_);
    if (!unbounded_extent) {
      add_rect_path(cr_, extent, dev);
      cairo_clip(cr_);
    }
  };
  cairo_save(cr_);
  cairo_set_antialias(cr_, antialias_ == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  if (op) {
    // Some cairo operators, such as IN and OUT, also change the target where the source is empty.
    // This clip confines them to the extent.
    clip_to_extent();
    set_world(world);
    cairo_set_source(cr_, pattern);
    identity();
    cairo_set_operator(cr_, *op);
    cairo_paint(cr_);
  } else {
    // Our own modes: the source rendered into device pixels, combined
    // with the target's pixels, and the result put back in their place.
    Raster src(r);
    {
      cairo_surface_t* s = surface_of(src.view());
      // Shifts the surface so that drawing in target device coordinates lands in a raster whose
      // first pixel is r's corner.
      cairo_surface_set_device_offset(s, -r.x, -r.y);
      cairo_t* cr = cairo_create(s);
      const cairo_matrix_t m = to_cairo(dev);
      cairo_set_matrix(cr, &m);
      cairo_set_source(cr, pattern);
      if (!unbounded_extent) {
        cairo_rectangle(cr, extent.left, extent.top, extent.width(), extent.height());
        cairo_clip(cr);
      }
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(s);
      cairo_surface_destroy(s);
    }
    cairo_surface_t* target = cairo_get_group_target(cr_);
    // The target's bytes are read directly below, so cairo has to finish its pending drawing
    // first.
    cairo_surface_flush(target);
    double ox = 0, oy = 0;
    // Inside a layer the target is a group that may not start at the device origin. With a group
    // starting at x = 40 the offset is -40, so device x = 50 is its column 10.
    cairo_surface_get_device_offset(target, &ox, &oy);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const int ts = cairo_image_surface_get_stride(target);
    Raster out(r);
    for (int j = 0; j < r.height; ++j) {
      const int ty = r.y + j + static_cast<int>(oy);
      const int tx = r.x + static_cast<int>(ox);
      // Keeps the direct reads within the target's own memory.
      if (!data || ty < 0 || ty >= th || tx < 0 || tx + r.width > tw) continue;
      const uint8_t* dst = data + static_cast<size_t>(ty) * ts + static_cast<size_t>(tx) * 4;
      composite_row(mode, dst, src.row(j), out.row(j), static_cast<uint32_t>(r.width));
    }
    clip_to_extent();
    cairo_surface_t* result = surface_of(out.view());
    cairo_set_source_surface(cr_, result, r.x, r.y);
    // The rows already contain the target's contribution, so they replace its pixels; blending
    // them would count the target twice.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    cairo_fill(cr_);
    cairo_surface_destroy(result);
  }
  cairo_restore(cr_);
  if (opaque_ && !in_layer() && mode != CompositeMode::source_over) {
    // An opaque target keeps alpha 255 whatever the mode did to it.
    cairo_surface_t* target = cairo_get_group_target(cr_);
    // Alpha is written straight into memory, so drawing is flushed before and marked dirty after.
    // Outside a layer the device and surface pixels coincide, so r can index the memory without an
    // offset.
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int ts = cairo_image_surface_get_stride(target);
    for (int j = 0; j < r.height; ++j) {
      uint8_t* row = data + static_cast<size_t>(r.y + j) * ts + static_cast<size_t>(r.x) * 4;
      for (int i = 0; i < r.width; ++i) row[i * 4 + 3] = 0xFF;
    }
    cairo_surface_mark_dirty(target);
  }
}

void Painter::paint_one(const op::DrawImage& o, const Matrix3x2& world) {
  if (!is_finite(o.offset)) return;
  const Image& image = *o.image;
  const PointF origin = o.source ? PointF{o.source->left, o.source->top} : PointF{};
  // Puts the source rectangle's corner at the offset: with source left 20 and offset 100, image x
  // = 20 lands at 100. The world transform follows.
  const Matrix3x2 placed = Matrix3x2::translation(o.offset.x - origin.x, o.offset.y - origin.y).then(world);
  RectF extent = image_bounds(image);
  // Checked right after image_bounds, so a cycle met while measuring stops the operation before
  // the image is drawn.
  if (take_cycle()) {
    fault(D2DERR_CYCLIC_GRAPH);
    return;
  }
  // A non-finite source rectangle leaves nothing to draw, which the next test catches.
  if (o.source) extent = is_finite(*o.source) ? intersect_rect(extent, *o.source) : kEmptyBounds;
  if (!(extent.left < extent.right) || !(extent.top < extent.bottom)) return;
  // Replaying the list keeps its shapes and text sharp at any scale. Other modes need the image
  // combined as a whole, and a source rectangle would need a crop, so those go through pixels.
  if (image.kind() == Image::Kind::command_list && o.mode == CompositeMode::source_over && !o.source) {
    replay(static_cast<const CommandList&>(image), placed);
    return;
  }
  // A bitmap already is pixels, so cairo can sample it directly when the mode has a cairo
  // operator. The rest take the rendered path below.
  if (image.kind() == Image::Kind::bitmap && operator_of(o.mode)) {
    const auto& bitmap = static_cast<const Bitmap&>(image);
    cairo_surface_t* s = surface_of(bitmap.pixels());
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_surface_destroy(s);
    const cairo_matrix_t m = to_cairo(Matrix3x2::scale(bitmap.dpi_x() / 96.0f, bitmap.dpi_y() / 96.0f));
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter_of(o.interpolation));
    composite(p, placed, extent, o.mode);
    cairo_pattern_destroy(p);
    return;
  }
  // The image as pixels of the grid over the part that reaches the clip.
  const Matrix3x2 dev = device(placed);
  Matrix3x2 to_image;
  if (!dev.invert(to_image)) return;
  const PixelRect clip = clip_pixels();
  // Brings the visible area back into image space, as a box when the transform turns it, so that
  // only this part has to be rendered.
  const RectF clip_in_image = bounds_under(
      {static_cast<float>(clip.x), static_cast<float>(clip.y), static_cast<float>(clip.right()),
       static_cast<float>(clip.bottom())},
      to_image);
  const RectF needed = intersect_rect(extent, clip_in_image);
  // Testing one axis is enough, because intersect_rect returns kEmptyBounds when either axis is
  // empty.
  if (!(needed.left < needed.right)) return;
  PixelRect rect = grid_rect(needed, grid_);
  // An extra pixel on each side gives the filter real neighbours at the clip's edge. The next step
  // trims it where the image itself ends.
  rect = {rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2};
  rect = intersect(rect, grid_rect(extent, grid_));
  if (rect.empty()) return;
  Raster raster(rect);
  if (auto rendered = render_image(image, grid_, raster); !rendered) {
    fault(rendered.error().hr);
    return;
  }
  cairo_surface_t* s = surface_of(raster.view());
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  // Image units to grid pixels, then relative to the rendered part's corner.
  const cairo_matrix_t m =
      to_cairo(Matrix3x2::scale(grid_.sx, grid_.sy).then(Matrix3x2::translation(-rect.x, -rect.y)));
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, filter_of(o.interpolation));
  composite(p, placed, extent, o.mode);
  cairo_pattern_destroy(p);
}

void Painter::paint_one(const op::PushClip& o, const Matrix3x2& world) {
  // The clip is the device-space bounding box of the transformed rectangle.
  const Matrix3x2 dev = device(world);
  // A non-finite rectangle or transform becomes a zero-sized clip that hides everything. An entry
  // is still pushed, so the matching pop stays in balance.
  RectF box = is_finite(o.rect) && is_finite(dev) ? bounds_under(o.rect, dev) : RectF{};
  if (!(box.left <= box.right)) box = {};
  // Paired with the cairo_restore in pop, which brings back the former clip and antialiasing mode.
  cairo_save(cr_);
  cairo_new_path(cr_);
  identity();
  cairo_rectangle(cr_, box.left, box.top, box.width(), box.height());
  cairo_set_antialias(cr_, o.antialias == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  cairo_clip(cr_);
  Entry entry{std::nullopt, world};
  // Edges on whole pixels cut no pixel in part even when antialiased, so the clip can be kept as
  // an integer box for direct fills.
  if (whole_pixel(box.left) && whole_pixel(box.top) && whole_pixel(box.right) && whole_pixel(box.bottom)) {
    entry.whole_pixel_clip = whole_pixel_box(box.left, box.top, box.right, box.bottom);
  }
  stack_.push_back(std::move(entry));
  update_direct_clip();
}

void Painter::paint_one(const op::PushLayer& o, const Matrix3x2& world) {
  cairo_surface_t* under = nullptr;
  if ((o.options & D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND) != 0) {
    // Taken before the group is pushed, because afterwards cairo_get_group_target returns the new
    // group. The reference is dropped once the background has been copied.
    under = cairo_surface_reference(cairo_get_group_target(cr_));
  }
  cairo_new_path(cr_);
  identity();
  // The group covers only what the layer can show: its content bounds and
  // its mask's bounds, so a small layer in a large target stays small.
  RectF limit = kInfiniteRect;
  const Matrix3x2 dev = device(world);
  if (!is_infinite(o.content_bounds) && is_finite(o.content_bounds) && is_finite(dev)) {
    limit = bounds_under(o.content_bounds, dev);
  }
  if (o.mask && is_finite(dev)) {
    // The mask's own transform applies first, then the world the layer was pushed with.
    const RectF m = conservative_bounds(*o.mask, device(o.mask_transform.then(world)));
    if (m.left <= m.right && m.top <= m.bottom) {
      limit = {std::max(limit.left, m.left), std::max(limit.top, m.top), std::min(limit.right, m.right),
               std::min(limit.bottom, m.bottom)};
    }
  }
  const bool bounded = !is_infinite(limit);
  if (bounded) {
    // This save lasts as long as the layer; entry.bounded tells pop to restore it.
    cairo_save(cr_);
    // Rounded outwards with one pixel to spare: 10.3 becomes 9, and a right edge of 20.2 becomes
    // 22.
    const double left = std::floor(static_cast<double>(limit.left)) - 1;
    const double top = std::floor(static_cast<double>(limit.top)) - 1;
    // When the content bounds and the mask do not meet, right could fall below left; the maximum
    // gives a zero width instead of a negative one.
    const double right = std::max(std::ceil(static_cast<double>(limit.right)) + 1, left);
    const double bottom = std::max(std::ceil(static_cast<double>(limit.bottom)) + 1, top);
    cairo_rectangle(cr_, left, top, right - left, bottom - top);
    cairo_clip(cr_);
  }
  // cairo sizes a group by the clip in force, so the clip above has to come first.
  cairo_push_group(cr_);
  if (under) {
    cairo_save(cr_);
    // Copies the background's pixels as they are, alpha included.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, under, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(under);
  }
  stack_.push_back(Entry{o, world, bounded});
  // Same outcome as update_direct_clip, which gives no direct clip while a layer is on the stack.
  direct_clip_.reset();
}

void Painter::pop() {
  close_direct();
  // The stack must not be empty: end and replay both test this before calling. The entry is
  // removed first so that the direct clip describes what remains.
  Entry entry = std::move(stack_.back());
  stack_.pop_back();
  update_direct_clip();
  // A clip only has to restore the state saved when it was pushed.
  if (!entry.layer) {
    cairo_restore(cr_);
    return;
  }
  identity();
  // Drawing goes to the layer's parent target again from here, and the layer's content is now a
  // pattern.
  cairo_pattern_t* group = cairo_pop_group(cr_);
  const op::PushLayer& layer = *entry.layer;
  if ((layer.options & D2D1_LAYER_OPTIONS1_IGNORE_ALPHA) != 0) make_opaque(group);
  if (layer.opacity_brush) {
    // The group through the opacity brush's alpha, as a group again.
    const Brush& b = *layer.opacity_brush;
    const Paint mask_paint = b.kind() == BrushKind::solid
                                 ? Paint{static_cast<const SolidColorBrush&>(b).paint_color(), nullptr}
                                 : Paint{{}, &b};
    float extra = 1;
    cairo_pattern_t* mask = make_pattern(mask_paint, entry.world, extra);
    identity();
    // Pushed even when there is no mask: the group then stays empty and the layer shows nothing.
    cairo_push_group(cr_);
    if (mask) {
      cairo_set_source(cr_, group);
      set_world(entry.world);
      cairo_mask(cr_, mask);
      identity();
      cairo_pattern_destroy(mask);
    }
    cairo_pattern_destroy(group);
    group = cairo_pop_group(cr_);
    // Opacity that the mask pattern could not carry is applied by passing the group through one
    // more.
    if (extra < 1) {
      cairo_push_group(cr_);
      cairo_set_source(cr_, group);
      cairo_paint_with_alpha(cr_, extra);
      cairo_pattern_destroy(group);
      group = cairo_pop_group(cr_);
    }
  }
  // A NaN or infinite opacity hides the layer completely.
  const float opacity = is_finite(layer.opacity) ? std::clamp(layer.opacity, 0.0f, 1.0f) : 0.0f;
  cairo_save(cr_);
  if (!is_infinite(layer.content_bounds)) {
    identity();
    cairo_new_path(cr_);
    // For non-finite bounds the path stays empty, and clipping to an empty path hides the layer.
    if (is_finite(layer.content_bounds) && is_finite(device(entry.world))) {
      add_rect_path(cr_, layer.content_bounds, device(entry.world));
    }
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr_);
  }
  const bool aa = layer.mask_antialias != AntialiasMode::aliased;
  const Matrix3x2 mask_device = device(layer.mask_transform.then(entry.world));
  std::optional<Mask> coverage;
  if (layer.mask) {
    // The mask limits the layer either as pixel coverage or as a cairo clip. Both work together
    // with the content bounds clip set above.
    if (layer.mask->needs_coverage()) {
      const PixelRect r = intersect(clip_pixels(), pixel_bounds(conservative_bounds(*layer.mask, mask_device)));
      coverage.emplace(r);
      render_fill(*layer.mask, mask_device, aa, *coverage);
      // paint_mask takes no opacity, so it is folded into the coverage here; the clip route passes
      // it to cairo_paint_with_alpha instead.
      coverage->scale(opacity);
    } else {
      identity();
      cairo_new_path(cr_);
      add_path(cr_, *layer.mask, mask_device, OutlineUse::fill);
      cairo_set_fill_rule(cr_, fill_mode_of(*layer.mask) == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                 : CAIRO_FILL_RULE_WINDING);
      cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
      cairo_clip(cr_);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }
  }
  identity();
  cairo_set_source(cr_, group);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  if (coverage) {
    paint_mask(*coverage);
  } else {
    cairo_paint_with_alpha(cr_, opacity);
  }
  // Undoes the clips of this pop; the second restore below undoes the bounds clip from PushLayer.
  // They are nested, so both must run when the layer is bounded.
  cairo_restore(cr_);
  cairo_pattern_destroy(group);
  if (entry.bounded) cairo_restore(cr_);
}

void Painter::make_opaque(cairo_pattern_t* group) {
  cairo_surface_t* s = nullptr;
  if (cairo_pattern_get_surface(group, &s) != CAIRO_STATUS_SUCCESS) return;
  // Only image surfaces expose their bytes, so other kinds are left unchanged.
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
    // Only alpha changes. The colours are premultiplied, so a half-transparent red stored as 128
    // becomes an opaque dark red, as if it lay on black.
    for (int x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
  }
  cairo_surface_mark_dirty(s);
}

void Painter::replay(const CommandList& list, const Matrix3x2& base) {
  Matrix3x2 local;
  // Clips and layers below this depth belong to the caller. A surplus pop in the list is ignored,
  // and those the list leaves open are popped at its end.
  const size_t depth_at_start = stack_.size();
  for (const DrawOp& op : list.ops()) {
    if (const auto* t = std::get_if<op::SetTransform>(&op)) {
      // Each SetTransform replaces the previous one rather than adding to it, and it affects only
      // the operations after it.
      local = t->transform;
      continue;
    }
    if (std::holds_alternative<op::PopClip>(op) || std::holds_alternative<op::PopLayer>(op)) {
      if (stack_.size() > depth_at_start) pop();
      continue;
    }
    // The list's own transform applies first, then the placement given by the caller. A DrawImage
    // of another list comes back here through paint.
    paint(op, local.then(base));
  }
  while (stack_.size() > depth_at_start) pop();
}

}  // namespace os::draw::detail
