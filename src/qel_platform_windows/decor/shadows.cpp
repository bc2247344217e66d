/*
 * Draws box shadows from bitmaps built on a cache miss. The outer and inset paths run alike: work
 * out the area the shadow covers, lower the scale if its bitmap would be too large, snap the area
 * to whole pixels at that scale, and look up the key. On a miss they build a shape and a cut
 * geometry, which shadow_bitmap records, blurs and composes on a pooled context. A shadow that
 * cannot be made is skipped and not cached, so the next draw tries again.
 */
#include "qel_platform_windows/decor/shadows.h"

#include <algorithm>
#include <cmath>

#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

namespace {

namespace draw = os::draw;
using render::Radii;


// Offset and size are in the view's DIPs, so a bitmap made at a reduced scale is stretched to its
// full place here. Opacity is applied at this point and is not part of the bitmap or its key, so a
// fading view keeps using the same entry.
void draw_cached(render::RenderPass& pass, const CachedBitmap& c) {
  const draw::RectF dest{c.offset.x, c.offset.y, c.offset.x + c.size.width, c.offset.y + c.size.height};
  pass.context().draw_bitmap(*c.bitmap, &dest, pass.primitive_opacity, draw::InterpolationMode::linear, nullptr);
}

// Null stands for both missing decorations and an empty list. Otherwise the pointer leads into the
// view's own paint properties and must not outlive them.
const std::vector<qel_core::style::StoredShadow>* shadows_of(const view::View& v) {
  const auto& d = v.paint_props->decorations;
  if (!d || d->box_shadows.empty()) return nullptr;
  return &d->box_shadows;
}

}  // namespace

// Sets its own target and runs its own begin and end, so it must be called outside any other
// drawing on the context, and it leaves the context without a target.
os::Ref<draw::CommandList> fill_geometry_image(draw::DeviceContext& context, float scale, const draw::Geometry& geometry,
                                               std::uint32_t colour) {
  auto list = context.create_command_list();
  if (!list) return {};
  context.set_target(list->get());
  context.set_dpi(96 * scale, 96 * scale);
  context.begin_draw();
  context.set_transform({});
  if (auto brush = context.create_solid_color_brush(render::color_of(colour))) {
    context.fill_geometry(geometry, **brush);
  }
  const bool ended = context.end_draw().has_value();
  context.set_target(nullptr);
  // Direct2D accepts a command list as an image only once it is closed, so a list that fails to
  // close is not returned.
  if (!ended || !(*list)->close()) return {};
  return *list;
}

ShadowBitmap shadow_bitmap(os::gfx::Device& device, const draw::RectF& rect, float scale, const draw::Geometry& shape,
                           std::uint32_t colour, float sigma, const draw::Geometry& cut, draw::CompositeMode cut_mode) {
  // Origin and size are filled in from the start; callers tell success by the bitmap alone.
  ShadowBitmap out{{}, {rect.left, rect.top}, {rect.width(), rect.height()}};
  const draw::SizeU size{pixel_count(rect.width() * scale), pixel_count(rect.height() * scale)};
  std::optional<layer::TakenContext> taken = layer::take_context(device);
  if (!taken) return out;
  draw::DeviceContext& context = *taken->context;
  // Both pictures are recorded before the bitmap becomes the target, because recording replaces
  // the target and then clears it.
  os::Ref<draw::CommandList> shape_picture = fill_geometry_image(context, scale, shape, colour);
  // Opaque white, since only the cut's alpha counts in the two composite modes used: where it is
  // 1, destination-out multiplies the shadow by 0 and destination-in by 1.
  os::Ref<draw::CommandList> cut_picture = fill_geometry_image(context, scale, cut, 0xFFFFFFFFu);
  if (!shape_picture || !cut_picture) {
    layer::give_back_context(std::move(*taken));
    return out;
  }
  auto bitmap = context.create_bitmap(size, {}, 0,
                                      {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96 * scale,
                                       .dpi_y = 96 * scale, .options = draw::D2D1_BITMAP_OPTIONS_TARGET});
  if (!bitmap) {
    QEL_DEBUG(kLogTarget, kShadowBitmapNotMade, os::system_message(bitmap.error().hr));
    layer::give_back_context(std::move(*taken));
    return out;
  }
  context.set_target(bitmap->get());
  context.set_dpi(96 * scale, 96 * scale);
  context.begin_draw();
  context.clear(draw::ColorF{0, 0, 0, 0});
  // Geometry is in view coordinates, so the area's corner is moved to the bitmap's origin: with
  // rect.left at -15, a point at x = -15 lands on 0.
  context.set_transform(draw::Matrix3x2::translation(-rect.left, -rect.top));
  if (sigma > 0) {
    if (auto blurred = gaussian_blur_effect(context, *shape_picture, sigma, false)) context.draw_image(**blurred);
  } else {
    context.draw_image(*shape_picture);
  }
  // The cut comes after the blur, which keeps its edge sharp; cutting first would let the blur
  // spread colour back across the edge.
  context.draw_image(*cut_picture, nullptr, nullptr, draw::InterpolationMode::linear, cut_mode);
  auto ended = context.end_draw();
  context.set_target(nullptr);
  layer::give_back_context(std::move(*taken));
  if (!ended) {
    QEL_DEBUG(kLogTarget, kShadowNotDrawn, os::system_message(ended.error().hr));
    return out;
  }
  out.bitmap = std::move(*bitmap);
  return out;
}

