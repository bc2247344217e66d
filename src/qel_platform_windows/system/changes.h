// System changes as the main window's procedure learns them, kept in the
// UI thread's conditions and published with the window metrics: the
// accent colours, the application's activation, the session's lock and
// connection, the console display's power and resuming from sleep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "os/window/types.h"
#include "qel_platform_windows/surface/visibility.h"

namespace qel_platform_windows::system {

inline constexpr std::u16string_view kAccentKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
inline constexpr std::u16string_view kAccentPalette = u"AccentPalette";

// The accent colours of a palette of at least 24 bytes (RGBA, alpha 0xFF):
// the accent from bytes 16 to 18, the light accent from bytes 4 to 6.
std::optional<surface::AccentColours> accent_from_palette(std::span<const uint8_t> palette);
// The user's palette from the registry; none when it is missing or short.
std::optional<surface::AccentColours> read_accent_colours();

// The appearance messages: the accent colours and the system settings
// read again (system/settings.h) and every window repainted; after WM_SETTINGCHANGE the screens too (work areas may have
// moved).
void refresh_appearance(surface::Surface& surface, uint32_t message);
void set_app_active(surface::Surface& surface, bool active);
// WM_POWERBROADCAST: a resume counts in the environment (so the engine
// sees a change after sleep); the console display's state.
void power_event(surface::Surface& surface, os::window::WParam wparam, os::window::LParam lparam);
// WM_WTSSESSION_CHANGE: lock and connection.
void session_event(surface::Surface& surface, os::window::WParam wparam);
// The screens enumerated again: the engine gets them when they changed,
// and the main window's state is reported.
void refresh_screens(surface::Surface& surface);

}  // namespace qel_platform_windows::system
