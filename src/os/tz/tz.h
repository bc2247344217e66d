// Time zones: the host's zone as an IANA id, and the mapping between
// Windows zone key names ("W. Europe Standard Time") and IANA ids, on ICU's
// zone data and the system's zoneinfo files.
//
// host_zone() takes the first candidate of
//   1. TZ, when set and not empty: a leading ":" dropped; an absolute path
//      below the zoneinfo root, or below any folder named "zoneinfo",
//      reduced to the part after it; anything else taken as an id;
//   2. the target of the localtime link, when it lies below such a folder
//      (a relative target is taken from the link's folder);
//   3. the first line of the timezone file, without surrounding white space;
// with the "posix/" or "right/" variant folder before the id dropped, and
// answers it when ICU knows it as a zone id and its zoneinfo file exists
// (the one the C library would read: the TZ path, the link's target, or the
// id below the zoneinfo root). Otherwise, and without any candidate, "UTC":
// a process whose TZ names no zone runs on UTC.
//
// An id is answered as found, not canonicalised ("US/Pacific" stays).
//
// The zones most hosts run on (UTC and its aliases, the large cities' zones)
// are answered from a table of what the zone data says of them, so that a
// process starting on one of them reads none of ICU's zone data.
//
// Switched off (kFeatureTimeZoneFunctions), ICU's zone functions are missing:
// the mappings answer none, available_zones() nothing and host_zone() "UTC".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/testing/available.h"

namespace os::tz {

inline constexpr os::testing::Feature kFeatureTimeZoneFunctions{"os::tz::icu_time_zone_functions"};
inline constexpr std::string_view kUtc = "UTC";

std::string host_zone();

// ICU's Windows zone table: the key name of an IANA id (the one Windows zone
// that covers it, so Europe/Amsterdam and Europe/Berlin give the same name);
// none for an id the table lacks.
std::optional<std::u16string> windows_key_name_for(std::string_view iana);
// The IANA id of a Windows key name for a region ("NL"), or the zone's main
// one without a region or for a region the table lacks; none for an unknown
// key.
std::optional<std::u16string> iana_for_windows_key(std::u16string_view key, std::optional<std::string_view> region);

// Every zone id ICU knows, in ICU's order.
std::vector<std::string> available_zones();

// Where host_zone() looks.
struct Paths {
  std::string zoneinfo_root = "/usr/share/zoneinfo";
  std::string localtime = "/etc/localtime";
  std::string timezone_file = "/etc/timezone";
};
// Replaces the paths until called with nullopt.
void set_paths_for_testing(std::optional<Paths> paths);

}  // namespace os::tz
