// A native component's own window, shown over its view: made a child of the
// app window that shows the view, placed on the view's rectangle and cut
// to what the view's clipping ancestors leave visible, with the view's
// rounded corners.
#pragma once

#include <cstdint>
#include <optional>

#include "os/handles.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::native {

// The view's rectangle in client pixels of the host window.
struct ChildRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the caller learns of a placement: the child's size and whether it
// is shown.
struct PlacedChild {
  std::int32_t width = 0, height = 0;
  bool shown = false;
};

// Makes `child` a child of `host_window`, hidden (its placement starts
// again); false when the window cannot take it, which is logged.
bool host_child_window(os::Hwnd child, os::Hwnd host_window);

// The corner radius in pixels of a view whose border radii are `radii`
// (top-left, top-right, bottom-right, bottom-left; negative ones count as
// 0) at `scale`: radii whose sum passes a side's length are scaled down
// together, as CSS does, and the largest of them is taken.
std::int32_t corner_radius(const view::View& view, float scale);

// Places the host's child window on `rect` (none: hidden), through the
// placement cache `placement`: nothing is done when the placement did not
// change. A shown child whose clip or radius differs from its rectangle
// gets a window region.
PlacedChild place_child_window(ChildPlacement& placement, surface::Surface& surface,
                               std::optional<os::Hwnd> host_window, const view::View& view, os::Hwnd child,
                               std::optional<ChildRect> rect);

}  // namespace qel_platform_windows::native
