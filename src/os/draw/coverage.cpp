/*
 * Turns geometries and strokes into 8-bit coverage masks with cairo, and works out the bounds
 * those masks need. A plain outline is walked into a cairo path through a sink and filled or
 * stroked straight into the mask. Transformed, grouped, combined and widened geometries that need
 * coverage are rendered recursively, with temporary masks over the same pixel rectangle that are
 * merged byte by byte. Rendering adds to what a mask already holds, so a fresh result needs a
 * fresh mask. Outline points are mapped before they reach cairo, while the pen has a matrix of its
 * own, set only once the path is complete.
 */
#include "os/draw/coverage.h"

#include "os/draw/buffer_pool.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace os::draw::detail {
namespace {

// x * y / 255, rounded, for bytes.
inline uint32_t mul255(uint32_t x, uint32_t y) {
  // Exact rounding without a division: for 128 * 128, t = 16512 and (16512 + 64) >> 8 = 64, as
  // 16384 / 255 = 64.25 rounds to. 255 * 255 gives 255, so full coverage stays full.
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// The union of two coverages taken as independent: 128 with 128 gives 256 - 64 = 192, and the sum
// cannot pass 255.
inline uint8_t unite(uint32_t a, uint32_t b) { return static_cast<uint8_t>(a + b - mul255(a, b)); }

// Passes an outline on to cairo's current path. When given a list, it also notes both ends of
// every open figure with the direction in which the line leaves there, for caps drawn separately.
// A figure is only known to be open once the next one starts or the sink is destroyed, so the list
// is complete only after the sink is gone.
class CairoPathSink final : public OutlineSink {
 public:
  CairoPathSink(cairo_t* cr, std::vector<OpenEnd>* ends) : cr_(cr), ends_(ends) {}
  // The last figure has no move_to after it, so its ends are recorded here.
  ~CairoPathSink() override { finish(); }

  void move_to(double x, double y) override {
    finish();
    cairo_move_to(cr_, x, y);
    open_ = true;
    closed_ = false;
    has_dir_ = false;
    sx_ = lx_ = x;
    sy_ = ly_ = y;
  }
  void line_to(double x, double y) override {
    cairo_line_to(cr_, x, y);
    towards(x, y);
    advance(x, y, x, y);
  }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
    cairo_curve_to(cr_, x1, y1, x2, y2, x3, y3);
    // The control points are offered in turn, so a control lying on the start is passed over and
    // the next distinct point gives the start's tangent.
    towards(x1, y1);
    towards(x2, y2);
    towards(x3, y3);
    // The end tangent: from the last control that differs from the end.
    if (x2 != x3 || y2 != y3) {
      advance(x2, y2, x3, y3);
    } else if (x1 != x3 || y1 != y3) {
      advance(x1, y1, x3, y3);
    } else {
      advance(lx_, ly_, x3, y3);
    }
  }
  void close() override {
    cairo_close_path(cr_);
    // A closed figure has no ends, and finish() records none for it.
    closed_ = true;
  }

 private:
  // The first direction out of the start.
  void towards(double x, double y) {
    // A point equal to the start has no direction; the first one that differs settles it for the
    // whole figure.
    if (has_dir_ || (x == sx_ && y == sy_)) return;
    fdx_ = x - sx_;
    fdy_ = y - sy_;
    has_dir_ = true;
  }
  void advance(double fx, double fy, double x, double y) {
    // Lines pass the end itself as the `from` point and so take their direction from the last
    // point. A segment of no length matches neither branch and keeps the previous direction, which
    // still fits the cap.
    if (fx != x || fy != y) {
      ldx_ = x - fx;
      ldy_ = y - fy;
    } else if (x != lx_ || y != ly_) {
      ldx_ = x - lx_;
      ldy_ = y - ly_;
    }
    lx_ = x;
    ly_ = y;
  }
  void finish() {
    if (!open_) return;
    open_ = false;
    // A figure that never left its start has no direction to face, so it gets no caps here.
    if (!ends_ || closed_ || !has_dir_) return;
    // The start's direction is negated so that both ends point out of the line.
    ends_->push_back({sx_, sy_, -fdx_, -fdy_, true});
    ends_->push_back({lx_, ly_, ldx_, ldy_, false});
  }

  cairo_t* cr_;
  std::vector<OpenEnd>* ends_;
  bool open_ = false, closed_ = false, has_dir_ = false;
  // In pairs: the figure's start, the last point reached, the first direction out of the start and
  // the last direction travelled.
  double sx_ = 0, sy_ = 0, lx_ = 0, ly_ = 0, fdx_ = 0, fdy_ = 0, ldx_ = 0, ldy_ = 0;
};

// A triangle gets here only as a dash cap or when the caller passed no list of ends; otherwise
// stroke_path() draws it with add_cap().
cairo_line_cap_t cairo_cap(CapStyle cap) {
  switch (cap) {
    case CapStyle::square: return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::round: return CAIRO_LINE_CAP_ROUND;
    // cairo has no triangle cap: the square cap covers the triangle.
    case CapStyle::triangle: return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::flat: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairo_join(LineJoin join) {
  switch (join) {
    case LineJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::round: return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::miter:
    // Both miter kinds map to cairo's miter join, which turns into a bevel by itself beyond the
    // limit.
    case LineJoin::miter_or_bevel: break;
  }
  return CAIRO_LINE_JOIN_MITER;
}

// One cap as a shape in the pen's space at (x, y) facing (dx, dy), half
// width h, reaching `back` into the line so that it joins it without a
// seam of half-covered pixels.
void add_cap(cairo_t* cr, CapStyle cap, double x, double y, double dx, double dy, double h, double back) {
  const double len = std::hypot(dx, dy);
  // Written as a negation so that a length that is not a number is turned away along with zero.
  if (!(len > 0) || cap == CapStyle::flat) return;
  dx /= len;
  dy /= len;
  // The line's side at the cap: the direction turned a quarter and scaled to the half width.
  const double nx = -dy * h, ny = dx * h;
  const double bx = x - dx * back, by = y - dy * back;
  cairo_move_to(cr, bx + nx, by + ny);
  cairo_line_to(cr, x + nx, y + ny);
  switch (cap) {
    case CapStyle::square:
      cairo_line_to(cr, x + nx + dx * h, y + ny + dy * h);
      cairo_line_to(cr, x - nx + dx * h, y - ny + dy * h);
      break;
    case CapStyle::triangle: cairo_line_to(cr, x + dx * h, y + dy * h); break;
    case CapStyle::round: {
      // The arc runs backwards by half a turn so that it passes through the facing direction.
      // Facing (1, 0), it starts at a quarter turn, goes through 0, the outward side, and ends at
      // minus a quarter; the other way round it would bulge into the line.
      const double a = std::atan2(ny, nx);
      cairo_arc_negative(cr, x, y, h, a, a - M_PI);
      break;
    }
    case CapStyle::flat: break;
  }
  cairo_line_to(cr, x - nx, y - ny);
  cairo_line_to(cr, bx - nx, by - ny);
  cairo_close_path(cr);
}

bool invertible(const Matrix3x2& m) {
  Matrix3x2 inverse;
  return m.invert(inverse);
}

RectF unite_rects(const RectF& a, const RectF& b) {
  // left > right marks an empty rectangle. It must not take part in the minima and maxima, where
  // its inverted edges would distort the result.
  if (a.left > a.right) return b;
  if (b.left > b.right) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RectF intersect_rects(const RectF& a, const RectF& b) {
  const RectF r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  // Rectangles that only touch are kept: [0, 10] and [10, 20] give a result of zero width, which
  // does not count as empty here.
  if (r.left > r.right || r.top > r.bottom) return kEmptyBounds;
  return r;
}

// Draws into `mask` with a cairo context over it; `body` gets the context
// with the identity matrix and the antialiasing set.
template <class F>
void with_mask_context(Mask& mask, bool antialias, F&& body) {
  if (mask.rect().empty()) return;
  cairo_surface_t* surface = mask.surface();
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // A new context paints opaque black with the OVER operator, so what the body draws joins the
  // coverage already in the mask, much as unite() does.
  body(cr);
  cairo_destroy(cr);
  // The flush makes cairo finish its pending drawing into the mask's bytes before anyone reads
  // them directly.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

// Sets mask = mask u f(a, b) per pixel.
template <class F>
void combine_into(Mask& mask, const Mask& a, const Mask& b, F&& f) {
  // Rows and columns are matched by index, so the inputs must cover the same rectangle as the
  // mask.
  const PixelRect& r = mask.rect();
  for (int y = 0; y < r.height; ++y) {
    uint8_t* out = mask.row(y);
    const uint8_t* pa = a.row(y);
    const uint8_t* pb = b.row(y);
    for (int x = 0; x < r.width; ++x) out[x] = unite(out[x], f(pa[x], pb[x]));
  }
}

// The same with four inputs, for outlines that depend on both fills and both strokes of a
// combination.
template <class F>
void combine_into(Mask& mask, const Mask& a, const Mask& b, const Mask& c, const Mask& d, F&& f) {
  const PixelRect& r = mask.rect();
  for (int y = 0; y < r.height; ++y) {
    uint8_t* out = mask.row(y);
    const uint8_t *pa = a.row(y), *pb = b.row(y), *pc = c.row(y), *pd = d.row(y);
    for (int x = 0; x < r.width; ++x) out[x] = unite(out[x], f(pa[x], pb[x], pc[x], pd[x]));
  }
}

// Treats coverages as independent areas. With a = 255 and b = 128 the union is 255, the
// intersection 128, and xor and exclude both 127.
uint8_t combine_values(CombineMode mode, uint32_t a, uint32_t b) {
  const uint32_t ab = mul255(a, b);
  switch (mode) {
    case CombineMode::union_: return static_cast<uint8_t>(a + b - ab);
    case CombineMode::intersect: return static_cast<uint8_t>(ab);
    case CombineMode::xor_: return static_cast<uint8_t>(a + b - 2 * ab);
    case CombineMode::exclude: return static_cast<uint8_t>(a - ab);
  }
  return 0;
}

// How much wider than the half width a stroke reaches from its outline.
float stroke_reach(const StrokeStyle* style) {
  if (!style) return 10;  // mitred joins with the default limit
  const StrokeStyleProperties& p = style->properties();
  float f = 1;
  // A mitred tip lies at most the miter limit times the half width from its corner, since cairo
  // bevels anything longer.
  if (p.line_join == LineJoin::miter || p.line_join == LineJoin::miter_or_bevel) f = std::max(f, p.miter_limit);
  for (CapStyle c : {p.start_cap, p.end_cap, p.dash_cap}) {
    // A square cap's corner is the square root of 2, about 1.42 half widths, from the line's end;
    // 1.5 covers that and the triangle's tip.
    if (c == CapStyle::square || c == CapStyle::triangle) f = std::max(f, 1.5f);
  }
  return f;
}

}  // namespace

cairo_matrix_t to_cairo(const Matrix3x2& m) {
  cairo_matrix_t c;
  // Both sides compute x' = m11 * x + m21 * y + dx, so the elements go over in this order with no
  // transposing.
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

Mask::Mask(const PixelRect& rect) : rect_(rect) {
  // An empty mask keeps its position but owns no buffer; its zero size makes loops over its rows
  // do nothing.
  if (rect_.empty()) {
    rect_ = {rect.x, rect.y, 0, 0};
    return;
  }
  // cairo accepts only strides of its own alignment, so a row can be longer than the width: 5
  // pixels take 8 bytes. Step through rows by the stride.
  stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, rect_.width);
  data_ = take_buffer();
  // A pooled buffer still holds old bytes. assign() zeroes all of them and reuses the memory when
  // the capacity suffices.
  data_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(rect_.height), 0);
}

Mask::Mask(Mask&& other) noexcept
    : rect_(other.rect_), stride_(other.stride_), data_(std::move(other.data_)) {
  // Without its buffer the other mask must also lose its rectangle, or loops over its rows would
  // read memory it no longer owns.
  other.rect_ = {};
  other.stride_ = 0;
}

Mask& Mask::operator=(Mask&& other) noexcept {
  if (this != &other) {
    // Destroying first gives the old buffer back to the pool. The move constructor cannot throw,
    // so the object is not left destroyed, but self-assignment has to be excluded beforehand.
    this->~Mask();
    new (this) Mask(std::move(other));
  }
  return *this;
}

Mask::~Mask() { give_back(std::move(data_)); }

cairo_surface_t* Mask::surface(bool at_rect) {
  // The surface borrows the mask's bytes: the caller destroys it, and does so while the mask is
  // still alive and unmoved.
  cairo_surface_t* s = cairo_image_surface_create_for_data(data_.data(), CAIRO_FORMAT_A8, rect_.width, rect_.height,
                                                           stride_);
  // The offset lets drawing use the rectangle's own coordinates: with rect.x = 100, device x = 100
  // lands in column 0.
  if (at_rect) cairo_surface_set_device_offset(s, -rect_.x, -rect_.y);
  return s;
}

void Mask::scale(float factor) {
  // The factor becomes a byte, so 0.5 is 128 and turns full coverage into 128. At 255 nothing
  // would change, hence the early return.
  const uint32_t f = static_cast<uint32_t>(std::lround(std::clamp(factor, 0.0f, 1.0f) * 255));
  if (f == 255) return;
  for (int y = 0; y < rect_.height; ++y) {
    uint8_t* p = row(y);
    for (int x = 0; x < rect_.width; ++x) p[x] = static_cast<uint8_t>(mul255(p[x], f));
  }
}

void add_path(cairo_t* cr, const Geometry& geometry, const Matrix3x2& m, OutlineUse use) {
  // No list of ends: a fill has no caps. The points are already mapped by m, so the context should
  // hold the identity matrix, here and in the helpers below.
  CairoPathSink sink(cr, nullptr);
  walk_outline(geometry, m, use, sink);
}

void add_rect_path(cairo_t* cr, const RectF& rect, const Matrix3x2& m) {
  CairoPathSink sink(cr, nullptr);
  walk_rect(rect, m, sink);
}

void add_rounded_rect_path(cairo_t* cr, const RoundedRect& rect, const Matrix3x2& m) {
  CairoPathSink sink(cr, nullptr);
  walk_rounded_rect(rect, m, sink);
}

void add_ellipse_path(cairo_t* cr, const Ellipse& ellipse, const Matrix3x2& m) {
  CairoPathSink sink(cr, nullptr);
  walk_ellipse(ellipse, m, sink);
}

void add_stroke_path(cairo_t* cr, const Geometry& geometry, const Matrix3x2& m, std::vector<OpenEnd>* ends) {
  // The sink is destroyed on return, which records the last figure's ends before the caller reads
  // the list.
  CairoPathSink sink(cr, ends);
  walk_outline(geometry, m, OutlineUse::stroke, sink);
}

bool needs_own_caps(const StrokeStyle* style) {
  if (!style) return false;
  const StrokeStyleProperties& p = style->properties();
  // A dashed line's ends take the dash cap (cairo gives one cap per path).
  if (!style->dash_pattern().empty()) return false;
  // cairo can draw equal flat, square or round caps itself. Round with flat, or a triangle at both
  // ends, has to be drawn here.
  return p.start_cap != p.end_cap || p.start_cap == CapStyle::triangle;
}

void stroke_path(cairo_t* cr, const Stroke& stroke, const std::vector<OpenEnd>* ends) {
  // A pen matrix without an inverse would put the context into an error state in which it draws
  // nothing more, so the path is dropped before the matrix is set.
  if (!(stroke.width > 0) || !is_finite(stroke.width) || !invertible(stroke.pen)) {
    cairo_new_path(cr);
    return;
  }
  const cairo_matrix_t pen = to_cairo(stroke.pen);
  // cairo stores the path in device space, so changing the matrix now leaves the outline where it
  // is and shapes only the pen.
  cairo_set_matrix(cr, &pen);
  cairo_set_line_width(cr, stroke.width);
  const StrokeStyle* style = stroke.style;
  const bool own_caps = ends && needs_own_caps(style);
  std::vector<double> dashes;
  if (style) {
    const StrokeStyleProperties& p = style->properties();
    const std::vector<float> pattern = style->dash_pattern();
    double total = 0;
    for (float d : pattern) {
      // Pattern lengths count in stroke widths: dashes of 2 at width 3 become 6 in the pen's
      // space, and the offset below is scaled the same way.
      dashes.push_back(static_cast<double>(d) * stroke.width);
      total += d;
    }
    // A pattern of zero-length dashes and gaps only draws nothing (and
    // would stop the rasteriser).
    if (!pattern.empty() && !(total > 0)) {
      cairo_new_path(cr);
      cairo_identity_matrix(cr);
      return;
    }
    // With caps of our own the line ends flat, or cairo's cap would show underneath ours.
    cairo_set_line_cap(cr, own_caps ? CAIRO_LINE_CAP_BUTT : cairo_cap(dashes.empty() ? p.start_cap : p.dash_cap));
    cairo_set_line_join(cr, cairo_join(p.line_join));
    // A miter is never shorter than the line is wide, so a limit below 1 can mean no more than 1
    // does.
    cairo_set_miter_limit(cr, std::max(1.0f, p.miter_limit));
    // An empty list turns dashing off.
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), p.dash_offset * stroke.width);
  } else {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // The same limit that stroke_reach() assumes for a stroke without a style; the bounds would be
    // too small if only this one grew.
    cairo_set_miter_limit(cr, 10);
  }
  // Stroking also clears the path, so the fill below contains nothing but the caps.
  cairo_stroke(cr);
  if (own_caps) {
    const StrokeStyleProperties& p = style->properties();
    const double h = stroke.width / 2.0;
    for (const OpenEnd& e : *ends) {
      double x = e.x, y = e.y, dx = e.dx, dy = e.dy;
      // The ends were noted in device space, but caps are built in the pen's space. Directions go
      // through the distance variant, which leaves out the translation.
      cairo_device_to_user(cr, &x, &y);
      cairo_device_to_user_distance(cr, &dx, &dy);
      double px = 1, py = 0;
      cairo_device_to_user_distance(cr, &px, &py);
      // Three quarters of a device pixel measured in pen units, but no more than the half width.
      // With an identity pen, width 6 gives 0.75 and width 1 gives 0.5.
      const double back = std::min(h, 0.75 * std::hypot(px, py));
      add_cap(cr, e.start ? p.start_cap : p.end_cap, x, y, dx, dy, h, back);
    }
    // Under the winding rule caps that overlap are filled once; the even-odd rule could cut holes
    // where they cross.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  // Puts back the dash and matrix for whatever the caller draws next with this context.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_identity_matrix(cr);
}

void render_fill(const Geometry& geometry, const Matrix3x2& m, bool antialias, Mask& mask) {
  // Input that is not finite leaves the mask as it was, adding no coverage.
  if (!geometry.finite() || mask.rect().empty() || !is_finite(m)) return;
  if (!geometry.needs_coverage()) {
    with_mask_context(mask, antialias, [&](cairo_t* cr) {
      add_path(cr, geometry, m, OutlineUse::fill);
      cairo_set_fill_rule(cr, fill_mode_of(geometry) == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                             : CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
    });
    return;
  }
  const PixelRect& r = mask.rect();
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, TransformedGeometry>) {
          // The geometry's own transform applies first, then the one from outside.
          render_fill(*s.source, s.transform.then(m), antialias, mask);
        } else if constexpr (std::is_same_v<T, GeometryGroup>) {
          // Coverage folds the parts as the rule would: alternate as xor,
          // winding as union.
          Mask acc(r);
          // The parts are folded in `acc`, not in the mask, because xor would otherwise cancel
          // against coverage already there. Each part needs a zeroed mask of its own since
          // render_fill() adds to its target.
          for (const Ref<Geometry>& part : s.parts) {
            Mask one(r);
            render_fill(*part, m, antialias, one);
            const CombineMode mode = s.fill_mode == FillMode::alternate ? CombineMode::xor_ : CombineMode::union_;
            for (int y = 0; y < r.height; ++y) {
              uint8_t* pa = acc.row(y);
              const uint8_t* pb = one.row(y);
              for (int x = 0; x < r.width; ++x) pa[x] = combine_values(mode, pa[x], pb[x]);
            }
          }
          for (int y = 0; y < r.height; ++y) {
            uint8_t* out = mask.row(y);
            const uint8_t* pa = acc.row(y);
            for (int x = 0; x < r.width; ++x) out[x] = unite(out[x], pa[x]);
          }
        } else if constexpr (std::is_same_v<T, CombinedGeometry>) {
          Mask a(r), b(r);
          render_fill(*s.first, m, antialias, a);
          render_fill(*s.second, s.second_transform.then(m), antialias, b);
          combine_into(mask, a, b, [mode = s.mode](uint32_t x, uint32_t y) { return combine_values(mode, x, y); });
        } else if constexpr (std::is_same_v<T, WidenedGeometry>) {
          // Filling a widened geometry is stroking its source. The pen is m without s.transform,
          // so that transform moves the outline but does not scale the width.
          render_stroke(*s.source, s.transform.then(m), Stroke{s.width, s.style.get(), m}, antialias, mask);
        }
      },
      geometry.shape());
}

