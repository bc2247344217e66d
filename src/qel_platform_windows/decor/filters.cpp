/*
 * Turns a list of filters into a chain of image effects in which the output of one step is the
 * input of the next. apply_filters walks the list: a run of colour filters is multiplied together
 * by compose and becomes at most one effect, while blurs and drop shadows get effects of their
 * own. An effect that cannot be created or refuses a property ends the chain with its error. For
 * blending, copy_backdrop copies pixels out of the pass's target, blend_mode_of picks the mode and
 * blend_effect joins two images.
 */
#include "qel_platform_windows/decor/filters.h"

#include <cmath>

#include "qel_core/paint/filter_matrix.h"
#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

namespace {

namespace draw = os::draw;
using qel_core::css::FilterKind;

constexpr Matrix4x5 kIdentity{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// An empty result marks an entry that has no colour matrix; apply_filters ends a run of colour
// filters there.
std::optional<Matrix4x5> matrix_of(const FilterEntry& f) {
  const qel_core::paint::ColorMatrix m = qel_core::paint::filter_color_matrix(static_cast<std::uint32_t>(f.kind), f.amount);
  if (!m.present) return std::nullopt;
  return m.m;
}

// Our 4 x 5 (rows are outputs) as the effect's 5 x 4 (rows are inputs).
draw::ColorMatrix transposed(const Matrix4x5& m) {
  // The value at o * 5 + i moves to i * 4 + o, so the constant added to red goes from index 4 to
  // index 16.
  draw::ColorMatrix out{};
  for (int o = 0; o < 4; ++o) {
    for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(i * 4 + o)] = m[static_cast<std::size_t>(o * 5 + i)];
  }
  return out;
}

// Red is the top byte and alpha the lowest: 0xFF000080 gives 1, 0, 0 and about 0.5.
std::array<float, 4> colour_vector(std::uint32_t c) {
  return {static_cast<float>((c >> 24) & 0xFF) / 255.0f, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
          static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f};
}

os::HrResult<os::Ref<draw::Effect>> effect(draw::DeviceContext& context, draw::EffectKind kind) {
  return context.create_effect(kind);
}

// Sets a property, turning a refusal into the chain's error.
#define QEL_SET(effect, index, value)                                              \
  if (auto set_ = (effect)->set_value((index), (value)); !set_) {                  \
    return std::unexpected(set_.error());                                           \
  }

}  // namespace

Matrix4x5 compose(const Matrix4x5& first, const Matrix4x5& then) {
  // then x first, with the constant column as a fifth coordinate at 1.
  Matrix4x5 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      // The constants of `first` pass through `then` as well: an offset of 0.1 followed by a scale
      // of 2 ends as 0.2, while the opposite order keeps 0.1. Swapping the arguments therefore
      // changes the result.
      float v = c == 4 ? then[static_cast<std::size_t>(r * 5 + 4)] : 0.0f;
      for (int k = 0; k < 4; ++k) v += then[static_cast<std::size_t>(r * 5 + k)] * first[static_cast<std::size_t>(k * 5 + c)];
      out[static_cast<std::size_t>(r * 5 + c)] = v;
    }
  }
  return out;
}

bool is_identity(const Matrix4x5& m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    // Negated so that a NaN entry counts as a difference.
    if (!(std::fabs(m[i] - kIdentity[i]) < 0.000001f)) return false;
  }
  return true;
}

// False for an entry without a colour matrix too, so false alone does not mean that the entry
// paints nothing.
bool colour_filter_changes(const FilterEntry& entry) {
  const std::optional<Matrix4x5> m = matrix_of(entry);
  return m && !is_identity(*m);
}

os::HrResult<os::Ref<draw::Image>> gaussian_blur_effect(draw::DeviceContext& context, draw::Image& input, float sigma,
                                                        bool hard_edges) {
  auto e = effect(context, draw::EffectKind::gaussian_blur);
  if (!e) return std::unexpected(e.error());
  // QEL_SET returns from the enclosing function when the property is refused, so the lines after
  // it run only with the property set.
  QEL_SET(*e, draw::D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma);
  // A hard border keeps the result within the input's bounds; a soft one lets the blur spread
  // beyond them.
  QEL_SET(*e, draw::D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
          hard_edges ? draw::D2D1_BORDER_MODE_HARD : draw::D2D1_BORDER_MODE_SOFT);
  (*e)->set_input(0, &input);
  return (*e)->output();
}

