// The system's time zone as an IANA id, as the system settings report it to
// the engine's Intl support: the system's zone key name (the Windows name,
// "W. Europe Standard Time") looked up in ICU's Windows zone table, whose
// main zone for the name is the answer ("Europe/Berlin"). "UTC" when the
// system names no zone, ICU's time-zone function is missing, the name is
// unknown, or the id found is empty, longer than 64 UTF-16 units or does
// not decode. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_platform_windows::system {

// The longest id taken, in UTF-16 units, and the longest key name read.
inline constexpr std::size_t kZoneIdUnits = 64;
inline constexpr std::size_t kZoneKeyUnits = 128;

// The IANA id of a Windows zone key name (up to its first NUL, at most
// kZoneKeyUnits units), or "UTC".
std::string iana_zone_for_key(std::u16string_view key_name);

// The system's zone, or "UTC".
std::string system_time_zone();

}  // namespace qel_platform_windows::system
