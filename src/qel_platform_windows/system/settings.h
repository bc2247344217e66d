// The user's system settings as the script's environment carries them: the
// locale with its regional conventions (hour cycle, first day of the week,
// measurement system, temperature unit), the preferred interface
// languages, the apps' dark theme, the text scale, and whether motion is
// reduced, the interface reads right to left and a screen reader runs.
//
// `read_system_settings` asks the system afresh at every call: the user's
// locale (its name's keywords, "en_US@fw=sun" or "-u-hc-h12", over the
// defaults of its language and region, and the locale's own time format,
// first day and measurement over both), the registry's AppsUseLightTheme
// and TextScaleFactor (100 to 225 percent; anything else is 1.0) and the
// system parameters. A value that cannot be read keeps its default; a read
// never fails. `apply_system_settings` merges a read into the surface's
// environment, with the system's time zone (system/time_zone.h; "UTC"
// when there is none), and commits it (sent to the engine when it
// changed). They run as a pair when the engine starts and when the system
// reports a change of its settings.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::system {

inline constexpr std::u16string_view kPersonalizeKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::u16string_view kAppsUseLightTheme = u"AppsUseLightTheme";
inline constexpr std::u16string_view kAccessibilityKey = u"Software\\Microsoft\\Accessibility";
inline constexpr std::u16string_view kTextScaleFactor = u"TextScaleFactor";
inline constexpr std::string_view kFallbackLocale = "en-US";
inline constexpr std::string_view kFallbackTimeZone = "UTC";
inline constexpr uint8_t kHourCycleUnspecified = 255;
inline constexpr size_t kMaxLanguages = 8;
// The room of the environment's time-zone text, in bytes.
inline constexpr size_t kTimeZoneRoom = 63;

struct SystemSettings {
  std::string locale{kFallbackLocale};
  float text_scale = 1.0f;
  uint8_t temperature_unit = 0;    // 0 celsius, 1 fahrenheit
  uint8_t measurement_system = 0;  // 0 metric, 1 US, 2 UK
  uint8_t hour_cycle = kHourCycleUnspecified;  // 0 h11, 1 h12, 2 h23, 3 h24
  uint8_t first_day = 0;                       // 1 Monday to 7 Sunday, 0 unspecified
  std::array<std::string, kMaxLanguages> languages{};
  uint8_t language_count = 1;
  bool dark = false;
  bool reduce_motion = false;
  bool right_to_left = false;
  bool screen_reader = false;
  friend bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

SystemSettings read_system_settings();
void apply_system_settings(surface::Surface& surface, const SystemSettings& settings);

// The hour cycle of a time format: its first pattern letter outside
// apostrophe-quoted text, "H" h23, "h" h12, "K" h11, "k" h24; none without.
std::optional<uint8_t> hour_cycle_of_time_format(std::u16string_view format);
// The text scale of a TextScaleFactor value (percent).
float text_scale_of(std::optional<uint32_t> factor);
// The environment's time-zone text for a zone id: "UTC" for none, for an
// empty one and for one past its room.
std::string time_zone_text(std::optional<std::string_view> zone);

}  // namespace qel_platform_windows::system