os::HrResult<os::Ref<draw::Image>> affine_transform_effect(draw::DeviceContext& context, draw::Image& input,
                                                           const draw::Matrix3x2& matrix) {
  auto e = effect(context, draw::EffectKind::affine_transform_2d);
  if (!e) return std::unexpected(e.error());
  QEL_SET(*e, draw::D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, matrix);
  (*e)->set_input(0, &input);
  return (*e)->output();
}

// The destination is input 0 and the source input 1. The order matters for modes that are not
// symmetric, such as overlay.
os::HrResult<os::Ref<draw::Image>> blend_effect(draw::DeviceContext& context, draw::Image& destination,
                                                draw::Image& source, draw::BlendMode mode) {
  auto e = effect(context, draw::EffectKind::blend);
  if (!e) return std::unexpected(e.error());
  QEL_SET(*e, draw::D2D1_BLEND_PROP_MODE, static_cast<std::uint32_t>(mode));
  (*e)->set_input(0, &destination);
  (*e)->set_input(1, &source);
  return (*e)->output();
}

std::optional<draw::BlendMode> blend_mode_of(std::uint8_t mode) {
  using B = draw::BlendMode;
  // The order of this table is the meaning of the byte: 1 is multiply and 17 is linear_dodge.
  static constexpr B kModes[] = {B::multiply,    B::screen,     B::overlay,     B::darken,     B::lighten,
                                 B::color_dodge, B::color_burn, B::hard_light,  B::soft_light, B::difference,
                                 B::exclusion,   B::hue,        B::saturation,  B::color,      B::luminosity,
                                 B::linear_burn, B::linear_dodge};
  // Zero has to be turned away before the subtraction below, which would otherwise index in front
  // of the table.
  if (mode == 0 || mode > std::size(kModes)) return std::nullopt;
  return kModes[mode - 1];
}

os::HrResult<os::Ref<draw::Image>> apply_filters(draw::DeviceContext& context, os::Ref<draw::Image> input,
                                                 std::span<const FilterEntry> filters, const Linear& linear,
                                                 bool hard_edges) {
  // A blur takes one deviation for both axes, so the scale is the square root of the area factor:
  // {2, 0, 0, 2} gives 2, and {2, 0, 0, 0.5} gives 1.
  const float k = std::sqrt(std::fabs(linear[0] * linear[3] - linear[1] * linear[2]));
  os::Ref<draw::Image> current = std::move(input);
  for (std::size_t i = 0; i < filters.size();) {
    const FilterEntry& f = filters[i];
    if (std::optional<Matrix4x5> m = matrix_of(f)) {
      Matrix4x5 combined = *m;
      std::size_t j = i + 1;
      for (; j < filters.size(); ++j) {
        const std::optional<Matrix4x5> next = matrix_of(filters[j]);
        if (!next) break;
        combined = compose(combined, *next);
      }
      // The whole run is consumed before the identity test, so skipping the effect still moves the
      // loop forward.
      i = j;
      if (is_identity(combined)) continue;
      auto e = effect(context, draw::EffectKind::color_matrix);
      if (!e) return std::unexpected(e.error());
      QEL_SET(*e, draw::D2D1_COLORMATRIX_PROP_COLOR_MATRIX, transposed(combined));
      QEL_SET(*e, draw::D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT, true);
      (*e)->set_input(0, current.get());
      current = (*e)->output();
      continue;
    }
    // Advancing here lets the `continue` statements below skip an entry without looping on it; `f`
    // still refers to the entry being handled.
    ++i;
    if (f.kind == FilterKind::Blur) {
      if (!(f.amount > 0)) continue;
      auto blurred = gaussian_blur_effect(context, *current, f.amount * k, hard_edges);
      if (!blurred) return blurred;
      current = std::move(*blurred);
    } else if (f.kind == FilterKind::DropShadow) {
      if ((f.color & 0xFF) == 0) continue;
      auto shadow = effect(context, draw::EffectKind::shadow);
      if (!shadow) return std::unexpected(shadow.error());
      // The deviation is half the blur value, scaled to the target: a blur of 10 at scale 2 gives
      // 10.
      QEL_SET(*shadow, draw::D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, std::max(f.blur, 0.0f) * 0.5f * k);
      QEL_SET(*shadow, draw::D2D1_SHADOW_PROP_COLOR, colour_vector(f.color));
      (*shadow)->set_input(0, current.get());
      const float dx = f.amount, dy = f.y;
      // The offset goes through the full linear part, so it turns with the view: (4, 0) under {0,
      // 1, -1, 0} becomes (0, 4).
      auto moved = affine_transform_effect(
          context, *(*shadow)->output(),
          draw::Matrix3x2::translation(dx * linear[0] + dy * linear[2], dx * linear[1] + dy * linear[3]));
      if (!moved) return moved;
      auto over = effect(context, draw::EffectKind::composite);
      if (!over) return std::unexpected(over.error());
      // The moved shadow is the lower input and the unshadowed image goes on top, so `current`
      // feeds both the shadow and this composite.
      QEL_SET(*over, draw::D2D1_COMPOSITE_PROP_MODE, static_cast<std::uint32_t>(draw::CompositeMode::source_over));
      (*over)->set_input(0, moved->get());
      (*over)->set_input(1, current.get());
      current = (*over)->output();
    }
  }
  return current;
}

