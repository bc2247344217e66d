/*
 * Decides whether a key-down is a plain F11, finds the window it is for and toggles that window's
 * mode; each refusal returns false before anything has changed.
 */
#include "qel_platform_windows/app_window/full_screen_key.h"

#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/modes.h"

namespace qel_platform_windows::app_window {

bool full_screen_key(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& key) {
  constexpr uint32_t kModifiers = keys::kShiftBit | keys::kCtrlBit | keys::kAltBit | keys::kWinBit;
  if (!key.down || key.virtual_key != kFullScreenKey || (key.modifiers & kModifiers) != 0) return false;
  os::window::Hwnd hwnd = surface.window_cell->get();
  if (window != qel_core::records::kRootNode) {
    // An id without a window record refuses the key.
    const AppWindowRef record = window_record_by_id(surface, window);
    if (!record) return false;
    hwnd = record->hwnd;
  }
  // Asked before the repeat check, so a repeat on a window that may not change mode is refused as
  // well.
  if (!window_state::can_toggle_full_screen(hwnd)) return false;
  if (!key.repeat) window_state::toggle_full_screen(hwnd);
  return true;
}

}  // namespace qel_platform_windows::app_window