// Like render_fill(), adds to the mask. m maps the outline and stroke.pen shapes the line, so the
// two may differ in scale.
void render_stroke(const Geometry& geometry, const Matrix3x2& m, const Stroke& stroke, bool antialias, Mask& mask) {
  if (!geometry.finite() || mask.rect().empty() || !(stroke.width > 0) || !is_finite(m)) return;
  if (!geometry.needs_coverage()) {
    with_mask_context(mask, antialias, [&](cairo_t* cr) {
      std::vector<OpenEnd> ends;
      const bool caps = needs_own_caps(stroke.style);
      // The ends are collected only if stroke_path() will draw caps from them. The path must be
      // complete before that call sets the pen's matrix.
      add_stroke_path(cr, geometry, m, caps ? &ends : nullptr);
      stroke_path(cr, stroke, caps ? &ends : nullptr);
    });
    return;
  }
  const PixelRect& r = mask.rect();
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, TransformedGeometry>) {
          render_stroke(*s.source, s.transform.then(m), stroke, antialias, mask);
        } else if constexpr (std::is_same_v<T, GeometryGroup>) {
          // Each part is stroked by itself and united in the mask, so outlines inside another part
          // stay visible.
          for (const Ref<Geometry>& part : s.parts) render_stroke(*part, m, stroke, antialias, mask);
        } else if constexpr (std::is_same_v<T, CombinedGeometry>) {
          // The parts of each outline that bound the result.
          const Matrix3x2 m2 = s.second_transform.then(m);
          // The pen keeps its width but loses the style: the outlines of the two parts are stroked
          // whole and then trimmed by the fills.
          const Stroke solid{stroke.width, nullptr, stroke.pen};
          Mask fa(r), fb(r), sa(r), sb(r);
          render_fill(*s.first, m, antialias, fa);
          render_fill(*s.second, m2, antialias, fb);
          render_stroke(*s.first, m, solid, antialias, sa);
          render_stroke(*s.second, m2, solid, antialias, sb);
          combine_into(mask, fa, fb, sa, sb, [mode = s.mode](uint32_t a, uint32_t b, uint32_t ka, uint32_t kb) {
            switch (mode) {
              // The first outline counts where the second fill is absent, and the reverse: with b
              // = 255 the factor 255 - b is 0 and the buried stretch disappears.
              case CombineMode::union_: return unite(mul255(ka, 255 - b), mul255(kb, 255 - a));
              case CombineMode::intersect: return unite(mul255(ka, b), mul255(kb, a));
              case CombineMode::xor_: return unite(ka, kb);
              // Cutting the second shape out of the first leaves its outline as an edge only
              // inside the first.
              case CombineMode::exclude: return unite(mul255(ka, 255 - b), mul255(kb, a));
            }
            return uint8_t{0};
          });
        } else if constexpr (std::is_same_v<T, WidenedGeometry>) {
          // The band between the offset outlines at +-(w / 2): what lies
          // within (w + s) / 2 of the source's outline and not within
          // (w - s) / 2. The stroke's width is taken into the widening's
          // space by the ratio of the two pens' scales.
          const double ratio = std::sqrt(std::abs(stroke.pen.determinant()) / std::max(1e-12f, std::abs(m.determinant())));
          const float sw = static_cast<float>(stroke.width * ratio);
          const Matrix3x2 source_m = s.transform.then(m);
          Mask outer(r), inner(r);
          render_stroke(*s.source, source_m, Stroke{s.width + sw, s.style.get(), m}, antialias, outer);
          // For w = 10 and s = 2 the outer stroke is 12 wide and the inner 8, leaving a band from
          // 4 to 6 around the offset 5. When s is at least w there is no inner edge, and the
          // zeroed mask removes nothing.
          if (s.width > sw) render_stroke(*s.source, source_m, Stroke{s.width - sw, s.style.get(), m}, antialias, inner);
          combine_into(mask, outer, inner, [](uint32_t o, uint32_t i) { return static_cast<uint8_t>(mul255(o, 255 - i)); });
        }
      },
      geometry.shape());
}

