// The application's time-zone records: reading one record of the language
// bundle, checking it, parsing its POSIX TZ rule and keeping it in the
// context's zone list for the date formatter.
//
// A record is an object {"name", "types", "transitions", "rule"} (the rule
// a string, null or absent; a member given twice refused; others skipped)
// or an array of exactly those four. Types are [offset east of UTC in
// seconds (i32), abbreviation]; transitions [seconds since the epoch (i64),
// type index (u8)], in time order.
//
// The rule is a POSIX TZ text: a standard abbreviation (three or more
// letters, or three or more characters in angle brackets), its offset west
// of Greenwich as [+-]h[:m[:s]], then optionally a daylight abbreviation,
// its offset (default one hour ahead) and ",start[/time],end[/time]" with
// dates Jn (1 to 365), n (0 to 365) or Mm.w.d; without dates M3.2.0 and
// M11.1.0 at 02:00. An offset or time whose total does not fit 32 bits is
// refused.
//
// Engine thread only (the zone list is the context's).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qel_js/web/format/zone.h"

namespace qel_js::web::format::zone {

inline constexpr const char* kZoneLogTarget = "qel_js::web::format::zone";

// The rule of a whole text; none when any part of it is not accepted.
std::optional<ZoneRule> parse_rule(std::string_view text);

// One record from its JSON text, checked; the error is the reader's message
// without a place, or the record's own fault behind the zone's name.
std::expected<ZoneData, std::string> read_zone_record(std::string_view text);

// Reads the record and adds it to `list` (replacing the one of the same
// name in its place); a fault is logged as "time zone data: {}" and the
// list stays as it was.
void add_record(ZoneList& list, std::string_view text);

}  // namespace qel_js::web::format::zone
