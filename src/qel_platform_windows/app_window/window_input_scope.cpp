/*
 * Swaps a further window's root view into the surface's single hit-test slot and later restores
 * what was there. Scopes can nest, because each guard holds the earlier value, provided they are
 * left in reverse order of entry.
 */
#include "qel_platform_windows/app_window/window_input_scope.h"

#include <utility>

#include "qel_platform_windows/app_window/app_windows.h"

namespace qel_platform_windows::app_window {

std::optional<WindowInputGuard> enter_window_input(surface::Surface& surface, std::uint32_t window_id) {
  if (window_id == qel_core::records::kRootNode) return std::nullopt;
  const AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window || !window->root_view) return std::nullopt;
  return WindowInputGuard{std::exchange(surface.pointer.hit_test_root, window->root_view)};
}

void leave_window_input(surface::Surface& surface, WindowInputGuard guard) {
  surface.pointer.hit_test_root = std::move(guard.previous);
}

}  // namespace qel_platform_windows::app_window
