/*
 * Works out how far an image reaches in its own units and draws the part that falls in a pixel
 * rectangle. An image is a bitmap, a recorded command list or an effect, and both jobs branch on
 * that kind. Bounds recurse: a list unites what its operations touch, and an operation that draws
 * another image asks for that image's bounds in turn. For drawing, the raster must first be reset
 * to the wanted rectangle, which gives it zeroed pixels and their place on the grid; a bitmap is
 * then copied or resampled into it, and a list is replayed over it.
 */
#include "os/draw/raster.h"

#include "os/draw/buffer_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/draw/coverage.h"
#include "os/draw/effect.h"
#include "os/draw/ops.h"
#include "os/draw/painter.h"

namespace os::draw::detail {
namespace {

bool unbounded(const RectF& r) { return r.width() > 1e30f || r.height() > 1e30f; }

// The negated test also turns a NaN edge into empty bounds. Unbounded rectangles return before the
// matrix is applied, because infinity times a zero coefficient would give NaN. Only left and right
// are tested here, so a caller whose top may pass its bottom has to check that itself.
RectF under(const RectF& r, const Matrix3x2& m) {
  if (!(r.left <= r.right)) return kEmptyBounds;
  if (unbounded(r)) return kInfiniteRect;
  BoundsSink sink;
  walk_rect(r, m, sink);
  return sink.bounds();
}

RectF grown(const RectF& r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// What one recorded operation can touch, under the list's transform.
RectF op_bounds(const DrawOp& op, const Matrix3x2& m) {
  return std::visit(
      [&](const auto& o) -> RectF {
        using T = std::decay_t<decltype(o)>;
        // Strokes reach half the width times the miter limit at most.
        const auto reach = [](float width, const Ref<StrokeStyle>& style) {
          // At least 1.5 half widths, which leaves room for the corner of a square cap at about
          // 1.42. A width of 4 with no style reaches 4 / 2 * 10 + 1 = 21.
          const float limit = style ? std::max(1.5f, style->properties().miter_limit) : 10.0f;
          return width / 2 * limit + 1;
        };
        if constexpr (std::is_same_v<T, op::Clear>) {
          return kInfiniteRect;
        } else if constexpr (std::is_same_v<T, op::FillRectangle>) {
          return under(o.rect, m);
        } else if constexpr (std::is_same_v<T, op::DrawRectangle>) {
          return under(grown(o.rect, reach(o.width, o.style)), m);
        } else if constexpr (std::is_same_v<T, op::FillRoundedRectangle>) {
          return under(o.rect.rect, m);
        } else if constexpr (std::is_same_v<T, op::DrawRoundedRectangle>) {
          return under(grown(o.rect.rect, reach(o.width, o.style)), m);
        } else if constexpr (std::is_same_v<T, op::FillEllipse> || std::is_same_v<T, op::DrawEllipse>) {
          const Ellipse& e = o.ellipse;
          // A negative radius would swap left and right, and the ellipse would then count as
          // empty.
          const RectF r{e.point.x - std::abs(e.radius_x), e.point.y - std::abs(e.radius_y),
                        e.point.x + std::abs(e.radius_x), e.point.y + std::abs(e.radius_y)};
          if constexpr (std::is_same_v<T, op::DrawEllipse>) return under(grown(r, reach(o.width, o.style)), m);
          return under(r, m);
        } else if constexpr (std::is_same_v<T, op::DrawLine>) {
          const RectF r{std::min(o.from.x, o.to.x), std::min(o.from.y, o.to.y), std::max(o.from.x, o.to.x),
                        std::max(o.from.y, o.to.y)};
          return under(grown(r, reach(o.width, o.style)), m);
        } else if constexpr (std::is_same_v<T, op::FillGeometry>) {
          return conservative_bounds(*o.geometry, m);
        } else if constexpr (std::is_same_v<T, op::DrawGeometry>) {
          return stroke_bounds(*o.geometry, m, Stroke{o.width, o.style.get(), m});
        } else if constexpr (std::is_same_v<T, op::DrawGlyphRun>) {
          // Glyphs stay within about an em of the baseline and the advances.
          float advance = 0;
          for (float a : o.advances) advance += a;
          const bool rtl = (o.bidi_level & 1) != 0;
          // A right-to-left run extends leftwards from its baseline point: at x 100 with advances
          // of 60 and an em of 10, x0 is 40 and the box spans 30 to 110.
          const float x0 = rtl ? o.baseline.x - advance : o.baseline.x;
          const float em = std::abs(o.em_size);
          return under({x0 - em, o.baseline.y - 1.5f * em, x0 + advance + em, o.baseline.y + em}, m);
        } else if constexpr (std::is_same_v<T, op::DrawBitmap>) {
          // The affine m alone cannot bound a perspective drawing.
          if (o.perspective) return kInfiniteRect;
          const SizeF size = o.bitmap->size();
          return under(o.dest.value_or(RectF{0, 0, size.width, size.height}), m);
        } else if constexpr (std::is_same_v<T, op::DrawImage>) {
          RectF b = image_bounds(*o.image);
          PointF origin{};
          if (o.source) {
            b = {std::max(b.left, o.source->left), std::max(b.top, o.source->top), std::min(b.right, o.source->right),
                 std::min(b.bottom, o.source->bottom)};
            // Checked before the transform, since a rectangle inverted only vertically would pass
            // the test in under().
            if (!(b.left < b.right) || !(b.top < b.bottom)) return kEmptyBounds;
            origin = {o.source->left, o.source->top};
          }
          // The source's top-left corner lands on the offset: with source left 10 and offset 50,
          // the shift is 40 and x = 10 goes to 50. The shift comes first, then the list's
          // transform.
          return under(b, Matrix3x2::translation(o.offset.x - origin.x, o.offset.y - origin.y).then(m));
        } else {
          // Operations without a branch above add nothing to the bounds, so a new one that draws
          // needs its own.
          return kEmptyBounds;
        }
      },
      op);
}

RectF list_bounds(const CommandList& list) {
  RectF out = kEmptyBounds;
  Matrix3x2 m;
  for (const DrawOp& op : list.ops()) {
    if (const auto* t = std::get_if<op::SetTransform>(&op)) {
      // A recorded transform replaces the previous one; they do not accumulate.
      m = t->transform;
      continue;
    }
    out = unite_bounds(out, op_bounds(op, m));
    if (unbounded(out)) return kInfiniteRect;
  }
  return out;
}

}  // namespace

Raster::~Raster() { give_back(std::move(pixels_)); }

void Raster::reset(const PixelRect& rect) {
  // An empty rectangle keeps its position but gets zero size, so no negative width or height
  // reaches the size arithmetic below.
  rect_ = rect.empty() ? PixelRect{rect.x, rect.y, 0, 0} : rect;
  stride_ = static_cast<uint32_t>(rect_.width) * 4;
  // The pool is asked only when this raster holds no memory; later resets reuse what it has until
  // the destructor hands it back.
  if (pixels_.capacity() == 0) pixels_ = take_buffer();
  pixels_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(rect_.height), 0);
}

PixelRect grid_rect(const RectF& r, const Grid& grid) {
  return pixel_bounds({r.left * grid.sx, r.top * grid.sy, r.right * grid.sx, r.bottom * grid.sy});
}

RectF image_bounds(const Image& image) {
  switch (image.kind()) {
    case Image::Kind::bitmap: {
      const SizeF s = static_cast<const Bitmap&>(image).size();
      if (!(s.width > 0) || !(s.height > 0)) return kEmptyBounds;
      return {0, 0, s.width, s.height};
    }
    case Image::Kind::command_list: {
      const auto& list = static_cast<const CommandList&>(image);
      // An open list can still gain operations, so its bounds are computed afresh; a closed one
      // keeps the first result.
      if (!list.closed()) return list_bounds(list);
      if (!list.bounds_cache) list.bounds_cache = list_bounds(list);
      return *list.bounds_cache;
    }
    case Image::Kind::effect: return effect_bounds(static_cast<const EffectImage&>(image).effect());
  }
  return kEmptyBounds;
}

HrResult<void> render_image(const Image& image, const Grid& grid, Raster& out) {
  const PixelRect& r = out.rect();
  if (r.empty()) return {};
  switch (image.kind()) {
    case Image::Kind::bitmap: {
      const auto& bitmap = static_cast<const Bitmap&>(image);
      const PixelView v = bitmap.pixels();
      if (v.width == 0 || v.height == 0) return {};
      const float kx = bitmap.dpi_x() / 96.0f, ky = bitmap.dpi_y() / 96.0f;
      // Both scales are pixels per unit: a 192 dpi bitmap has kx = 2 and matches a grid of scale
      // 2.
      if (std::abs(kx - grid.sx) < 1e-6f && std::abs(ky - grid.sy) < 1e-6f) {
        // One grid pixel per bitmap pixel: a copy of the overlap.
        const PixelRect o = intersect(r, {0, 0, static_cast<int>(v.width), static_cast<int>(v.height)});
        for (int y = o.y; y < o.bottom(); ++y) {
          std::memcpy(out.row(y - r.y) + static_cast<size_t>(o.x - r.x) * 4,
                      v.row(static_cast<uint32_t>(y)) + static_cast<size_t>(o.x) * 4, static_cast<size_t>(o.width) * 4);
        }
        return {};
      }
      cairo_surface_t* target = cairo_image_surface_create_for_data(out.row(0), CAIRO_FORMAT_ARGB32, r.width,
                                                                    r.height, static_cast<int>(out.stride()));
      // With this offset, cairo's coordinates are grid pixels, and pixel (r.x, r.y) lands on the
      // raster's first one.
      cairo_surface_set_device_offset(target, -r.x, -r.y);
      cairo_t* cr = cairo_create(target);
      cairo_surface_t* source = cairo_image_surface_create_for_data(
          v.data, CAIRO_FORMAT_ARGB32, static_cast<int>(v.width), static_cast<int>(v.height), static_cast<int>(v.stride));
      cairo_pattern_t* p = cairo_pattern_create_for_surface(source);
      cairo_matrix_t m;
      // A pattern matrix maps from the target to the source: with kx = 2 and grid.sx = 1.5, grid x
      // 3 reads bitmap x 4.
      cairo_matrix_init_scale(&m, kx / grid.sx, ky / grid.sy);
      cairo_pattern_set_matrix(p, &m);
      cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
      cairo_set_source(cr, p);
      cairo_paint(cr);
      cairo_pattern_destroy(p);
      cairo_surface_destroy(source);
      cairo_destroy(cr);
      // Cairo draws straight into the raster's memory, so pending drawing must be flushed before
      // that memory is read.
      cairo_surface_flush(target);
      cairo_surface_destroy(target);
      return {};
    }
    case Image::Kind::command_list: {
      Painter painter;
      if (!painter.begin(out.view(), false, grid.sx * 96, grid.sy * 96)) return hr_error(E_FAIL);
      // The shift is in units, as the painter's dpi carries the scale: r.x = 30 at scale 1.5 moves
      // by -20 units, or -30 pixels.
      painter.replay(static_cast<const CommandList&>(image),
                     Matrix3x2::translation(-r.x / grid.sx, -r.y / grid.sy));
      // The error is taken before the painter ends and returned after, so a failed replay ends the
      // painter too.
      std::optional<HResult> error = painter.take_error();
      painter.end();
      if (error) return hr_error(*error);
      return {};
    }
    case Image::Kind::effect: return render_effect(static_cast<const EffectImage&>(image).effect(), grid, out);
  }
  return {};
}

}  // namespace os::draw::detail