void draw_outer_shadows(render::RenderPass& pass, const view::View& v) {
  const float w = v.frame.width, h = v.frame.height;
  const auto* shadows = shadows_of(v);
  if (!(w > 0) || !(h > 0) || !shadows) return;
  const Radii radii = render::scale_radii(v.paint_props->radii, w, h);
  for (auto it = shadows->rbegin(); it != shadows->rend(); ++it) {
    const auto& sh = *it;
    // Skips inset shadows, fully transparent colours and boxes that a negative spread uses up: a
    // width of 100 with spread -50 leaves 0.
    if (sh.inset != 0 || (sh.color & 0xFF) == 0 || !(w + 2 * sh.spread > 0) || !(h + 2 * sh.spread > 0)) continue;
    const float blur = std::max(sh.blur, 0.0f);
    const float sigma = blur * 0.5f;
    // A Gaussian has all but faded out three standard deviations away. Blur 10 gives sigma 5 and a
    // margin of 15 on each side.
    const float m = std::ceil(sigma * 3);
    const draw::RectF shadow{sh.x - sh.spread, sh.y - sh.spread, sh.x + w + sh.spread, sh.y + h + sh.spread};
    const draw::RectF box{shadow.left - m, shadow.top - m, shadow.right + m, shadow.bottom + m};
    // A box 2000 DIPs wide at scale 3 would need 6000 pixels, so the scale drops to 4096 / 2000 =
    // 2.048. The lower bound of 1 keeps a tiny box from producing a huge quotient.
    float s = min_known(pass.scale(), kMaxShadowPixels / std::max(box.width(), 1.0f));
    s = min_known(s, kMaxShadowPixels / std::max(box.height(), 1.0f));
    // Rounds outwards so that no part of the blur is lost: at scale 1.5 a left edge of -15.5 is
    // -23.25 pixels, becomes -24 and goes back to -16.
    const float left = std::floor(box.left * s), top = std::floor(box.top * s);
    const float right = std::ceil(box.right * s), bottom = std::ceil(box.bottom * s);
    const draw::RectF snapped{left / s, top / s, right / s, bottom / s};
    CacheKey key;
    // The key has to hold every input that changes the pixels. A new one left out would make
    // differing shadows share a bitmap.
    key.add(w).add(h).add(sh.x).add(sh.y).add(sh.spread).add(blur).add(s);
    for (float r : radii) key.add(r);
    key.add(sh.color);
    std::optional<CachedBitmap> cached = cache_lookup(key);
    if (!cached) {
      Radii grown;
      // Rounded corners grow with the spread while square ones stay square: radius 8 with spread 4
      // becomes 12, with spread -10 it becomes 0, and radius 0 remains 0.
      for (int i = 0; i < 4; ++i) grown[i] = radii[i] > 0 ? std::max(radii[i] + sh.spread, 0.0f) : 0.0f;
      auto shape = pass.geometries().rounded_at(pass.factory(), shadow.left, shadow.top, shadow.width(),
                                                shadow.height(), grown);
      // The cut is the view's own box, without offset or spread, so nothing shows through a
      // translucent view.
      auto cut = pass.geometries().rounded(pass.factory(), w, h, radii);
      if (!shape || !cut) continue;
      ShadowBitmap made = shadow_bitmap(pass.context().device(), snapped, s, **shape, sh.color, sigma, **cut,
                                        draw::CompositeMode::destination_out);
      if (!made.bitmap) continue;
      cached = CachedBitmap{made.bitmap, made.origin, made.size};
      cache_insert(key, *cached);
    }
    draw_cached(pass, *cached);
  }
}

