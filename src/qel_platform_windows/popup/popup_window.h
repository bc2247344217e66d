// The records of overlays shown in popup windows of their own.
//
// An overlay is a view that is a direct child of a window's root view and
// whose paint record names the element it follows in reading order (the
// core sets it for every placed overlay). Each overlay with a window has a
// `PopupWindow` in its surface's overlay list: a top-level window of class
// QelPopup owned by the window that shows the overlay, placed in screen
// pixels over the overlay's painted extent plus a margin, and shown through
// a composition of its own. Kept here apart from the code that makes them,
// so that the surface record can hold them without that code's headers.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "os/handles.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::compose {
struct WindowComposition;
}
namespace qel_platform_windows::render {
struct WindowTarget;
}

namespace qel_platform_windows::popup {

struct PopupWindow {
  view::ViewRef view;
  // The root view of the window that shows the overlay, that window and its
  // id (1 the surface's main window).
  view::ViewRef owner_root;
  os::Hwnd owner_window;
  std::uint32_t owner_id = 1;
  std::shared_ptr<compose::WindowComposition> composition;
  os::Hwnd window;
  // None until the first draw.
  qel_js::borrow::BorrowCell<std::unique_ptr<render::WindowTarget>> render_state;
  // The window's rectangle in screen pixels, margin included.
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The view's change epoch and the surface's redraw stamp the last good
  // frame showed; none: the window is to be drawn again.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> drawn;
  // The owner's scale at the last placement (pixels per logical unit).
  float scale = 1;
  // Shown once (after its first complete frame).
  bool shown = false;
  // The window was destroyed (the record may live on a little).
  bool destroyed = false;

  ~PopupWindow();
};
using PopupWindowRef = std::shared_ptr<PopupWindow>;

// The last work area reported for a window: logical units, relative to the
// window's client origin.
struct WorkAreaEntry {
  os::Hwnd window;
  std::uint32_t window_id = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace qel_platform_windows::popup
