#include "qel_platform_windows/surface/background.h"

#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/composition.h"
#include "qel_platform_windows/render/window_frame.h"

namespace qel_platform_windows::surface {

bool has_see_through_background(Surface& surface) {
  const os::window::Hwnd hwnd = surface.window_cell->get();
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  // The chain is the main window's: without its record there is none. A
  // composed window shows through before its first chain is made too.
  if (!data || !data->render) return false;
  const render::WindowTarget* target = data->render->target.get();
  const bool keeps_alpha = target != nullptr && target->chain && !target->chain->opaque();
  if (!data->render->hosts.composition && !keeps_alpha) return false;
  return app_window::clears_transparent(data->attributes);
}

}  // namespace qel_platform_windows::surface
