/*
 * Paints a view's colour and then its gradient layers from last to first, so that the first one
 * ends on top. A square box with a colour alone takes a shortcut of one rectangle; other boxes get
 * fitted radii, an inset and a fill chosen by the shape of their corners. Brushes go through that
 * fill, while gradients that come as bitmaps are cut to rounded corners by a masking layer. The
 * view's paint_props and side have to be set before drawing.
 */
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/decor/background.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/decor/gradient.h"

namespace qel_platform_windows::decor {

namespace {

namespace draw = os::draw;
using render::Radii;

enum class Shape { rectangle, rounded, path };

// Equal corners can use the context's own rectangle calls; unequal ones need a path geometry.
// Radii of 8, 8, 8, 0 give a path, four of 8 a rounded rectangle.
Shape shape_of(const Radii& r) {
  const bool equal = r[0] == r[1] && r[1] == r[2] && r[2] == r[3];
  if (equal && !(r[0] > 0)) return Shape::rectangle;
  if (equal) return Shape::rounded;
  return Shape::path;
}

// The inset for the view's radii fitted to its box.
float inset_for(const view::NodePaint& p, const Radii& r) {
  if (!std::ranges::any_of(r, [](float x) { return x > 0; })) return 0;
  if (!std::ranges::all_of(p.border_colors, [](std::uint32_t c) { return (c & 0xFF) == 0xFF; })) return 0;
  if (p.border_style != 0) return 0;
  float thinnest = std::numeric_limits<float>::infinity();
  for (float b : p.border_widths) thinnest = std::min(thinnest, b);
  // The thinnest side decides, so the background stays under every side: widths of 4, 4, 2, 4 give
  // an inset of 1. A side without width gives 0.
  return std::max(thinnest, 0.0f) * 0.5f;
}

}  // namespace

float background_inset(const view::View& v) {
  return inset_for(*v.paint_props, render::scale_radii(v.paint_props->radii, v.frame.width, v.frame.height));
}

void draw_background(render::RenderPass& pass, const view::View& v) {
  const view::NodePaint& p = *v.paint_props;
  // Read through the record's pointer: an optional handed back by value
  // is stored and loaded again at once, a stall on every view drawn.
  const view::AnimatedValues* driven = v.side->animated.get();
  const std::uint32_t colour = driven && driven->background ? *driven->background : p.background_color;
  static const std::vector<qel_core::css::Gradient> kNoLayers;
  const auto& layers = p.decorations ? p.decorations->background_images : kNoLayers;
  const bool visible = (colour & 0xFF) != 0;
  if (!visible && layers.empty()) return;
  const float w = v.frame.width, h = v.frame.height;
  if (layers.empty() && !(p.radii[0] > 0) && !(p.radii[1] > 0) && !(p.radii[2] > 0) && !(p.radii[3] > 0)) {
    // Square corners and one colour (most boxes): no radius, so no inset,
    // and the box is one rectangle (as the road below makes it with an
    // inset of 0: an empty side's zero made positive).
    const draw::RectF box{0, 0, 0 + std::max(w, 0.0f), 0 + std::max(h, 0.0f)};
    pass.context().fill_rectangle(box, pass.brush(colour));
    return;
  }
  Radii radii = render::scale_radii(p.radii, w, h);
  const float inset = inset_for(p, radii);
  const draw::RectF box{inset, inset, inset + std::max(w - 2 * inset, 0.0f), inset + std::max(h - 2 * inset, 0.0f)};
  // The radii shrink with the box so that the curves stay concentric: with an inset of 2, a box
  // 100 wide runs from 2 to 98 and a radius of 10 becomes 8.
  for (float& r : radii) r = std::max(r - inset, 0.0f);
  const bool round = std::ranges::any_of(radii, [](float r) { return r > 0; });
  Shape shape = shape_of(radii);
  const auto geometry = [&]() { return pass.geometries().rounded_at(pass.factory(), box.left, box.top, box.width(), box.height(), radii); };
  const std::size_t paints = (visible ? 1 : 0) + layers.size();
  bool shared_clip = false;
  if (paints >= 2 && round) {
    if (auto g = geometry()) {
      pass.push_layer(1, g->get(), {0, 0, w, h}, false);
      shared_clip = true;
      // The mask now cuts the corners, so each brush can fill the plain box. If the geometry could
      // not be made, the shape stays and each paint deals with its own corners.
      shape = Shape::rectangle;
    }
  }
  const auto fill = [&](draw::Brush& brush) {
    switch (shape) {
      case Shape::rectangle: pass.context().fill_rectangle(box, brush); break;
      case Shape::rounded: pass.context().fill_rounded_rectangle({box, radii[0], radii[0]}, brush); break;
      case Shape::path:
        if (auto g = geometry()) pass.context().fill_geometry(**g, brush);
        break;
    }
  };
  if (visible) fill(pass.brush(colour));
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    GradientPaint paint = paint_gradient(pass.context(), pass.scale(), *it, w, h);
    if (auto* brush = std::get_if<os::Ref<draw::Brush>>(&paint)) {
      (*brush)->set_opacity(pass.primitive_opacity);
      fill(**brush);
    } else if (auto* bitmap = std::get_if<CachedBitmap>(&paint)) {
      bool layered = false;
      // A bitmap is drawn as a rectangle, so a lone one on a rounded box needs a mask of its own,
      // popped before the next layer.
      if (round && !shared_clip) {
        if (auto g = geometry()) {
          pass.push_layer(1, g->get(), {0, 0, w, h}, false);
          layered = true;
        }
      }
      const draw::RectF dest{bitmap->offset.x, bitmap->offset.y, bitmap->offset.x + bitmap->size.width,
                             bitmap->offset.y + bitmap->size.height};
      pass.context().draw_bitmap(*bitmap->bitmap, &dest, pass.primitive_opacity, draw::InterpolationMode::linear,
                                 nullptr);
      if (layered) pass.pop();
    }
  }
  if (shared_clip) pass.pop();
}

}  // namespace qel_platform_windows::decor
