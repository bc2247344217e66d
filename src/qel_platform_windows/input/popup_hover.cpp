/*
 * Finds the window under the cursor, checks that it is one of this window's popups, and posts the
 * move to its queue, so no popup code runs inside this call.
 */
#include "qel_platform_windows/input/popup_hover.h"

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/popup/overlay_windows.h"

namespace qel_platform_windows::input {

namespace w = os::window;

bool forward_move_to_popup(surface::Surface& surface, w::Hwnd window) {
  const w::Point cursor = w::get_cursor_pos();
  const w::Hwnd under = w::window_from_point(cursor);
  if (!under) return false;
  const popup::PopupWindowRef entry = popup::entry_of_window(surface, under);
  // Another window's popup, or a window that is no popup, gets nothing.
  if (!entry || entry->owner_window != window) return false;
  const w::Point client = w::screen_to_client(under, cursor);
  (void)w::post_message(under, w::WM_MOUSEMOVE, 0, w::make_lparam(client.x, client.y));
  return true;
}

}  // namespace qel_platform_windows::input
