/*
 * Reads the main window's saved placement and brings the hidden window on screen. The stored text
 * goes through read_placement_text into a WindowPlacement, the form place_and_show_main_window
 * takes as `saved`. A saved placement wins outright: the manifest's size, position and mode are
 * then not looked at. Both ways end in the same show and pending-mode calls.
 */
#include "qel_platform_windows/app/main_placement.h"

#include <variant>

#include "qel_core/decode/placement.h"
#include "qel_platform_windows/app_window/window_commands.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {

std::optional<window_state::WindowPlacement> read_saved_placement(const StorageOpener& open) {
  if (!open) return std::nullopt;
  const StorageContents contents = open();
  if (!contents) {
    QEL_WARN(kPlacementLogTarget, kPlacementUnreadable, contents.error());
    return std::nullopt;
  }
  const auto it = contents->find(kMainPlacementKey);
  if (it == contents->end()) return std::nullopt;
  const auto read = qel_core::placement::read_placement_text(it->second);
  if (!read) return std::nullopt;
  const qel_core::placement::Bounds& b = read->bounds;
  // The mode is converted by its number, so both enums must give the same number to the same mode.
  return window_state::WindowPlacement{{b.origin.x, b.origin.y, b.size.width, b.size.height},
                                       static_cast<window_state::WindowMode>(read->mode)};
}

void place_and_show_main_window(os::window::Hwnd hwnd, const std::optional<qel_engine::ManifestWindow>& window,
                                const std::optional<window_state::WindowPlacement>& saved) {
  if (!hwnd || window_state::is_child_window(hwnd)) return;
  if (saved) {
    window_state::apply_placement(hwnd, *saved);
  } else {
    // Stays empty when neither the manifest nor the window gives two sides of at least 1.
    // Positioning is then skipped, but the mode is still set. A manifest size of 800 by 0 falls
    // through to the measured client size.
    std::optional<std::pair<float, float>> size;
    if (window && window->default_size && window->default_size->width >= 1 && window->default_size->height >= 1) {
      size = std::pair{window->default_size->width, window->default_size->height};
    } else if (auto measured = window_state::client_size_logical(hwnd);
               measured && measured->first >= 1 && measured->second >= 1) {
      size = measured;
    }
    if (size) {
      const auto& [width, height] = *size;
      const std::optional<screens::DisplayId> display =
          window && window->display ? std::optional<screens::DisplayId>(*window->display) : std::nullopt;
      if (window && window->default_position) {
        // Left empty for a position that is not a point; place_on_screen then gets the size and
        // display alone.
        std::optional<window_state::LogicalPoint> point;
        if (const auto* at = std::get_if<qel_engine::WindowPoint>(&*window->default_position)) {
          point = window_state::LogicalPoint{static_cast<float>(at->x), static_cast<float>(at->y)};
        }
        window_state::place_on_screen(hwnd, width, height, point, std::nullopt, display);
      } else {
        const std::optional<std::pair<float, float>> client = window_state::client_size_logical(hwnd);
        // Resizes on a difference: a manifest size of 800 by 600 over a client area of 640 by 480
        // does, a size just measured from the window normally does not.
        if (!client || *client != *size) window_state::set_logical_content_size(hwnd, width, height);
        window_state::ensure_on_screen(hwnd, width, height);
      }
    }
    const auto mode = window && window->default_mode ? *window->default_mode : qel_engine::WindowMode::normal;
    window_state::set_mode(hwnd, static_cast<window_state::WindowMode>(mode));
  }
  app_window::show(hwnd);
  app_window::apply_pending_mode(hwnd);
}

}  // namespace qel_platform_windows::app
