/*
 * Carries the surface's dark setting to its window frames, menu theme and menu bars, then asks for
 * a redraw of everything. The theme is set before the bars are installed or drawn.
 */
#include "qel_platform_windows/surface/appearance_refresh.h"

#include <vector>

#include "os/window/links.h"
#include "os/window/menu.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/chrome/frame.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/visibility.h"

namespace qel_platform_windows::surface {

namespace w = os::window;

// The main window may be missing; it then gets no frame change and the rest still runs.
void apply_appearance(Surface& surface) {
  const bool dark = surface.dark != 0;
  if (const w::Hwnd main = surface.window_cell->get()) chrome::set_dark_frame(dark, main);
  // The handles are copied first: a window procedure that runs during the
  // calls below may change the list.
  std::vector<w::Hwnd> windows;
  for (const app_window::AppWindowRef& window : *surface.app_windows.borrow()) {
    if (window && window->hwnd) windows.push_back(window->hwnd);
  }
  for (const w::Hwnd hwnd : windows) {
    chrome::set_dark_frame(dark, hwnd);
    w::Hwnd root = w::get_ancestor(hwnd, w::GA_ROOT);
    if (!root) root = hwnd;
    // Hidden windows and those under a minimised root are not invalidated, though their frames
    // were already set above.
    if (w::is_window_visible(hwnd) && !w::is_iconic(root)) (void)w::invalidate_rect(hwnd, nullptr, false);
  }
  menu::set_menu_theme(dark);
  bool icons = false;
  // Without an app menu `icons` stays false, and the bars are only redrawn, not installed again.
  if (surface.menus && surface.menus->app_menu) icons = menu::uses_icons(*surface.menus->app_menu);
  for (const w::Hwnd hwnd : menu::menu_bar_windows(surface)) {
    if (icons) {
      menu::install_menu_bar(surface, hwnd);
    } else {
      (void)w::menu::draw_menu_bar(hwnd);
    }
  }
  request_redraw_all(surface);
}

}  // namespace qel_platform_windows::surface
