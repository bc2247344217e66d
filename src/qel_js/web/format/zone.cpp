/*
 * Turns the text of a time zone into a TimeZoneChoice, finds the offset and names of that choice
 * at an instant, and writes them as text. choose_zone tries UTC names and fixed offsets, then the
 * device's own zone, then the context's ZoneList. at_instant asks the script engine for the
 * device's offset and searches the transitions and rule of a listed zone; zone_name_text words the
 * result. A ListedZone is only an index into the shared ZoneList, so entries must keep their
 * positions as long as choices are in use.
 */
#include "qel_js/web/format/zone.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/records/time.h"
#include "qel_js/context/state.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_js::web::format::zone {
namespace {

constexpr std::string_view kUtc = "UTC";
constexpr std::string_view kMinusSign = "\u2212";
constexpr int64_t kSecondsPerDay = 86400;
// How far apart the two readings of the engine's offset are (182 days).
constexpr double kHalfYearMs = 15724800000.0;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// A POSIX rule text ("<+03>-3", "CET-1CEST,M3.5.0,M10.5.0/3"), other than
// the few rule names that are also zone files.
bool is_posix_rule(std::string_view t) {
  // These have the shape of a rule, letters followed by a digit or sign, and would pass the test
  // below. Returning false lets them be looked up as zone names.
  for (std::string_view file : {"GMT0", "GMT+0", "GMT-0", "EST5EDT", "CST6CDT", "MST7MDT", "PST8PDT"})
    if (t == file) return false;
  if (t.starts_with('<')) return true;
  size_t letters = 0;
  while (letters < t.size() && is_ascii_letter(t[letters])) ++letters;
  // "CET-1CEST" stops after three letters at '-' and is a rule. "Europe/Berlin" stops at '/', and
  // "UTC" runs out of text, so neither is.
  return letters >= 3 && letters < t.size() && (is_digit(t[letters]) || t[letters] == '+' || t[letters] == '-');
}

std::optional<std::string> name_from_path(std::string_view path) {
  auto name = qel_core::records::parse_zone_name(path);
  if (!name) return std::nullopt;
  return qel_core::records::zone_name_text(*name);
}

// The environment's zone, when the context holds an environment.
std::optional<std::string> environment_zone(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return std::nullopt;
  // This shared pointer keeps the record alive while `bytes` views into it. The stored type is
  // erased, so the cast below is valid only if the context holds an AmbientEnvironment.
  std::shared_ptr<const void> held = st->environment.borrow()->record;
  if (held == nullptr) return std::nullopt;
  const auto* env = static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get());
  const std::string_view bytes = env->locale_settings.time_zone.view();
  return qel_util::utf::is_valid_utf8(bytes) ? std::string(bytes) : std::string(kUtc);
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table directly.
unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The twelve abbreviations shown for English of the United States and
// Canada, with their long names.
constexpr std::pair<std::string_view, std::string_view> kNamedAbbreviations[] = {
    {"HDT", "Hawaii Daylight Time"},    {"HST", "Hawaii Standard Time"},    {"AKDT", "Alaska Daylight Time"},
    {"AKST", "Alaska Standard Time"},   {"PDT", "Pacific Daylight Time"},   {"PST", "Pacific Standard Time"},
    {"MDT", "Mountain Daylight Time"},  {"MST", "Mountain Standard Time"},  {"CDT", "Central Daylight Time"},
    {"CST", "Central Standard Time"},   {"EDT", "Eastern Daylight Time"},   {"EST", "Eastern Standard Time"},
};

// English with no region, or the region US or CA.
bool shows_abbreviations(std::string_view tag) {
  std::vector<std::string_view> subtags;
  size_t start = 0;
  // With <= even an empty tag yields one empty subtag, so subtags[0] exists.
  while (start <= tag.size()) {
    size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    subtags.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  if (subtags[0].size() != 2 || !equal_ignoring_case(subtags[0], "en")) return false;
  for (size_t i = 1; i < subtags.size(); ++i) {
    const std::string_view s = subtags[i];
    // The first two-letter subtag decides. "en-Latn-US" passes over Latn and is true at US;
    // "en-GB" is false.
    if (s.size() == 2) return equal_ignoring_case(s, "US") || equal_ignoring_case(s, "CA");
    // A region may also be three digits, as in "en-001", and is then neither US nor CA.
    if (s.size() == 3 && std::ranges::all_of(s, is_digit)) return false;
  }
  return true;
}

// Division rounded towards negative infinity (b > 0), for every a: negating
// a value near the smallest one would overflow.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return a % b < 0 ? q - 1 : q;
}

// Rounds down, not towards zero: -17762 seconds (-4:56:02) gives -297 minutes. The clamp keeps the
// cast within int32_t.
int32_t floor_minutes(int64_t seconds) {
  const int64_t m = floor_div(seconds, 60);
  return static_cast<int32_t>(std::clamp<int64_t>(m, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Replaces a zone of the same name in place and appends a new one, so the index inside an existing
// ListedZone still points at the same name. Names are compared by exact case here, while
// choose_zone ignores case and takes the first match.
void ZoneList::add(ZoneData data) {
  for (ZoneData& z : zones) {
    if (z.name == data.name) {
      z = std::move(data);
      return;
    }
  }
  zones.push_back(std::move(data));
}

// Sorts a copy of the names; sorting `zones` itself would break the indices held by choices.
std::vector<std::string> ZoneList::sorted_names() const {
  std::vector<std::string> names;
  for (const ZoneData& z : zones) names.push_back(z.name);
  std::ranges::sort(names);
  return names;
}

ZoneList& zone_list(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (!st->zone_list) st->zone_list = std::make_shared<ZoneList>();
  return *st->zone_list;
}

// Gives nothing for text that is neither a UTC name nor a signed offset, so callers can go on to
// other lookups. "-05:30" becomes the digits 0530 and then -(5 * 60 + 30) = -330 minutes. "+00:00"
// is a FixedOffset of 0, not Utc, and is therefore written "GMT" rather than "UTC".
std::optional<TimeZoneChoice> parse_offset_name(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  for (std::string_view utc : {"Z", "UTC", "GMT", "UCT", "ETC/UTC", "ETC/GMT", "ETC/UCT"})
    if (upper == utc) return Utc{};
  int sign = 0;
  std::string_view rest;
  if (text.starts_with('+')) {
    sign = 1;
    rest = text.substr(1);
  } else if (text.starts_with('-')) {
    sign = -1;
    rest = text.substr(1);
  } else if (text.starts_with(kMinusSign)) {
    sign = -1;
    // The minus sign U+2212 takes three bytes in UTF-8, so its whole size is cut off.
    rest = text.substr(kMinusSign.size());
  } else {
    return std::nullopt;
  }
  std::string digits;
  for (char c : rest)
    if (c != ':') digits.push_back(c);
  // The length is checked before the digits are indexed below; "+5" is refused, "+05" and "+0530"
  // pass.
  if ((digits.size() != 2 && digits.size() != 4) || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  const int minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
  if (hours >= 24 || minutes >= 60) return std::nullopt;
  return FixedOffset{sign * (hours * 60 + minutes)};
}

DeviceSources read_device_sources() {
  DeviceSources sources;
  // Read raw: an empty TZ means UTC, not an unset one.
  std::optional<std::string> tz = os::env::get_raw("TZ");
  // A TZ that is not valid UTF-8 is left out and so counts as unset.
  if (tz && qel_util::utf::is_valid_utf8(*tz)) sources.tz = std::move(*tz);
  std::error_code error;
  // The error code form reports a missing path or a plain file through `error` instead of
  // throwing; `localtime` then stays empty.
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) sources.localtime = target.string();
  return sources;
}

JsResult<std::optional<std::string>> device_zone_name(JSContext* ctx) { return device_zone_name(ctx, read_device_sources()); }

// Takes the first source that answers: TZ, then the /etc/localtime link, then the environment of
// the context. An empty answer means that no name is known, which is not an error.
JsResult<std::optional<std::string>> device_zone_name(JSContext* ctx, const DeviceSources& sources) {
  using Answer = std::optional<std::string>;
  bool from_link = !sources.tz.has_value();
  if (sources.tz) {
    std::string_view t = qel_util::white_space::trim(*sources.tz);
    if (t.empty()) return Answer(std::string(kUtc));
    if (t.starts_with(':')) t.remove_prefix(1);
    // A rule text skips the name lookup and is returned below as it stands, so the device's zone
    // can be called "CET-1CEST,M3.5.0,M10.5.0/3".
    if (!is_posix_rule(t)) {
      if (auto name = name_from_path(t)) return Answer(std::move(name));
    }
    // TZ may point at the link itself; the name then comes from the link's target.
    if (t == "/etc/localtime") {
      from_link = true;
    } else {
      // Reached when TZ was only ":".
      if (t.empty()) return Answer();
      return Answer(std::string(t));
    }
  }
  if (from_link && sources.localtime) {
    if (auto name = name_from_path(*sources.localtime)) return Answer(std::move(name));
  }
  auto zone = environment_zone(ctx);
  if (!zone) return Answer();
  const double now = qel_core::records::now();
  if (!is_valid_time_value(now)) return std::unexpected(throw_range_error(ctx, kInvalidTimeValue));
  auto a = engine_offset_minutes(ctx, now);
  if (!a) return std::unexpected(a.error());
  // The second reading, half a year on, is there to show daylight time, which one reading could
  // miss.
  auto b = engine_offset_minutes(ctx, now + kHalfYearMs);
  if (!b) return std::unexpected(b.error());
  if (auto fixed = parse_offset_name(*zone)) {
    const int32_t offset = std::holds_alternative<FixedOffset>(*fixed) ? std::get<FixedOffset>(*fixed).minutes : 0;
    // A fixed zone from the environment counts only if the engine agrees at both instants. With
    // "UTC" and readings of 60 and 120 there is no answer. Other names are returned without this
    // comparison.
    if (*a != *b || *a != offset) return Answer();
  }
  return Answer(std::move(zone));
}

// The order matters: "UTC" gives Utc even on a device set to UTC, and the device's own zone gives
// Device even if it is also listed, so its offsets come from the engine.
JsResult<TimeZoneChoice> choose_zone(JSContext* ctx, std::string_view text) {
  if (auto fixed = parse_offset_name(text)) return *fixed;
  auto device = device_zone_name(ctx);
  if (!device) return std::unexpected(device.error());
  if (*device && equal_ignoring_case(**device, text)) return Device{};
  const ZoneList& list = zone_list(ctx);
  // The bound keeps the index within the uint16_t of ListedZone.
  for (size_t i = 0; i < list.zones.size() && i <= std::numeric_limits<uint16_t>::max(); ++i)
    if (equal_ignoring_case(list.zones[i].name, text)) return ListedZone{static_cast<uint16_t>(i)};
  return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kInvalidZone), text)));
}

