// The picture of a transition shader view's children, taken when its
// transition starts (the mount step), before the batch's own changes
// replace them: the picture the transition blends from.
#pragma once

#include <string_view>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::decor::layer {

inline constexpr std::string_view kPictureNotStarted = "render: offscreen pass not started: {}";

// The view whose shader picture a change of `view` concerns: the view
// itself (no shader state here forwards its picture to an ancestor).
view::ViewRef shader_view_of(view::View& view);

// Draws the children of a transition shader view (kinds 2 and 4) with a
// shader device into a bitmap of its pixel size at the surface's scale and
// reads it back for the program, then drops the view's still frame. Other
// views are left alone. No program runs in this build: the pixels read are
// released.
void shader_children_picture(surface::Surface& surface, view::View& view);

}  // namespace qel_platform_windows::decor::layer
