// A view's background: its colour and its gradient layers (the first layer
// on top), each limited to the view's rounded box. Under an opaque solid
// border with rounded corners the background is pulled in by half the
// thinnest border width, so no background shows at the border's
// antialiased outer edge. Several paints on a rounded box share one masking
// layer and are filled as rectangles inside it.
#pragma once

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

// How far the background is pulled in from the box's edges.
float background_inset(const view::View& view);
void draw_background(render::RenderPass& pass, const view::View& view);

}  // namespace qel_platform_windows::decor
