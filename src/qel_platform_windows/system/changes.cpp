/*
 * Turns system notifications into state that the surface publishes. The activation, session and
 * display handlers write a flag into surface::thread_conditions() and then call
 * publish_window_metrics, so the write has to come first. A resume instead commits a changed copy
 * of the surface's environment. An appearance change rereads the palette and the system settings
 * before it repaints, and goes on to the screens only for WM_SETTINGCHANGE.
 */
#include "qel_platform_windows/surface/appearance_refresh.h"
#include "qel_platform_windows/system/changes.h"

#include <array>
#include <cstring>

#include "os/registry/registry.h"
#include "os/session/session.h"
#include "os/session/session_values.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/display_list.h"
#include "qel_platform_windows/system/settings.h"

namespace qel_platform_windows::system {

namespace {

constexpr size_t kPaletteRoom = 32;
constexpr size_t kLeastPalette = 24;

// Reads palette[at] to palette[at + 2] unchecked, so the caller tests the length first. Bytes 00
// 78 D4 give 0x0078D4FF. Each byte is widened before the shift, because a promoted signed int
// could overflow at 24 bits.
uint32_t rgba(std::span<const uint8_t> palette, size_t at) {
  return uint32_t{palette[at]} << 24 | uint32_t{palette[at + 1]} << 16 | uint32_t{palette[at + 2]} << 8 | 0xFF;
}

}  // namespace

std::optional<surface::AccentColours> accent_from_palette(std::span<const uint8_t> palette) {
  if (palette.size() < kLeastPalette) return std::nullopt;
  return surface::AccentColours{.accent = rgba(palette, 16), .accent_light = rgba(palette, 4)};
}

std::optional<surface::AccentColours> read_accent_colours() {
  std::array<uint8_t, kPaletteRoom> buffer{};
  uint32_t size = buffer.size();
  const uint32_t status = os::registry::get_value(os::registry::Root::current_user, kAccentKey, kAccentPalette,
                                                  os::registry::RRF_RT_REG_BINARY, nullptr, buffer, &size);
  if (status != 0) return std::nullopt;
  // The clamp keeps first() within the buffer whatever length was reported; a value under 24 bytes
  // then yields no colours.
  return accent_from_palette(std::span<const uint8_t>(buffer).first(std::min<size_t>(size, buffer.size())));
}

void refresh_appearance(surface::Surface& surface, uint32_t message) {
  // Assigned even when the read finds nothing, so a removed palette clears the earlier colours.
  surface::thread_conditions().accent = read_accent_colours();
  apply_system_settings(surface, read_system_settings());
  surface::apply_appearance(surface);
  if (message == os::window::WM_SETTINGCHANGE) refresh_screens(surface);
}

void set_app_active(surface::Surface& surface, bool active) {
  surface::thread_conditions().application_active = active;
  surface::publish_window_metrics(surface);
}

void power_event(surface::Surface& surface, os::window::WParam wparam, os::window::LParam lparam) {
  if (wparam == os::session::PBT_APMRESUMEAUTOMATIC) {
    // The count is raised on a copy, so surface.environment stays unchanged until
    // commit_environment receives the new value.
    qel_core::ambient::AmbientEnvironment copy = surface.environment;
    ++copy.wake_count;
    surface::commit_environment(surface, std::move(copy));
    return;
  }
  // For this event lparam carries a pointer, so null is ruled out before the cast.
  if (wparam != os::session::PBT_POWERSETTINGCHANGE || lparam == 0) return;
  const auto* setting = reinterpret_cast<const os::session::PowerBroadcastSetting*>(static_cast<intptr_t>(lparam));
  // The copy below takes four bytes, hence a payload of three or fewer is ignored.
  if (!(setting->power_setting == os::session::GUID_CONSOLE_DISPLAY_STATE) || setting->data_length <= 3) return;
  uint32_t state = 0;
  std::memcpy(&state, setting->data.data(), sizeof(state));
  // Only the off state sets the flag; a dimmed display counts as on.
  surface::thread_conditions().display_off = state == static_cast<uint32_t>(os::session::DisplayState::off);
  surface::publish_window_metrics(surface);
}

// Lock and connection are separate flags: reconnecting to a locked session leaves session_locked
// set. Other codes change neither flag but still publish.
void session_event(surface::Surface& surface, os::window::WParam wparam) {
  surface::ThreadConditions& c = surface::thread_conditions();
  switch (wparam) {
    case os::session::WTS_SESSION_LOCK: c.session_locked = true; break;
    case os::session::WTS_SESSION_UNLOCK: c.session_locked = false; break;
    case os::session::WTS_CONSOLE_DISCONNECT:
    case os::session::WTS_REMOTE_DISCONNECT: c.session_disconnected = true; break;
    case os::session::WTS_CONSOLE_CONNECT:
    case os::session::WTS_REMOTE_CONNECT: c.session_disconnected = false; break;
    default: break;
  }
  surface::publish_window_metrics(surface);
}

void refresh_screens(surface::Surface& surface) {
  if (screens::refresh()) send_display_list(surface);
  app_window::report_main_state(surface);
}

}  // namespace qel_platform_windows::system