// The reaches add up because each filter works on the previous one's output. Three deviations are
// allowed per blur, which is 1.5 times a shadow's blur value. A blur of 4 and a shadow with blur
// 10 and offset (3, -6) give 12 + 15 + 6 = 33.
float filter_outset(std::span<const FilterEntry> filters) {
  float sum = -0.0f;
  for (const FilterEntry& f : filters) {
    if (f.kind == FilterKind::Blur) {
      sum += 3 * std::max(f.amount, 0.0f);
    } else if (f.kind == FilterKind::DropShadow) {
      const float ax = std::fabs(f.amount), ay = std::fabs(f.y);
      sum += 1.5f * std::max(f.blur, 0.0f) + (std::isnan(ay) ? ax : std::max(ax, ay));
    }
  }
  return sum;
}

std::optional<Backdrop> copy_backdrop(render::RenderPass& pass, const draw::RectF& rect) {
  if (!pass.backdrop_readable) return std::nullopt;
  pass.close_stack();
  std::optional<Backdrop> out;
  // Every return after close_stack goes through this, or the pass would be left with its stack
  // closed.
  const auto done = [&pass, &out] {
    pass.reopen_stack();
    return out;
  };
  // Drawing still queued in the context has to reach the target before its pixels are copied.
  if (!pass.context().flush()) return done();
  os::Ref<draw::Image> target = pass.context().get_target();
  if (!target || target->kind() != draw::Image::Kind::bitmap) return done();
  auto& bitmap = static_cast<draw::Bitmap&>(*target);
  const draw::SizeU size = bitmap.pixel_size();
  const float s = pass.scale();
  // Negative values and NaN become 0 and large ones the maximum, since converting a float outside
  // the integer's range is undefined.
  const auto px = [](double v) {
    return !(v > 0) ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
  };
  // Rounded outwards to whole pixels: 1 to 3 at scale 1.5 is 1.5 to 4.5, which copies pixels 1 to
  // 5.
  const std::uint32_t left = px(std::floor(rect.left * s)), top = px(std::floor(rect.top * s));
  const std::uint32_t right = std::min(px(std::ceil(rect.right * s)), size.width);
  const std::uint32_t bottom = std::min(px(std::ceil(rect.bottom * s)), size.height);
  if (left >= right || top >= bottom) return done();
  auto copy = pass.context().create_bitmap({right - left, bottom - top}, {}, 0,
                                           {.alpha = bitmap.alpha_mode(), .dpi_x = 96 * s, .dpi_y = 96 * s});
  if (!copy) return done();
  const draw::RectU source{left, top, right, bottom};
  if (auto copied = (*copy)->copy_from_bitmap(nullptr, bitmap, &source); !copied) {
    QEL_DEBUG(layer::kLogTarget, kBackdropNotCopied, os::system_message(copied.error().hr));
    return done();
  }
  // The origin comes from the rounded pixel, not from rect.left: in the example above it is 1 /
  // 1.5, about 0.67, so the copy lines up with the target.
  out = Backdrop{*copy, {static_cast<float>(left) / s, static_cast<float>(top) / s}};
  return done();
}

}  // namespace qel_platform_windows::decor
