#include "qel_platform_windows/system/time_zone.h"

#include <expected>

#include "os/tz/tz.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::system {

std::string iana_zone_for_key(std::u16string_view key_name) {
  key_name = key_name.substr(0, std::min(key_name.find(u'\0'), kZoneKeyUnits));
  const std::optional<std::u16string> id = os::tz::iana_for_windows_key(key_name, std::nullopt);
  if (!id || id->empty() || id->size() > kZoneIdUnits) return std::string(os::tz::kUtc);
  std::expected<std::string, qel_util::utf::Utf16Error> text = qel_util::utf::utf16_to_utf8(*id);
  return text ? std::move(*text) : std::string(os::tz::kUtc);
}

std::string system_time_zone() {
  // The system's zone by its Windows key name, as the zone information of
  // the system carries it; a zone without one is no zone.
  // A host that names no zone runs on UTC.
  const std::string host = os::tz::host_zone();
  if (host == os::tz::kUtc) return host;
  const std::optional<std::u16string> key = os::tz::windows_key_name_for(host);
  if (!key) return std::string(os::tz::kUtc);
  return iana_zone_for_key(*key);
}

}  // namespace qel_platform_windows::system