// Bounds from the structure alone, with nothing rendered: they may be larger than the shape. Input
// that is not finite gives the empty bounds.
RectF conservative_bounds(const Geometry& geometry, const Matrix3x2& m) {
  if (!geometry.finite() || !is_finite(m)) return kEmptyBounds;
  if (!geometry.needs_coverage()) {
    BoundsSink sink;
    walk_outline(geometry, m, OutlineUse::stroke, sink);
    return sink.bounds();
  }
  return std::visit(
      [&](const auto& s) -> RectF {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, TransformedGeometry>) {
          return conservative_bounds(*s.source, s.transform.then(m));
        } else if constexpr (std::is_same_v<T, GeometryGroup>) {
          RectF out = kEmptyBounds;
          for (const Ref<Geometry>& part : s.parts) out = unite_rects(out, conservative_bounds(*part, m));
          return out;
        } else if constexpr (std::is_same_v<T, CombinedGeometry>) {
          const RectF a = conservative_bounds(*s.first, m);
          const RectF b = conservative_bounds(*s.second, s.second_transform.then(m));
          switch (s.mode) {
            case CombineMode::union_:
            // Xor removes only the overlap, so the bounds of the union hold for it too.
            case CombineMode::xor_: return unite_rects(a, b);
            case CombineMode::intersect:
              if (a.left > a.right || b.left > b.right) return kEmptyBounds;
              return intersect_rects(a, b);
            // Taking the second shape away cannot enlarge the first.
            case CombineMode::exclude: return a;
          }
          return kEmptyBounds;
        } else if constexpr (std::is_same_v<T, WidenedGeometry>) {
          return stroke_bounds(*s.source, s.transform.then(m), Stroke{s.width, s.style.get(), m});
        } else {
          return kEmptyBounds;
        }
      },
      geometry.shape());
}

