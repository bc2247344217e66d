// Stopping a scroll view's gesture at once, without the release's glide or
// bounce: what is left when the view the gesture drove leaves the tree.
#pragma once

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::scroll {

// The view's drag, thumb drag or zoom ends where it is, without animation:
// the phase is idle; a zoom outside its range is brought to the nearer
// limit with the content point under the view's centre kept there, else
// the offset is brought into its bounds (a refreshing view may rest in its
// pull); the new offset is reported. A pull left from before the refresh
// ended is let go, and the spinner of a view that is not refreshing stops.
void end_scroll_gesture(surface::Surface& surface, view::View& view);

}  // namespace qel_platform_windows::scroll
