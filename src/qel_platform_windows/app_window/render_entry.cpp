#include "qel_platform_windows/app_window/render_entry.h"

#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/render/window_frame.h"

namespace qel_platform_windows::app_window {

void render_window(surface::Surface& surface, os::window::Hwnd hwnd) {
  WindowDataRef data = window_data_of(hwnd);
  if (!data || !data->render || !surface.root_view) return;
  // A frame never draws a tree that mounting holds; it asks for another
  // paint, which comes once the queue is empty and the tree free.
  if (surface.mount_table.is_borrowed()) {
    os::window::invalidate_rect(hwnd, nullptr, false);
    return;
  }
  if (render::render_window_frame(*data->render, hwnd, *surface.root_view) && surface.frame_hook) {
    surface.frame_hook();
  }
}

}  // namespace qel_platform_windows::app_window
