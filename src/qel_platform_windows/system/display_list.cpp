/*
 * Copies the public part of the cached screens into a list and sends it to the surface's engine.
 */
#include "qel_platform_windows/system/display_list.h"

#include "qel_engine/event_senders.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::system {

std::vector<qel_core::ambient::Display> display_list() {
  // Kept for the whole function, because the loop reads the entries through it.
  const screens::CacheRef cache;
  std::vector<qel_core::ambient::Display> displays;
  displays.reserve(cache.entries().size());
  for (const screens::ScreenEntry& entry : cache.entries()) displays.push_back(screens::public_screen(entry));
  return displays;
}

void send_display_list(surface::Surface& surface) {
  auto handle = surface.engine_handle.borrow();
  // The list is built only when an engine is there to receive it.
  if (*handle) qel_engine::event_senders::send_screens_report((*handle)->sender, display_list());
}

}  // namespace qel_platform_windows::system
