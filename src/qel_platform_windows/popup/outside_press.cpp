/*
 * Decides which window messages count as presses outside popups and turns presses into engine
 * messages. Both reporting functions first search the surface's overlay list for a popup owned by
 * the pressed window or tree and send nothing when there is none. The list's borrow ends before a
 * message is sent, so whatever the engine does in response does not meet a list still borrowed
 * here.
 */
#include "qel_platform_windows/popup/outside_press.h"

#include <algorithm>

#include "os/window/input.h"
#include "os/window/monitors.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/popup/popup_window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::popup {

namespace w = os::window;

bool is_outside_press(std::uint32_t message, w::WParam wparam) {
  switch (message) {
    // wParam is 0 when the application is being deactivated; gaining activation is not a press.
    case w::WM_ACTIVATEAPP: return wparam == 0;
    case w::WM_NCLBUTTONDOWN:
    case w::WM_NCLBUTTONDBLCLK:
    case w::WM_NCRBUTTONDOWN:
    case window::MSG_OUTSIDE_PRESS: return true;
    default: return false;
  }
}

void report_outside_press(surface::Surface& surface, w::Hwnd hwnd) {
  std::uint32_t owner_id = 0;
  {
    auto list = surface.overlay_windows.borrow();
    for (const PopupWindowRef& entry : *list) {
      if (entry && entry->owner_window == hwnd) {
        owner_id = entry->owner_id;
        break;
      }
    }
  }
  // 0 stands for "no popup found", so an owner id of 0 is never reported.
  if (owner_id == 0) return;
  // A DPI of 0 means the window handle was not valid; 96 gives a scale of 1.
  std::uint32_t dpi = w::get_dpi_for_window(hwnd);
  if (dpi == 0) dpi = 96;
  // The main window, id 1, uses the scale its environment records. Other windows go by their DPI:
  // 144 gives 1.5.
  const double scale = owner_id == 1 && surface.environment.window ? surface.environment.window->scale_factor : dpi / 96.0;
  // The pointer is asked for here because the function gets no position, and a message such as
  // WM_ACTIVATEAPP carries none.
  const w::Point cursor = w::get_cursor_pos();
  const w::Point origin = w::client_to_screen(hwnd, {0, 0});
  const double s = scale > 0 ? scale : 1.0;
  qel_core::messages::PopupPressPosition press;
  // Physical pixels from the client origin become logical ones: a cursor at x 400 with the origin
  // at 100 and a scale of 1.5 gives 200. A press on the frame can give negative values.
  press.position = {static_cast<float>((cursor.x - origin.x) / s), static_cast<float>((cursor.y - origin.y) / s)};
  press.window = owner_id;
  surface::send_engine_message(surface, qel_core::messages::EngineEvent{std::move(press)});
}

bool report_press_on_node(surface::Surface& surface, const view::View& root, const view::View& hit, float x, float y) {
  bool owns_popup = false;
  {
    auto list = surface.overlay_windows.borrow();
    // Compares root addresses, so a popup owned by another window's tree does not count.
    owns_popup = std::any_of(list->begin(), list->end(),
                             [&](const PopupWindowRef& entry) { return entry && entry->owner_root.get() == &root; });
  }
  if (!owns_popup) return false;
  qel_core::messages::NodePointerPosition press;
  press.position = {x, y};
  press.node = hit.node_id;
  surface::send_engine_message(surface, qel_core::messages::EngineEvent{std::move(press)});
  return true;
}

void report_press_end(surface::Surface& surface, std::uint32_t node) {
  surface::send_engine_message(surface, qel_core::messages::EngineEvent{qel_core::messages::NodePressEnd{node}});
}

}  // namespace qel_platform_windows::popup
