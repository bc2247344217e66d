// The input scope of a further window: while one of its messages (or one of
// an overlay it owns) runs through the input code, the window's root view is
// the root that input is hit-tested against. The main window needs none:
// an empty slot means the main window's root.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::app_window {

// What the slot held before the scope was entered.
struct WindowInputGuard {
  view::ViewRef previous;
};

// For an open further window's id: its root view goes into the surface's
// input root slot and the guard keeps the slot's previous value. Any other
// id (the main window's included) leaves the slot alone and gives none.
std::optional<WindowInputGuard> enter_window_input(surface::Surface& surface, std::uint32_t window_id);

// Puts the previous value back.
void leave_window_input(surface::Surface& surface, WindowInputGuard guard);

// Enters on construction and leaves on destruction.
class WindowInputScope {
 public:
  WindowInputScope(surface::Surface& surface, std::uint32_t window_id)
      : surface_(surface), guard_(enter_window_input(surface, window_id)) {}
  ~WindowInputScope() {
    if (guard_) leave_window_input(surface_, std::move(*guard_));
  }
  WindowInputScope(const WindowInputScope&) = delete;
  WindowInputScope& operator=(const WindowInputScope&) = delete;

 private:
  surface::Surface& surface_;
  std::optional<WindowInputGuard> guard_;
};

}  // namespace qel_platform_windows::app_window
