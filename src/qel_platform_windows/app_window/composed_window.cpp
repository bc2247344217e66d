/*
 * Decides from a window's attributes whether it composes, makes its composition, and picks the
 * colour its frames are cleared with. The colour depends on the composition stored in the window's
 * render data, so a window whose composition failed gets the opaque background.
 */
#include "qel_platform_windows/app_window/composed_window.h"

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/background.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app_window {

namespace {

bool backdrop_drawn(const shell::ResolvedAttributes& a) {
  // The high half of os_version() is compared as the build number.
  return a.backdrop != shell::WindowBackdrop::None &&
         static_cast<std::uint32_t>(os::env::os_version() >> 32) >= surface::kFirstBackdropBuild;
}

}  // namespace

bool composes(const shell::ResolvedAttributes& a) {
  return a.transparent || a.ignore_pointer || a.box_none || backdrop_drawn(a);
}

// Narrower than composes: a window that composes only to let the pointer through still clears
// opaque.
bool clears_transparent(const shell::ResolvedAttributes& a) { return a.transparent || backdrop_drawn(a); }

void attach_composition(WindowData& data, os::window::Hwnd hwnd) {
  // The composition is stored in the render data, so that must exist first.
  if (!data.render || !composes(data.attributes)) return;
  auto made = compose::create_window_composition(hwnd);
  if (!made) {
    QEL_WARN(kLogTarget, fmt::runtime(kNoComposition), os::system_message(made.error().hr));
    return;
  }
  data.render->composition = std::move(*made);
}

std::uint32_t background_colour(surface::Surface& surface, std::uint32_t window_id) {
  if (const AppWindowRef window = window_record_by_id(surface, window_id)) {
    const WindowDataRef data = window_data_of(window->hwnd);
    if (data && data->render && data->render->composition && clears_transparent(data->attributes)) return 0;
    // Another overload, taking the surface alone, not a recursion.
    return background_colour(surface);
  }
  return main_frame_background(surface);
}

}  // namespace qel_platform_windows::app_window
