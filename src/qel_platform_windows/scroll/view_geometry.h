// A scroll view's state as the shared scroll geometry reads it, for the
// scroll code and for drawing its indicator.
#pragma once

#include "qel_core/geometry/scroll_geometry.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::scroll {

// The view must have a scroll state.
qel_core::geometry::ScrollGeometry geometry_of(const view::View& view);

}  // namespace qel_platform_windows::scroll