float inset_shadow_scale(float scale, float w, float h) {
  return min_known(min_known(scale, kMaxShadowPixels / std::max(w, 1.0f)), kMaxShadowPixels / std::max(h, 1.0f));
}

void draw_inset_shadows(render::RenderPass& pass, const view::View& v) {
  const auto* shadows = shadows_of(v);
  if (!shadows) return;
  const view::NodePaint& p = *v.paint_props;
  const float w = v.frame.width, h = v.frame.height;
  // Widths are stored as top, right, bottom, left, while the radii below run from the top left
  // corner clockwise.
  const float bt = p.border_widths[0], br = p.border_widths[1], bb = p.border_widths[2], bl = p.border_widths[3];
  const float pw = w - bl - br, ph = h - bt - bb;
  if (!(pw > 0) || !(ph > 0)) return;
  const Radii r = render::scale_radii(p.radii, w, h);
  // The padding box's corners are the outer ones less the adjoining borders, and may become
  // elliptical: radius 10 with a left border of 4 and a top border of 2 gives 6 by 8.
  const std::array<PointF, 4> inner{{{std::max(r[0] - bl, 0.0f), std::max(r[0] - bt, 0.0f)},
                                     {std::max(r[1] - br, 0.0f), std::max(r[1] - bt, 0.0f)},
                                     {std::max(r[2] - br, 0.0f), std::max(r[2] - bb, 0.0f)},
                                     {std::max(r[3] - bl, 0.0f), std::max(r[3] - bb, 0.0f)}}};
  const float s = inset_shadow_scale(pass.scale(), pw, ph);
  for (auto it = shadows->rbegin(); it != shadows->rend(); ++it) {
    const auto& sh = *it;
    if (sh.inset != 1 || (sh.color & 0xFF) == 0) continue;
    const float blur = std::max(sh.blur, 0.0f);
    const float sigma = blur * 0.5f;
    const float left = std::floor(bl * s) / s, top = std::floor(bt * s) / s;
    const draw::RectF snapped{left, top, std::ceil((bl + pw) * s) / s, std::ceil((bt + ph) * s) / s};
    CacheKey key;
    key.add(pw).add(ph).add(sh.x).add(sh.y).add(sh.spread).add(blur).add(s);
    for (const PointF& q : inner) key.add(q.x).add(q.y);
    // Border widths belong in the key because they place the padding box inside the bitmap, even
    // when its size is unchanged.
    for (float b : p.border_widths) key.add(b);
    key.add(sh.color);
    std::optional<CachedBitmap> cached = cache_lookup(key);
    if (!cached) {
      // An inset shadow is the blurred inner edge of a solid frame around an opening. The margin
      // keeps the frame's outer edge too far off for its blur to show, and keeps a shifted or
      // enlarged opening inside the frame. Blur 10, offset 2 and 3, spread 1 give 15 + 2 + 3 + 1 +
      // 2 = 23.
      const float m = 3 * sigma + std::fabs(sh.x) + std::fabs(sh.y) + std::fabs(sh.spread) + 2;
      std::vector<RoundedRect> frame{{snapped.left - m, snapped.top - m, snapped.width() + 2 * m,
                                      snapped.height() + 2 * m, {}}};
      const float sp = sh.spread;
      // Once the spread closes the opening, as 20 does in a box 40 wide, the frame stays solid and
      // the shadow colour fills the whole padding box.
      if (pw - 2 * sp > 0 && ph - 2 * sp > 0) {
        RoundedRect hole{bl + sh.x + sp, bt + sh.y + sp, pw - 2 * sp, ph - 2 * sp, inner};
        for (PointF& q : hole.radii) q = {std::max(q.x - sp, 0.0f), std::max(q.y - sp, 0.0f)};
        frame.push_back(hole);
      }
      auto shape = rounded_rects_path(pass.factory(), frame);
      const RoundedRect padding{bl, bt, pw, ph, inner};
      auto clip = rounded_rects_path(pass.factory(), std::span(&padding, 1));
      if (!shape || !clip) continue;
      ShadowBitmap made = shadow_bitmap(pass.context().device(), snapped, s, **shape, sh.color, sigma, **clip,
                                        draw::CompositeMode::destination_in);
      if (!made.bitmap) continue;
      cached = CachedBitmap{made.bitmap, made.origin, made.size};
      cache_insert(key, *cached);
    }
    draw_cached(pass, *cached);
  }
}

}  // namespace qel_platform_windows::decor
