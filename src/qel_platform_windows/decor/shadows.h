// Box shadows: a shadow is drawn from a bitmap that holds it already
// blurred and already cut against its box (the box removed under an outer
// shadow, everything outside the padding box removed from an inset one).
// Each bitmap is rendered once on a pooled offscreen context and kept in
// the decoration cache under its shape, blur, scale, radii and colour, so
// moving a view draws the same bitmap again. Bitmaps are at most 4096
// pixels a side: a larger shadow is rendered at a lower scale and drawn
// stretched.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/draw/bitmap.h"
#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kShadowBitmapNotMade = "decor: shadow bitmap not made: {}";
inline constexpr std::string_view kShadowNotDrawn = "decor: shadow not drawn: {}";
inline constexpr float kMaxShadowPixels = 4096;

struct ShadowBitmap {
  os::Ref<os::draw::Bitmap> bitmap;  // none after a failure
  os::draw::PointF origin;
  os::draw::SizeF size;
};

// One geometry filled with a solid colour, recorded at `scale`.
os::Ref<os::draw::CommandList> fill_geometry_image(os::draw::DeviceContext& context, float scale,
                                                   const os::draw::Geometry& geometry, std::uint32_t colour);

// The shape in `colour`, blurred by `sigma`, then composed with the cut in
// `cut_mode` (destination-out removes the box under an outer shadow,
// destination-in keeps an inset shadow inside the box), into a bitmap
// covering `rect` at `scale`.
ShadowBitmap shadow_bitmap(os::gfx::Device& device, const os::draw::RectF& rect, float scale,
                           const os::draw::Geometry& shape, std::uint32_t colour, float sigma,
                           const os::draw::Geometry& cut, os::draw::CompositeMode cut_mode);

// The view's outer shadows, the first of the list on top.
void draw_outer_shadows(render::RenderPass& pass, const view::View& view);
// The view's inset shadows, inside its padding box.
void draw_inset_shadows(render::RenderPass& pass, const view::View& view);
// The scale an inset shadow of a padding box of w x h DIPs is made at.
float inset_shadow_scale(float scale, float width, float height);

}  // namespace qel_platform_windows::decor
