// The parts of a window's frame that views of an app-drawn title bar take
// over: which part a window point has (a resize edge, a caption button, a
// drag region or none), and the set of views that carry one.
//
// The walk goes from the view under the point up to the root; the first
// view that declares a part decides, a view marked not to drag ends the
// walk, and a list or a view the script presses (onPress, onLongPress,
// onPressIn, onPressOut, onTouch) is content: a button in a drag region
// takes its press. A point on hosted content (a text field) is content.
#pragma once

#include <cstdint>

#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

enum class ChromeRole : std::uint8_t { ResizeEdge = 0, WindowButton = 1, DragRegion = 2, None = 255 };

struct ChromeRegion {
  ChromeRole role = ChromeRole::None;
  // The edge (0 to 7: top, bottom, left, right, top-left, top-right,
  // bottom-left, bottom-right) or the button (0 minimise, 1 maximise, 2
  // close).
  std::uint8_t index = 0;
  // The deepest view under the point; none with no part.
  view::ViewRef view;
};

// The part at (x, y) of the window whose root is `root` (its logical
// pixels); none at once while no view of the surface carries a part.
ChromeRegion chrome_region_at(const mount::WindowTables& tables, view::View& root, float x, float y);

// Mounting replaced the view's semantics: the view enters the set when it
// carries a part, and leaves it otherwise.
void update_chrome_views(mount::WindowTables& tables, const view::View& view);

}  // namespace qel_platform_windows::input
