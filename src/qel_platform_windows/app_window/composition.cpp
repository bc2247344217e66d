/*
 * Tells which windows draw through a composition, creates it, and chooses the clear colour to
 * match. attach_composition writes the result into the caller's render data, and background_colour
 * later looks for it there, so until it is attached a window clears with an opaque background
 * whatever its attributes ask for.
 */
#include "qel_platform_windows/app_window/composition.h"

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

bool backdrop_drawn(const shell::ResolvedAttributes& attributes) {
  // The build number is read from the upper 32 bits of the version value.
  const auto build = static_cast<std::uint32_t>(os::env::os_version() >> 32);
  return attributes.backdrop != shell::WindowBackdrop::None && build >= surface::kFirstBackdropBuild;
}

}  // namespace

bool composes(const shell::ResolvedAttributes& attributes) {
  return attributes.transparent || attributes.ignore_pointer || attributes.box_none || backdrop_drawn(attributes);
}

// Letting presses through is no reason to clear transparent, so those two attributes are absent
// here.
bool clears_transparent(const shell::ResolvedAttributes& attributes) {
  return attributes.transparent || backdrop_drawn(attributes);
}

void attach_composition(os::window::Hwnd hwnd, const shell::ResolvedAttributes& attributes,
                        render::WindowRender& render) {
  if (!composes(attributes)) return;
  auto composition = compose::create_window_composition(hwnd);
  // After a failure the render data is left as it was, which background_colour reads as opaque.
  if (!composition) {
    QEL_WARN("qel_platform_windows::app_window", kNoComposition, os::system_message(composition.error().hr));
    return;
  }
  render.hosts.composition = std::move(*composition);
}

std::uint32_t background_colour(surface::Surface& surface, std::uint32_t window_id) {
  if (const AppWindowRef window = window_record_by_id(surface, window_id)) {
    const WindowDataRef data = window_data_of(window->hwnd);
    // Needs both a composition that was made and attributes that ask for transparency.
    if (data && data->render && data->render->hosts.composition && clears_transparent(data->attributes)) return 0;
    return background_colour(surface);
  }
  return main_frame_background(surface);
}

}  // namespace qel_platform_windows::app_window
