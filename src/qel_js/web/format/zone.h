// Time zones of the date formatter: which zone a formatter uses, the
// device's zone name, the application's zone records, and a zone evaluated
// at an instant into an offset and, for English of the United States and
// Canada, the names of the twelve North American abbreviations.
//
// An offset comes from one of four places: the engine's own local time
// (the device zone), zero (UTC), a fixed offset written in the option, or a
// zone record (transitions, then a daylight-saving rule of the POSIX form).
// There is no built-in table of zone offsets.
//
// Engine thread only. The device's zone name is worked out anew at each
// use: `TZ`, then the "/etc/localtime" link, then the environment record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_js/web/binding.h"
#include "quickjs.h"

namespace qel_js::web::format::zone {

inline constexpr std::string_view kInvalidTimeValue = "Invalid time value";
inline constexpr std::string_view kInvalidZone =
    "Invalid time zone specified: {} (qel knows the device's zone, UTC, offsets such as +08:00 and the zones "
    "that the `zones` of qel:rt's i18n bundle lists)";
// The largest magnitude of a time value, in milliseconds.
inline constexpr double kMaxTimeValue = 8.64e15;

struct Device {
  friend bool operator==(Device, Device) = default;
};
struct Utc {
  friend bool operator==(Utc, Utc) = default;
};
struct FixedOffset {
  int32_t minutes = 0;  // east of UTC
  friend bool operator==(FixedOffset, FixedOffset) = default;
};
struct ListedZone {
  uint16_t index = 0;  // into the context's zone list
  friend bool operator==(ListedZone, ListedZone) = default;
};
using TimeZoneChoice = std::variant<Device, Utc, FixedOffset, ListedZone>;

// A day of a rule: Jn (1 to 365, February 29 never counted), n (0 to 365)
// or Mm.w.d (week 5 is the last).
struct RuleDate {
  enum class Kind : uint8_t { Julian, ZeroBased, MonthWeekDay };
  Kind kind = Kind::MonthWeekDay;
  uint16_t day = 0;  // Jn and n
  uint8_t month = 1, week = 1, weekday = 0;
};

struct DaylightRule {
  std::string abbreviation;
  int32_t offset = 0;  // seconds east of UTC
  RuleDate start;
  int64_t start_time = 7200;  // seconds after local midnight, standard time
  RuleDate end;
  int64_t end_time = 7200;  // in daylight time
};

struct ZoneRule {
  std::string abbreviation;
  int32_t offset = 0;
  std::optional<DaylightRule> daylight;
};

struct ZoneType {
  int32_t offset = 0;  // seconds east of UTC
  std::string abbreviation;
};

struct ZoneTransition {
  int64_t at = 0;  // seconds since the epoch
  uint8_t type = 0;
};

// One zone record of the application's data. `types` is not empty and
// every transition names one of them; transitions ascend.
struct ZoneData {
  std::string name;
  std::vector<ZoneType> types;
  std::vector<ZoneTransition> transitions;
  std::optional<ZoneRule> rule;
};

// The context's zone records. A record named like a present one replaces
// it in place, so an index stays valid for the context's life.
struct ZoneList {
  std::vector<ZoneData> zones;
  void add(ZoneData data);
  // The names in byte order (`Intl.supportedValuesOf("timeZone")`).
  std::vector<std::string> sorted_names() const;
};

// The context's list, made on first use.
ZoneList& zone_list(JSContext* ctx);

struct ZoneAtInstant {
  int32_t offset = 0;  // minutes east of UTC
  std::optional<std::string> short_name;
  std::optional<std::string> long_name;
};

// "Z", "UTC", "GMT", "UCT" and their "Etc/" forms (any case) are UTC; a
// sign ("+", "-" or U+2212) and 2 or 4 digits, colons anywhere ignored,
// an offset below 24 hours; anything else none.
std::optional<TimeZoneChoice> parse_offset_name(std::string_view text);

// The device's zone name from `tz` (the variable's value, none when it is
// unset), the link target `localtime` (none when it cannot be read) and,
// without either, `environment` (none when the context holds none); see
// device_zone_name.
struct DeviceSources {
  std::optional<std::string> tz;
  std::optional<std::string> localtime;
};
JsResult<std::optional<std::string>> device_zone_name(JSContext* ctx, const DeviceSources& sources);
// The same, reading `TZ` and the link now.
JsResult<std::optional<std::string>> device_zone_name(JSContext* ctx);
DeviceSources read_device_sources();

// The zone for a `timeZone` text; RangeError kInvalidZone when none fits.
JsResult<TimeZoneChoice> choose_zone(JSContext* ctx, std::string_view text);

// The engine's offset at `time` (a valid time value): minus the
// `getTimezoneOffset` of a Date of that time.
JsResult<int32_t> engine_offset_minutes(JSContext* ctx, double time);

// A valid time value: undefined is now; anything else by ToNumber;
// RangeError "Invalid time value" otherwise.
JsResult<double> now_or_value(JSContext* ctx, JSValueConst value);
bool is_valid_time_value(double time);

// Days since 1970-01-01 of a rule date in `year` (proleptic Gregorian).
int64_t rule_day(const RuleDate& date, int64_t year);
// Days since 1970-01-01 of a civil date, and the year holding a day.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
int64_t year_of_day(int64_t day);

// A record's offset and abbreviation at `seconds` since the epoch.
ZoneType record_at(const ZoneData& data, int64_t seconds);

// The zone at `time` for a locale tag; an exception only for the device.
JsResult<ZoneAtInstant> at_instant(JSContext* ctx, const TimeZoneChoice& choice, double time, std::string_view tag);

// "GMT-5" or "GMT+5:30" (short), "GMT-05:00" (long); "GMT" for zero.
std::string gmt_offset_text(int32_t minutes, bool long_form);

enum class ZoneNameStyle : uint8_t { Short, Long, ShortOffset, LongOffset, ShortGeneric, LongGeneric };
// The text of a `timeZoneName` part.
std::string zone_name_text(const TimeZoneChoice& choice, const ZoneAtInstant& at, ZoneNameStyle style);

}  // namespace qel_js::web::format::zone