RectF stroke_bounds(const Geometry& geometry, const Matrix3x2& m, const Stroke& stroke) {
  const RectF b = conservative_bounds(geometry, m);
  if (b.left > b.right || !(stroke.width > 0)) return b;
  const double reach = stroke.width / 2.0 * stroke_reach(stroke.style);
  const Matrix3x2& p = stroke.pen;
  // The pen maps a circle of radius `reach` to an ellipse, and these are its half extents along x
  // and y. Width 4 with round joins and flat caps under a scale of 2 gives 4 each way, plus the
  // pixel below.
  const double gx = reach * std::hypot(p.m11, p.m21), gy = reach * std::hypot(p.m12, p.m22);
  // One pixel more for antialiased edges.
  return {static_cast<float>(b.left - gx - 1), static_cast<float>(b.top - gy - 1), static_cast<float>(b.right + gx + 1),
          static_cast<float>(b.bottom + gy + 1)};
}

RectF measured_bounds(const Geometry& geometry, const Matrix3x2& m) {
  const RectF c = conservative_bounds(geometry, m);
  // A plain outline keeps the bounds its walk gave; only shapes built from coverage are rendered
  // to find how far they really reach.
  if (!geometry.needs_coverage() || c.left > c.right) return c;
  const double size = std::max(c.width(), c.height());
  if (!(size > 0)) return kEmptyBounds;
  // The expression's coverage with its conservative bounds at 1024 pixels,
  // a pixel's margin around them.
  constexpr int kGrid = 1024;
  // The longer side fills the grid: a shape 100 wide gets k = 10.24 pixels per unit.
  const double k = kGrid / size;
  const Matrix3x2 to_grid = m.then(Matrix3x2::translation(-c.left, -c.top))
                                .then(Matrix3x2::scale(static_cast<float>(k), static_cast<float>(k)))
                                .then(Matrix3x2::translation(1, 1));
  // The two extra pixels are the margin on both sides, matching the shift by 1 above.
  const int w = static_cast<int>(std::ceil(c.width() * k)) + 2, h = static_cast<int>(std::ceil(c.height() * k)) + 2;
  Mask mask({0, 0, w, h});
  render_fill(geometry, to_grid, true, mask);
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  std::vector<uint8_t> column_max(static_cast<size_t>(w), 0);
  std::vector<uint8_t> row_max(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = mask.row(y);
    for (int x = 0; x < w; ++x) {
      if (!p[x]) continue;
      column_max[static_cast<size_t>(x)] = std::max(column_max[static_cast<size_t>(x)], p[x]);
      row_max[static_cast<size_t>(y)] = std::max(row_max[static_cast<size_t>(y)], p[x]);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  // The conservative bounds can hold no coverage at all, as when two shapes have overlapping boxes
  // but do not meet.
  if (x1 < 0) return kEmptyBounds;
  // An edge pixel's coverage is how far the shape reaches into it.
  const double left = x0 + 1 - column_max[static_cast<size_t>(x0)] / 255.0;
  // Coverage 64 in the last column, 20, puts the edge at 20 + 64 / 255 = 20.25; on the left the
  // covered part is counted back from the pixel's far side.
  const double right = x1 + column_max[static_cast<size_t>(x1)] / 255.0;
  const double top = y0 + 1 - row_max[static_cast<size_t>(y0)] / 255.0;
  const double bottom = y1 + row_max[static_cast<size_t>(y1)] / 255.0;
  // Undoes to_grid in reverse: the margin off, then the scale, then the shift to the conservative
  // corner.
  return {static_cast<float>((left - 1) / k + c.left), static_cast<float>((top - 1) / k + c.top),
          static_cast<float>((right - 1) / k + c.left), static_cast<float>((bottom - 1) / k + c.top)};
}

PixelRect pixel_bounds(const RectF& r) {
  // The negated comparisons also send edges that are not numbers to the empty rectangle.
  if (!(r.left < r.right) || !(r.top < r.bottom)) return {};
  constexpr double kLimit = 1 << 24;
  // Rounds outwards, so 1.2 to 3.5 becomes x = 1 with width 3. The clamp keeps huge or infinite
  // edges within what an int can hold, their difference included.
  const double l = std::clamp<double>(std::floor(r.left), -kLimit, kLimit);
  const double t = std::clamp<double>(std::floor(r.top), -kLimit, kLimit);
  const double rr = std::clamp<double>(std::ceil(r.right), -kLimit, kLimit);
  const double b = std::clamp<double>(std::ceil(r.bottom), -kLimit, kLimit);
  return {static_cast<int>(l), static_cast<int>(t), static_cast<int>(rr - l), static_cast<int>(b - t)};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int r = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  // Rectangles that merely touch give an empty result here, unlike in intersect_rects().
  if (r <= x || bottom <= y) return {x, y, 0, 0};
  return {x, y, r - x, bottom - y};
}

}  // namespace os::draw::detail
