#include "qel_platform_windows/app_window/composition.h"

#include "os/env/env.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/background.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app_window {

bool composes(const shell::ResolvedAttributes& attributes) {
  if (attributes.transparent || attributes.ignore_pointer || attributes.box_none) return true;
  const auto build = static_cast<std::uint32_t>(os::env::os_version() >> 32);
  return attributes.backdrop != shell::WindowBackdrop::None && build >= surface::kFirstBackdropBuild;
}

void attach_composition(os::window::Hwnd hwnd, const shell::ResolvedAttributes& attributes,
                        render::WindowRender& render) {
  if (!composes(attributes)) return;
  auto composition = compose::create_window_composition(hwnd);
  if (!composition) {
    QEL_WARN("qel_platform_windows::app_window", kNoComposition, os::system_message(composition.error().hr));
    return;
  }
  render.hosts.composition = std::move(*composition);
}

}  // namespace qel_platform_windows::app_window
