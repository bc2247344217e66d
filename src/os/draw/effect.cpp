/*
 * Stores the inputs and properties of image effects and computes their pixels when an output is
 * drawn. An output is an image that holds its effect, so effects chain by taking one another's
 * outputs as inputs. Evaluation recurses from the drawn effect towards its sources: effect_bounds
 * answers in DIPs how far a result reaches, and render_effect fills a raster whose rectangle is in
 * grid pixels, asking its inputs for the region it needs. Both mark the effect while they work on
 * it, which is how a graph that reaches itself is stopped.
 */
#include "os/draw/effect.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "os/draw/coverage.h"
#include "os/draw/draw_values.h"
#include "os/draw/raster.h"

namespace os::draw {
namespace {

constexpr float kMaxSigma = 250;

uint32_t default_input_count(EffectKind kind) {
  return kind == EffectKind::composite || kind == EffectKind::blend ? 2 : 1;
}

bool valid_interpolation(uint32_t v) { return v <= 5; }

// Null when the variant holds another type. Nothing is converted, so a uint32_t 1 is refused where
// a bool is wanted.
template <class T>
const T* value_as(const EffectValue& v) {
  return std::get_if<T>(&v);
}

// An ENUM or UINT32 property value.
std::optional<uint32_t> enum_of(const EffectValue& v) {
  if (const auto* u = value_as<uint32_t>(v)) return *u;
  return std::nullopt;
}

// The comparison is false for NaN as well as for negative numbers, so both become 0: 300 gives
// 250, -1 gives 0. A result of 0 therefore does not tell a real 0 from a bad value, and callers
// ask unblurred about the raw number.
float valid_sigma(float sigma) { return sigma > 0 ? std::min(sigma, kMaxSigma) : 0; }
// A standard deviation of exactly 0 blurs nothing: the blur passes its
// input through and the shadow is the input's alpha, crisp, tinted.
bool unblurred(float sigma) { return sigma == 0; }

}  // namespace

Effect::Effect(Ref<gfx::Device> device, EffectKind kind)
    : device_(std::move(device)), kind_(kind), inputs_(default_input_count(kind)) {}

HrResult<void> Effect::set_input_count(uint32_t count) {
  if (kind_ != EffectKind::composite || count == 0) return hr_error(E_INVALIDARG);
  inputs_.resize(count);
  return {};
}

// The slot keeps a reference to the image, and an effect's output in turn keeps its effect.
// Effects linked in a ring therefore hold each other alive until one of the inputs is set to null.
void Effect::set_input(uint32_t index, Image* image) {
  if (index >= inputs_.size()) return;
  inputs_[index] = Ref<Image>::retain(image);
}

Image* Effect::input(uint32_t index) const { return index < inputs_.size() ? inputs_[index].get() : nullptr; }

HrResult<void> Effect::set_value(uint32_t property, const EffectValue& value) {
  Properties& p = properties_;
  const auto bad = [] { return hr_error(E_INVALIDARG); };
  switch (kind_) {
    case EffectKind::color_matrix:
      if (property == D2D1_COLORMATRIX_PROP_COLOR_MATRIX) {
        const auto* m = value_as<ColorMatrix>(value);
        if (!m || !std::ranges::all_of(*m, [](float f) { return is_finite(f); })) return bad();
        p.matrix = *m;
        return {};
      }
      if (property == D2D1_COLORMATRIX_PROP_ALPHA_MODE) {
        const auto v = enum_of(value);
        if (!v || (*v != D2D1_COLORMATRIX_ALPHA_MODE_PREMULTIPLIED && *v != D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT)) {
          return bad();
        }
        p.alpha_mode = static_cast<ColorMatrixAlpha>(*v);
        return {};
      }
      if (property == D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT) {
        const auto* b = value_as<bool>(value);
        if (!b) return bad();
        p.clamp_output = *b;
        return {};
      }
      break;
    case EffectKind::gaussian_blur:
    case EffectKind::shadow: {
      const bool blur = kind_ == EffectKind::gaussian_blur;
      if (property == 0) {  // the standard deviation
        const auto* f = value_as<float>(value);
        if (!f) return bad();
        // Stored without a range check: negative, huge and NaN values are accepted here and sorted
        // out by valid_sigma and unblurred at evaluation, so get_value returns exactly what was
        // set.
        p.sigma = *f;
        return {};
      }
      // The two kinds number this property differently: 1 for the blur, 2 for the shadow, whose
      // index 1 is the colour.
      if (property == (blur ? D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION : D2D1_SHADOW_PROP_OPTIMIZATION)) {
        const auto v = enum_of(value);
        if (!v || *v > 2) return bad();
        p.optimization = *v;
        return {};
      }
      if (blur && property == D2D1_GAUSSIANBLUR_PROP_BORDER_MODE) {
        const auto v = enum_of(value);
        if (!v || *v > D2D1_BORDER_MODE_HARD) return bad();
        p.border = static_cast<BorderMode>(*v);
        return {};
      }
      if (!blur && property == D2D1_SHADOW_PROP_COLOR) {
        const auto* c = value_as<std::array<float, 4>>(value);
        if (!c) return bad();
        // Channels are repaired rather than refused: {2, -1, NaN, 0.5} is stored as {1, 0, 0,
        // 0.5}. Infinity becomes 0, not 1, because the finite test comes before the clamp.
        for (size_t i = 0; i < 4; ++i) p.color[i] = is_finite((*c)[i]) ? std::clamp((*c)[i], 0.0f, 1.0f) : 0.0f;
        return {};
      }
      break;
    }
    case EffectKind::composite:
      if (property == D2D1_COMPOSITE_PROP_MODE) {
        const auto v = enum_of(value);
        if (!v || *v >= kCompositeModeCount) return bad();
        p.composite = static_cast<CompositeMode>(*v);
        return {};
      }
      break;
    case EffectKind::blend:
      if (property == D2D1_BLEND_PROP_MODE) {
        const auto v = enum_of(value);
        if (!v || *v >= kBlendModeCount) return bad();
        p.blend = static_cast<BlendMode>(*v);
        return {};
      }
      break;
    case EffectKind::affine_transform_2d:
      if (property == D2D1_2DAFFINETRANSFORM_PROP_INTERPOLATION_MODE) {
        const auto v = enum_of(value);
        if (!v || !valid_interpolation(*v)) return bad();
        p.interpolation = static_cast<InterpolationMode>(*v);
        return {};
      }
      if (property == D2D1_2DAFFINETRANSFORM_PROP_BORDER_MODE) {
        const auto v = enum_of(value);
        if (!v || *v > D2D1_BORDER_MODE_HARD) return bad();
        p.border = static_cast<BorderMode>(*v);
        return {};
      }
      if (property == D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX) {
        const auto* m = value_as<Matrix3x2>(value);
        if (!m) return bad();
        p.transform = *m;
        return {};
      }
      break;
  }
  return hr_error(D2DERR_INVALID_PROPERTY);
}

HrResult<EffectValue> Effect::get_value(uint32_t property) const {
  const Properties& p = properties_;
  switch (kind_) {
    case EffectKind::color_matrix:
      if (property == 0) return EffectValue{p.matrix};
      if (property == 1) return EffectValue{static_cast<uint32_t>(p.alpha_mode)};
      if (property == 2) return EffectValue{p.clamp_output};
      break;
    case EffectKind::gaussian_blur:
      if (property == 0) return EffectValue{p.sigma};
      if (property == 1) return EffectValue{p.optimization};
      if (property == 2) return EffectValue{static_cast<uint32_t>(p.border)};
      break;
    case EffectKind::shadow:
      if (property == 0) return EffectValue{p.sigma};
      if (property == 1) return EffectValue{p.color};
      if (property == 2) return EffectValue{p.optimization};
      break;
    case EffectKind::composite:
      if (property == 0) return EffectValue{static_cast<uint32_t>(p.composite)};
      break;
    case EffectKind::blend:
      if (property == 0) return EffectValue{static_cast<uint32_t>(p.blend)};
      break;
    case EffectKind::affine_transform_2d:
      if (property == 0) return EffectValue{static_cast<uint32_t>(p.interpolation)};
      if (property == 1) return EffectValue{static_cast<uint32_t>(p.border)};
      if (property == 2) return EffectValue{p.transform};
      break;
  }
  return hr_error(D2DERR_INVALID_PROPERTY);
}

Ref<Image> Effect::output() { return make_ref<EffectImage>(Ref<Effect>::retain(this)); }

// The base class reads the device through effect before the member initializer moves it away;
// bases are initialized first, whatever the order written.
EffectImage::EffectImage(Ref<Effect> effect)
    : Image(Kind::effect, Ref<gfx::Device>::retain(&effect->device())), effect_(std::move(effect)) {}

// ---------------------------------------------------------------------------
// Evaluation.

namespace detail {
namespace {

// Bounds have no way to return an error, so a cycle met while measuring is remembered here until
// take_cycle collects it.
thread_local bool g_cycle = false;

// Marks an effect as being evaluated for the scope.
class Visit {
 public:
  // cyclic_ copies the mark before the body sets it, so it is true just for a visit nested inside
  // another visit to the same effect. An effect that feeds two inputs of one graph is no cycle:
  // its first visit ends before the second begins.
  explicit Visit(Effect& e) : e_(e), cyclic_(e.visiting) {
    e.visiting = true;
    if (cyclic_) g_cycle = true;
  }
  // The nested visit must leave the mark alone, or the outer one would go on unmarked and a second
  // way round the ring would recurse again.
  ~Visit() {
    if (!cyclic_) e_.visiting = false;
  }
  bool cyclic() const { return cyclic_; }