// getTimezoneOffset counts minutes behind UTC, so the sign is turned: two hours ahead of UTC reads
// -120 and returns 120. A result that is not finite gives 0, and the clamp comes before the cast,
// which is undefined for a double out of range.
JsResult<int32_t> engine_offset_minutes(JSContext* ctx, double time) {
  Held date(ctx, JS_NewDate(ctx, time));
  if (JS_IsException(date.get())) return std::unexpected(Pending{});
  auto result = invoke_method(ctx, date.get(), "getTimezoneOffset");
  if (!result) return std::unexpected(result.error());
  auto minutes = to_number(ctx, result->get());
  if (!minutes) return std::unexpected(minutes.error());
  if (!std::isfinite(*minutes)) return 0;
  const double negated = -std::trunc(*minutes);
  return static_cast<int32_t>(std::clamp(negated, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

bool is_valid_time_value(double time) { return std::isfinite(time) && std::fabs(time) <= kMaxTimeValue; }

JsResult<double> now_or_value(JSContext* ctx, JSValueConst value) {
  double time = 0;
  if (JS_IsUndefined(value)) {
    time = qel_core::records::now();
  } else {
    auto number = to_number(ctx, value);
    if (!number) return std::unexpected(number.error());
    time = *number;
  }
  if (!is_valid_time_value(time)) return std::unexpected(throw_range_error(ctx, kInvalidTimeValue));
  return time;
}

// Counts days from 1970-01-01. The year is taken to start in March, which puts the leap day last,
// and 146097 is the number of days in 400 years. For 1970-01-01 the year becomes 1969, era 4, yoe
// 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = floor_div(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, for the year alone. Day 0 gives era 4, doe 135080, yoe 369, doy
// 306 and mp 10, which is January; January and February belong to the next calendar year, hence
// 1969 + 1 = 1970.
int64_t year_of_day(int64_t day) {
  const int64_t z = day + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2);
}

int64_t rule_day(const RuleDate& date, int64_t year) {
  const int64_t january_first = days_from_civil(year, 1, 1);
  switch (date.kind) {
    case RuleDate::Kind::Julian:
      // This form counts from 1 and leaves out February 29, so day 60 is March 1 in leap years too
      // and needs one day more there.
      return january_first + date.day - 1 + (is_leap(year) && date.day >= 60 ? 1 : 0);
    case RuleDate::Kind::ZeroBased:
      return january_first + date.day;
    case RuleDate::Kind::MonthWeekDay: break;
  }
  const int64_t first = days_from_civil(year, date.month, 1);
  // 1970-01-01 was a Thursday (weekday 4).
  const int64_t first_weekday = ((first + 4) % 7 + 7) % 7;
  // Week 5 means the last such weekday. For M10.5.0 in 2024, October 1 is a Tuesday, so the first
  // Sunday is the 6th; four weeks on is November 3, and the loop below steps back to October 27.
  int64_t day = first + (date.weekday - first_weekday + 7) % 7 + 7 * (date.week - 1);
  const int64_t last = first + days_in_month(year, date.month) - 1;
  while (day > last) day -= 7;
  return day;
}

ZoneType record_at(const ZoneData& data, int64_t seconds) {
  // Finds the first transition after `seconds`, so one that falls exactly on it is already in
  // force. The transitions must be sorted by `at`.
  const auto after = std::ranges::upper_bound(data.transitions, seconds, {}, &ZoneTransition::at);
  const size_t k = static_cast<size_t>(after - data.transitions.begin());
  if (k == data.transitions.size() && data.rule) {
    const ZoneRule& rule = *data.rule;
    if (!rule.daylight) return {rule.offset, rule.abbreviation};
    const DaylightRule& dst = *rule.daylight;
    // Far past any date a script can hold (about 31.7 million years), so
    // that the day and year arithmetic below cannot overflow.
    constexpr int64_t kRuleLimit = 1'000'000'000'000'000;
    seconds = std::clamp<int64_t>(seconds, -kRuleLimit, kRuleLimit);
    const int64_t local_day = floor_div(seconds + rule.offset, kSecondsPerDay);
    const int64_t year = year_of_day(local_day);
    // The start is given in standard wall time and the end in daylight wall time, so different
    // offsets lead back to UTC. For Central Europe, 02:00 less one hour and 03:00 less two hours
    // are both 01:00 UTC.
    const int64_t start = rule_day(dst.start, year) * kSecondsPerDay + dst.start_time - rule.offset;
    const int64_t end = rule_day(dst.end, year) * kSecondsPerDay + dst.end_time - dst.offset;
    // Where the start comes later in the year than the end, as in the southern hemisphere,
    // daylight time runs across the new year.
    const bool daylight = start < end ? (seconds >= start && seconds < end) : (seconds >= start || seconds < end);
    return daylight ? ZoneType{dst.offset, dst.abbreviation} : ZoneType{rule.offset, rule.abbreviation};
  }
  // Before the first transition the first type applies, so `types` must not be empty.
  return data.types[k > 0 ? data.transitions[k - 1].type : 0];
}

// Only a listed zone can get names; for a device zone or fixed offset zone_name_text falls back to
// the GMT form.
JsResult<ZoneAtInstant> at_instant(JSContext* ctx, const TimeZoneChoice& choice, double time, std::string_view tag) {
  ZoneAtInstant at;
  if (std::holds_alternative<Device>(choice)) {
    auto offset = engine_offset_minutes(ctx, time);
    if (!offset) return std::unexpected(offset.error());
    at.offset = *offset;
    return at;
  }
  if (const auto* fixed = std::get_if<FixedOffset>(&choice)) at.offset = fixed->minutes;
  const auto* listed = std::get_if<ListedZone>(&choice);
  if (listed == nullptr) return at;
  const ZoneList& list = zone_list(ctx);
  if (listed->index >= list.zones.size()) return at;
  const ZoneData& data = list.zones[listed->index];
  // Floors so that -1 ms falls in second -1, not in second 0.
  const ZoneType type = record_at(data, static_cast<int64_t>(std::floor(time / 1000)));
  at.offset = floor_minutes(type.offset);
  if (!shows_abbreviations(tag)) return at;
  for (const auto& [abbreviation, long_name] : kNamedAbbreviations) {
    if (type.abbreviation != abbreviation) continue;
    at.short_name = std::string(abbreviation);
    // Other zones with a matching abbreviation get the short name alone, and the Long style then
    // writes their offset.
    if (data.name.starts_with("America/") || data.name == "Pacific/Honolulu") at.long_name = std::string(long_name);
  }
  return at;
}

std::string gmt_offset_text(int32_t minutes, bool long_form) {
  if (minutes == 0) return "GMT";
  const char sign = minutes < 0 ? '-' : '+';
  // Widened first, because the magnitude of the smallest int32_t does not fit in 32 bits. -330 is
  // written "GMT-05:30" in the long form and "GMT-5:30" in the short one; 60 is "GMT+01:00" or
  // "GMT+1".
  const int64_t magnitude = std::abs(int64_t{minutes});
  const int64_t hours = magnitude / 60;
  const int64_t rest = magnitude % 60;
  if (long_form) return fmt::format("GMT{}{:02}:{:02}", sign, hours, rest);
  if (rest == 0) return fmt::format("GMT{}{}", sign, hours);
  return fmt::format("GMT{}{}:{:02}", sign, hours, rest);
}

std::string zone_name_text(const TimeZoneChoice& choice, const ZoneAtInstant& at, ZoneNameStyle style) {
  // Utc is "UTC" in all styles, the offset styles included.
  if (std::holds_alternative<Utc>(choice)) return std::string(kUtc);
  switch (style) {
    case ZoneNameStyle::Long: return at.long_name ? *at.long_name : gmt_offset_text(at.offset, true);
    case ZoneNameStyle::LongOffset: return gmt_offset_text(at.offset, true);
    case ZoneNameStyle::ShortOffset: return gmt_offset_text(at.offset, false);
    // The generic styles have no wording of their own and share the short name, or the short
    // offset where there is none.
    case ZoneNameStyle::Short:
    case ZoneNameStyle::ShortGeneric:
    case ZoneNameStyle::LongGeneric: break;
  }
  return at.short_name && !at.short_name->empty() ? *at.short_name : gmt_offset_text(at.offset, false);
}

}  // namespace qel_js::web::format::zone
