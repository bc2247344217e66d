/*
 * Looks up a window's record to give its id or start its tracking timer, and works out and paints
 * the plain background. The frame colour and the painted colour both depend on the same
 * see-through test, so a window that shows what is behind it gets neither.
 */
#include "qel_platform_windows/app_window/window_helpers.h"

#include "os/window/appearance.h"
#include "os/window/timers.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/background.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

std::optional<uint32_t> window_id_from_hwnd(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  if (!data) return std::nullopt;
  if (data->kind == WindowKind::Main) return kMainWindowId;
  // Id 0 marks a secondary window that has not been numbered yet.
  if (data->window_id == 0) return std::nullopt;
  return data->window_id;
}

void request_frame_timer(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  if (!data) return;
  data->frame_requested = true;
  (void)w::set_timer(hwnd, window::kPointerTrackingTimer, kPointerTrackingMs, nullptr);
}

uint32_t background_colour(const surface::Surface& surface) {
  // 0 - 1 is all ones (white); 1 - 1 leaves only RGB(10, 10, 10), opaque.
  return (static_cast<uint32_t>(surface.dark != 0 ? 1 : 0) - 1u) | 0x0A0A0AFFu;
}

uint32_t main_frame_background(surface::Surface& surface) {
  return surface::has_see_through_background(surface) ? 0u : background_colour(surface);
}

// Reorders the bytes and drops the alpha: 0x112233FF gives 0x11 from the top byte, 0x2200 and
// 0x330000, together the GDI colour 0x332211.
void fill_background(w::Hwnd hwnd, uint32_t rgba) {
  // GDI colours keep red in the low byte, then green, then blue.
  const uint32_t colour = (rgba >> 24) | ((rgba >> 8) & 0xFF00u) | ((rgba << 8) & 0xFF'0000u);
  const w::Hdc dc = w::get_dc(hwnd);
  if (!dc) return;
  (void)w::fill_rect(dc, w::get_client_rect(hwnd), colour);
  (void)w::release_dc(hwnd, dc);
}

void fill_main_background(surface::Surface& surface, w::Hwnd hwnd) {
  if (!surface::has_see_through_background(surface)) fill_background(hwnd, background_colour(surface));
}

}  // namespace qel_platform_windows::app_window