 private:
  Effect& e_;
  bool cyclic_;
};

RectF input_bounds(Effect& e, uint32_t i) {
  Image* in = e.input(i);
  return in ? image_bounds(*in) : kEmptyBounds;
}

PixelRect grow(const PixelRect& r, int dx, int dy) { return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy}; }

// Both rectangles are in the same grid coordinates, so subtracting each raster's origin turns a
// shared pixel into its own row and column. Pixels of to outside the overlap stay as they were.
void copy_overlap(const Raster& from, Raster& to) {
  const PixelRect o = intersect(from.rect(), to.rect());
  for (int y = o.y; y < o.bottom(); ++y) {
    std::memcpy(to.row(y - to.rect().y) + static_cast<size_t>(o.x - to.rect().x) * 4,
                from.row(y - from.rect().y) + static_cast<size_t>(o.x - from.rect().x) * 4,
                static_cast<size_t>(o.width) * 4);
  }
}

HrResult<void> render_input(Effect& e, uint32_t i, const Grid& grid, Raster& out) {
  Image* in = e.input(i);
  if (!in) return {};
  return render_image(*in, grid, out);
}

// The standard deviation in grid pixels along each axis.
std::pair<float, float> grid_sigma(float sigma, const Grid& grid) { return {sigma * grid.sx, sigma * grid.sy}; }

RectF transformed(const RectF& r, const Matrix3x2& m) {
  if (!(r.left <= r.right)) return kEmptyBounds;
  if (r.width() > 1e30f || r.height() > 1e30f) return kInfiniteRect;
  BoundsSink sink;
  walk_rect(r, m, sink);
  return sink.bounds();
}

}  // namespace

bool take_cycle() { return std::exchange(g_cycle, false); }

RectF effect_bounds(Effect& e) {
  Visit visit(e);
  if (visit.cyclic()) return kEmptyBounds;
  const Effect::Properties& p = e.properties();
  switch (e.kind()) {
    case EffectKind::color_matrix: return input_bounds(e, 0);
    case EffectKind::gaussian_blur:
    case EffectKind::shadow: {
      const float sigma = valid_sigma(p.sigma);
      // Tests the raw value, and before the check on sigma, because valid_sigma gives 0 both for a
      // true 0 and for -1; the first passes its input through and the second is empty.
      if (unblurred(p.sigma)) return input_bounds(e, 0);
      if (!(sigma > 0)) return kEmptyBounds;
      const RectF in = input_bounds(e, 0);
      if (!(in.left <= in.right)) return kEmptyBounds;
      if (e.kind() == EffectKind::gaussian_blur && p.border == BorderMode::hard) return in;
      // Three deviations plus 2 DIPs of slack: a sigma of 2 grows the bounds by 8 on each side.
      const float by = 3 * sigma + 2;
      return {in.left - by, in.top - by, in.right + by, in.bottom + by};
    }
    case EffectKind::composite:
    case EffectKind::blend: {
      RectF out = kEmptyBounds;
      for (uint32_t i = 0; i < e.input_count(); ++i) out = unite_bounds(out, input_bounds(e, i));
      return out;
    }
    case EffectKind::affine_transform_2d: return transformed(input_bounds(e, 0), p.transform);
  }
  return kEmptyBounds;
}

HrResult<void> render_effect(Effect& e, const Grid& grid, Raster& out) {
  Visit visit(e);
  if (visit.cyclic()) return hr_error(D2DERR_CYCLIC_GRAPH);
  const PixelRect r = out.rect();
  if (r.empty()) return {};
  e.count_pixels(static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height));
  const Effect::Properties& p = e.properties();
  switch (e.kind()) {
    case EffectKind::color_matrix: {
      if (auto done = render_input(e, 0, grid, out); !done) return done;
      apply_color_matrix(out.row(0), static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), out.stride(),
                         p.matrix, p.alpha_mode, p.clamp_output);
      return {};
    }
    case EffectKind::gaussian_blur:
    case EffectKind::shadow: {
      const float sigma = valid_sigma(p.sigma);
      // A shadow at 0 goes on with a sigma of 0, because its alpha still has to be tinted.
      if (unblurred(p.sigma) && e.kind() == EffectKind::gaussian_blur) return render_input(e, 0, grid, out);
      if (!(sigma > 0) && !unblurred(p.sigma)) return {};
      const auto [sx, sy] = grid_sigma(sigma, grid);
      const int rx = blur_radius(sx), ry = blur_radius(sy);
      const bool hard = e.kind() == EffectKind::gaussian_blur && p.border == BorderMode::hard;
      // An output pixel gathers from rx columns and ry rows to either side, so the input is
      // rendered that much beyond r; copy_overlap later drops the margin.
      PixelRect in_rect = grow(r, rx, ry);
      // Cutting the raster to the input's extent makes its edge the picture's edge, which is what
      // hard mode repeats, and keeps the result from growing.
      if (hard) in_rect = intersect(in_rect, grid_rect(input_bounds(e, 0), grid));
      if (in_rect.empty()) return {};
      Raster in(in_rect);
      if (auto done = render_input(e, 0, grid, in); !done) return done;
      if (e.kind() == EffectKind::shadow) {
        // Only the alpha is blurred (into every channel), then tinted.
        for (int y = 0; y < in_rect.height; ++y) {
          uint8_t* px = in.row(y);
          for (int x = 0; x < in_rect.width; ++x) px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = px[x * 4 + 3];
        }
      }
      gaussian_blur(in.row(0), static_cast<uint32_t>(in_rect.width), static_cast<uint32_t>(in_rect.height),
                    in.stride(), sx, sy, hard ? BorderMode::hard : BorderMode::soft);
      if (e.kind() == EffectKind::shadow) {
        const float a = p.color[3];
        // The colour is stored red first while pixels run blue, green, red, alpha, hence the
        // reversed order. Multiplying by a premultiplies it: full coverage with {0, 0, 1, 0.5}
        // gives blue 255 x 0.5 + 0.5 = 128 and alpha 128.
        const float k[3] = {p.color[2] * a, p.color[1] * a, p.color[0] * a};
        for (int y = 0; y < in_rect.height; ++y) {
          uint8_t* px = in.row(y);
          for (int x = 0; x < in_rect.width; ++x) {
            const float v = px[x * 4 + 3];
            for (int c = 0; c < 3; ++c) px[x * 4 + c] = static_cast<uint8_t>(v * k[c] + 0.5f);
            px[x * 4 + 3] = static_cast<uint8_t>(v * a + 0.5f);
          }
        }
      }
      copy_overlap(in, out);
      return {};
    }
    case EffectKind::composite: {
      // The first input is the result so far; each further one goes onto it.
      Raster in(r);
      // Marks the first input that is set, not index 0: with slot 0 empty, input 1 becomes the
      // base and is drawn without the mode.
      bool first = true;
      for (uint32_t i = 0; i < e.input_count(); ++i) {
        if (!e.input(i)) continue;
        if (first) {
          first = false;
          if (auto done = render_input(e, i, grid, out); !done) return done;
          continue;
        }
        // An input that produces nothing leaves the raster as it finds it, so without a reset the
        // previous input's pixels would be composited again.
        in.reset(r);
        if (auto done = render_input(e, i, grid, in); !done) return done;
        for (int y = 0; y < r.height; ++y) {
          composite_row(p.composite, out.row(y), in.row(y), out.row(y), static_cast<uint32_t>(r.width));
        }
      }
      return {};
    }
    case EffectKind::blend: {
      if (auto done = render_input(e, 0, grid, out); !done) return done;
      Raster src(r);
      if (auto done = render_input(e, 1, grid, src); !done) return done;
      for (int y = 0; y < r.height; ++y) {
        // r.x and r.y + y give the row's place on the grid, not in the raster, so a result that
        // depends on position does not shift with the clip.
        blend_row(p.blend, out.row(y), src.row(y), out.row(y), static_cast<uint32_t>(r.width), r.x, r.y + y);
      }
      return {};
    }
    case EffectKind::affine_transform_2d: {
      Image* input = e.input(0);
      if (!input) return {};
      // Grid to grid: undo the grid scale, apply the matrix, scale again.
      const Matrix3x2 to_grid = Matrix3x2::scale(1 / grid.sx, 1 / grid.sy)
                                    .then(p.transform)
                                    .then(Matrix3x2::scale(grid.sx, grid.sy));
      // back leads from an output pixel to the input pixel it shows. At a grid scale of 2, a
      // translation by 8 DIPs moves the picture 16 pixels, so back takes 20 to 4. A matrix that
      // flattens the plane has no inverse, and nothing is drawn.
      Matrix3x2 back;
      if (!to_grid.invert(back)) return {};
      const RectF needed = transformed(
          {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.right()), static_cast<float>(r.bottom())},
          back);
      PixelRect in_rect = pixel_bounds(needed);
      in_rect = intersect(grow(in_rect, 2, 2), grid_rect(image_bounds(*input), grid));
      if (in_rect.empty()) return {};
      Raster in(in_rect);
      if (auto done = render_image(*input, grid, in); !done) return done;
      cairo_surface_t* target = cairo_image_surface_create_for_data(out.row(0), CAIRO_FORMAT_ARGB32, r.width,
                                                                    r.height, static_cast<int>(out.stride()));
      // Lets the drawing below use grid coordinates: grid point (r.x, r.y) lands on the first
      // pixel of out.
      cairo_surface_set_device_offset(target, -r.x, -r.y);
      cairo_t* cr = cairo_create(target);
      cairo_surface_t* source = cairo_image_surface_create_for_data(in.row(0), CAIRO_FORMAT_ARGB32, in_rect.width,
                                                                    in_rect.height, static_cast<int>(in.stride()));
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
      // cairo's pattern matrix runs from the place drawn to the pattern, so it needs the inverse
      // map. The shift follows because the source surface starts at in_rect's corner.
      const Matrix3x2 m = back.then(Matrix3x2::translation(-in_rect.x, -in_rect.y));
      cairo_matrix_t cm;
      cairo_matrix_init(&cm, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
      cairo_pattern_set_matrix(pattern, &cm);
      const InterpolationMode im = p.interpolation;
      cairo_pattern_set_filter(pattern, im == InterpolationMode::nearest_neighbor ? CAIRO_FILTER_NEAREST
                                        : im == InterpolationMode::linear        ? CAIRO_FILTER_BILINEAR
                                                                                 : CAIRO_FILTER_GOOD);
      // Padding has no end of its own, so the paint is clipped to the outline. In soft mode the
      // pattern keeps cairo's default extend, which is transparent outside the source.
      if (p.border == BorderMode::hard) {
        // Edges repeat up to the transformed input's outline.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        const RectF b = image_bounds(*input);
        const Matrix3x2 outline = Matrix3x2::scale(grid.sx, grid.sy).then(to_grid);
        const RectF ib{b.left, b.top, b.right, b.bottom};
        const PointF c[4] = {outline.transform_point({ib.left, ib.top}), outline.transform_point({ib.right, ib.top}),
                             outline.transform_point({ib.right, ib.bottom}),
                             outline.transform_point({ib.left, ib.bottom})};
        cairo_move_to(cr, c[0].x, c[0].y);
        for (int i = 1; i < 4; ++i) cairo_line_to(cr, c[i].x, c[i].y);
        cairo_close_path(cr);
        cairo_clip(cr);
      }
      cairo_set_source(cr, pattern);
      cairo_paint(cr);
      // The surfaces borrow the memory of in and out, so they are released while both rasters
      // exist; the flush makes cairo finish its writes to out before the caller reads it.
      cairo_pattern_destroy(pattern);
      cairo_surface_destroy(source);
      cairo_destroy(cr);
      cairo_surface_flush(target);
      cairo_surface_destroy(target);
      return {};
    }
  }
  return {};
}

}  // namespace detail
}  // namespace os::draw
