// Stopping a scroll view's gesture at once, without the release's glide or
// bounce: what is left when the view the gesture drove leaves the tree.
#pragma once

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::scroll {

// The view's drag, thumb drag or zoom ends where it is: the phase is idle,
// the zoom is brought into its range and the offset into its bounds without
// animation (the new offset reported), the refreshing state kept.
void end_drag_now(surface::Surface& surface, view::View& view);

}  // namespace qel_platform_windows::scroll
