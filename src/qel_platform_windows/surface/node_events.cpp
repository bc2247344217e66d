#include "qel_platform_windows/surface/node_events.h"

#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/chrome/frame.h"

namespace qel_platform_windows::surface {

namespace {

constexpr std::uint64_t kAppearanceLight = 1;
constexpr std::uint64_t kAppearanceDark = 2;

// The title bars of the main window and of every open further window.
void shade_title_bars(Surface& surface, bool dark) {
  if (const os::window::Hwnd main = surface.window_cell ? surface.window_cell->get() : os::window::Hwnd{}) {
    chrome::set_dark_frame(dark, main);
  }
  const auto windows = surface.app_windows.borrow();
  for (const app_window::AppWindowRef& window : *windows) {
    if (window && !window->closed && window->hwnd) chrome::set_dark_frame(dark, window->hwnd);
  }
}

void apply_appearance(Surface& surface, std::uint64_t appearance) {
  const bool dark = appearance == kAppearanceDark    ? true
                    : appearance == kAppearanceLight ? false
                                                     : surface.environment.color_scheme;
  const std::uint8_t shade = dark ? 1 : 0;
  if (surface.dark == shade) return;
  surface.dark = shade;
  shade_title_bars(surface, dark);
}

}  // namespace

void apply_node_events(Surface& surface, std::span<const qel_core::tree::NodeEvent> events) {
  for (const qel_core::tree::NodeEvent& event : events) {
    if (event.kind == qel_core::tree::kNodeEventAppearance) {
      apply_appearance(surface, event.word);
    } else {
      (void)key_bindings::apply_key_event(surface.key_capture, event);
    }
  }
}

}  // namespace qel_platform_windows::surface
