/*
 * Paints a view's mask layers on a pooled context into a transparent bitmap of the view's size,
 * then wraps that bitmap in an image brush made on the caller's context. Failing to get the
 * bitmap, the context, a finished drawing or the brush gives an empty result. Once the context is
 * taken there is no return until it has been handed back, and a step added in between must keep
 * that.
 */
#include "qel_platform_windows/decor/mask.h"

#include <cmath>

#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/gradient.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

namespace draw = os::draw;

os::Ref<draw::Brush> mask_brush(draw::DeviceContext& context, float scale, const view::View& v) {
  const auto& d = v.paint_props->decorations;
  const float w = v.frame.width, h = v.frame.height;
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!d || d->mask_images.empty() || !(w > 0) || !(h > 0)) return {};
  auto bitmap = context.create_bitmap({pixel_count(w * scale), pixel_count(h * scale)}, {}, 0,
                                      {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96 * scale,
                                       .dpi_y = 96 * scale, .options = draw::D2D1_BITMAP_OPTIONS_TARGET});
  if (!bitmap) return {};
  std::optional<layer::TakenContext> taken = layer::take_context(context.device());
  if (!taken) return {};
  draw::DeviceContext& offscreen = *taken->context;
  offscreen.set_target(bitmap->get());
  offscreen.set_dpi(96 * scale, 96 * scale);
  offscreen.begin_draw();
  offscreen.set_transform({});
  offscreen.clear(draw::ColorF{0, 0, 0, 0});
  // The layers stack as background layers do: the first one on top.
  for (auto it = d->mask_images.rbegin(); it != d->mask_images.rend(); ++it) {
    // A layer comes back either as a brush that fills the view or as a cached bitmap that covers
    // only its own rectangle; with any other result the layer draws nothing.
    GradientPaint paint = paint_gradient(offscreen, scale, *it, w, h);
    if (auto* brush = std::get_if<os::Ref<draw::Brush>>(&paint)) {
      offscreen.fill_rectangle({0, 0, w, h}, **brush);
    } else if (auto* cached = std::get_if<CachedBitmap>(&paint)) {
      const draw::RectF dest{cached->offset.x, cached->offset.y, cached->offset.x + cached->size.width,
                             cached->offset.y + cached->size.height};
      offscreen.draw_bitmap(*cached->bitmap, &dest, 1, draw::InterpolationMode::linear, nullptr);
    }
  }
  const bool ended = offscreen.end_draw().has_value();
  // The target is cleared and the context returned before `ended` is looked at, so a failed
  // drawing takes the same way out. It also leaves the bitmap free to be a brush source, which
  // Direct2D refuses for a bitmap that is still the target.
  offscreen.set_target(nullptr);
  layer::give_back_context(std::move(*taken));
  if (!ended) return {};
  const draw::SizeF size = (*bitmap)->size();
  auto brush = context.create_image_brush(**bitmap, {.source_rectangle = {0, 0, size.width, size.height}});
  if (!brush) {
    QEL_DEBUG(kLogTarget, kMaskBrushNotMade, os::system_message(brush.error().hr));
    return {};
  }
  return *brush;
}

}  // namespace qel_platform_windows::decor
