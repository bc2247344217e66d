#include "qel_platform_windows/app_window/render_entry.h"

#include <utility>

#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/navigation/surface_link.h"
#include "qel_platform_windows/popup/overlay_drawing.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/resize_wait.h"
#include "qel_util/code_pages.h"

namespace qel_platform_windows::app_window {

void render_window(surface::Surface& surface, os::window::Hwnd hwnd) {
  WindowDataRef data = window_data_of(hwnd);
  if (data && data->kind == WindowKind::Secondary) {
    if (AppWindowRef record = window_record_by_id(surface, data->window_id)) render_app_window(surface, *record);
    return;
  }
  if (!data || !data->render || !surface.root_view) return;
  // A frame never draws a tree that mounting holds; it asks for another
  // paint, which comes once the queue is empty and the tree free.
  if (surface.mount_table.is_borrowed()) {
    os::window::invalidate_rect(hwnd, nullptr, false);
    return;
  }
  // The page's first frame waits for its layout at the window's size; the
  // end of the wait asks for the paint again.
  if (!surface.root_view->children().empty() && surface::first_frame_held(surface)) {
    data->render->invalidated = false;
    return;
  }
  // The first frame with the application's views ends the start: the code
  // that only the start ran leaves the resident set before this frame's
  // buffers join it.
  if (!surface.root_view->children().empty()) {
    (void)qel_util::code_pages::release_start_code();
    // The page's first frame ends the start, and the window may show it for
    // a while: from its present on it keeps only its rows' runs, as the
    // window's first frame does, and the next frame makes its pixels again.
    if (!std::exchange(data->render->page_drawn, true) && data->render->target) {
      data->render->target->chain->pack_next_present();
    }
  }
  const render::FrameReport report = render::render_window_frame(*data->render, hwnd, *surface.root_view,
                                                                 main_frame_background(surface), &surface.shader_views,
                                                                 surface.key);
  // The overlays draw last, into their own windows.
  popup::draw_overlays(surface);
  if (report.device_lost) navigation::after_device_loss(surface);
  if (!report.presented) return;
  surface::record_frame(surface, report.draw, report.present, report.coverage, report.canvas);
  if (surface.frame_hook) surface.frame_hook();
}

}  // namespace qel_platform_windows::app_window
