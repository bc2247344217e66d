/*
 * Implements the DateTimeFormat class for scripts. The constructor resolves the locale, reads and
 * checks the options, expands the date and time styles into single fields and stores the result in
 * a record. Formatting copies that record, shifts the instant by its zone's offset, splits it into
 * calendar fields and builds a list of typed parts in the locale's order; the `format` getter and
 * formatToParts share this path. Literals are added through push_literal, so two literal parts
 * never stand side by side. Digits are changed to the locale's own at the very end, when all parts
 * are in place.
 */
#include "qel_js/web/format/date.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "qel_js/web/format/number.h"

namespace qel_js::web::format::date {
namespace {

using locale::CalendarChoice;

// These lists are matched by position: the index of the chosen text is turned into an enum value,
// so their order must stay in step with the functions and casts that use it.
constexpr std::string_view kNameStyles[] = {"narrow", "short", "long"};
constexpr std::string_view kFieldStyles[] = {"2-digit", "numeric"};
constexpr std::string_view kMonthStyles[] = {"2-digit", "numeric", "narrow", "short", "long"};
constexpr std::string_view kZoneNameStyles[] = {"short", "long", "shortOffset", "longOffset", "shortGeneric", "longGeneric"};
constexpr std::string_view kStyles[] = {"full", "long", "medium", "short"};
constexpr std::string_view kHourCycles[] = {"h11", "h12", "h23", "h24"};
constexpr int64_t kMsPerDay = 86400000;

// The index is a position in kNameStyles; the array must list the styles in the same order.
NameStyle name_style(size_t index) {
  constexpr NameStyle styles[] = {NameStyle::Narrow, NameStyle::Short, NameStyle::Long};
  return styles[index];
}
Field field_style(size_t index) { return index == 0 ? Field::TwoDigit : Field::Numeric; }
MonthStyle month_style(size_t index) {
  constexpr MonthStyle styles[] = {MonthStyle::TwoDigit, MonthStyle::Numeric, MonthStyle::Narrow, MonthStyle::Short,
                                   MonthStyle::Long};
  return styles[index];
}

// Accepts subtags of 3 to 8 ASCII letters or digits joined by hyphens: `islamic-civil` passes,
// `ab` does not.
bool well_formed_calendar(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  // The comparison includes the size so that a trailing hyphen gets one more turn: in `gregory-`
  // the last subtag starts at 8, is empty and is refused. Without a trailing hyphen, start ends
  // one past the size and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('-', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view subtag = text.substr(start, end - start);
    if (subtag.size() < 3 || subtag.size() > 8) return false;
    for (char c : subtag)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    start = end + 1;
  }
  return true;
}

// The position of a string option's text in `allowed`, none when undefined.
JsResult<std::optional<size_t>> choice(JSContext* ctx, JSValueConst options, std::string_view name,
                                       std::span<const std::string_view> allowed) {
  return get_string_option(ctx, options, name, allowed);
}

// The zone name does not count as a component, so asking for it alone still brings in the default
// fields.
bool has_component(const DateTimeFormatOptions& o) {
  return o.weekday != NameStyle::None || o.year != Field::None || o.month != MonthStyle::None || o.day != Field::None ||
         o.hour != Field::None || o.minute != Field::None || o.second != Field::None || o.fractional_second_digits != 0;
}

// The names used for a locale that has none of its own. They are read once, on first use, and live
// as long as the program, so callers may keep the reference. If the English data cannot be read,
// the names are left default-made.
const locale::Names& english_names() {
  static const locale::Names names = [] {
    const locale::JsonValue& data = locale::english_data();
    auto dates = locale::read_dates(data.as_object()->at("dates"));
    return dates && dates->names ? *dates->names : locale::Names{};
  }();
  return names;
}

std::string two_digits(int64_t v) { return fmt::format("{:02}", v); }
std::string plain(int64_t v) { return fmt::format("{}", v); }
std::string by_field(Field f, int64_t v) { return f == Field::TwoDigit ? two_digits(v) : plain(v); }

// Appends a literal, joining it to a literal before it.
void push_literal(std::vector<FormatPart>& parts, std::string_view text) {
  // A locale's separator may be empty; skipping it here means that callers need not check and no
  // empty part appears.
  if (text.empty()) return;
  if (!parts.empty() && parts.back().type == "literal") {
    parts.back().value += text;
    return;
  }
  parts.push_back({"literal", std::string(text)});
}

// Strips plain spaces, tabs and newlines only; a no-break space is kept.
std::string_view trim_leading_white(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  return s;
}

// The broken-down local time of an instant.
struct Civil {
  int64_t year;
  unsigned month, day, weekday;
  int64_t hour, minute, second, millisecond;
};

Civil civil_of(int64_t local_ms) {
  // Division rounds towards zero, so negative times are rounded down by hand: -1 ms gives day -1
  // and 86399999 ms into it, the last millisecond of 31 December 1969.
  const int64_t day_number = local_ms >= 0 ? local_ms / kMsPerDay : -((-local_ms + kMsPerDay - 1) / kMsPerDay);
  const int64_t ms = local_ms - day_number * kMsPerDay;
  Civil c{};
  c.year = zone::year_of_day(day_number);
  // Walks back from December to the last month that starts on or before the day. January always
  // qualifies because the year is already the right one.
  unsigned month = 12;
  while (zone::days_from_civil(c.year, month, 1) > day_number) --month;
  c.month = month;
  c.day = static_cast<unsigned>(day_number - zone::days_from_civil(c.year, month, 1) + 1);
  // Day 0 was a Thursday, which is 4 when Sunday is 0. The second modulo keeps earlier days in
  // range: day -5 gives -1, then 6, a Saturday.
  c.weekday = static_cast<unsigned>(((day_number + 4) % 7 + 7) % 7);
  c.hour = ms / 3600000;
  c.minute = ms / 60000 % 60;
  c.second = ms / 1000 % 60;
  c.millisecond = ms % 1000;
  return c;
}

// An explicit cycle wins over the locale's habit. The result is never Unset, which the callers
// that index or compare with it rely on.
HourCycle settled_cycle(HourCycle cycle, const locale::Dates& dates) {
  if (cycle != HourCycle::Unset) return cycle;
  return dates.hour12 ? HourCycle::H12 : HourCycle::H23;
}

std::string offset_text(int32_t minutes) {
  const char sign = minutes >= 0 ? '+' : '-';
  // Widened first so that the lowest 32-bit value has a magnitude. With the sign taken apart, -90
  // gives `-01:30` and not a negative hour and minute.
  const int64_t magnitude = std::abs(int64_t{minutes});
  return fmt::format("{}{:02}:{:02}", sign, magnitude / 60, magnitude % 60);
}

JsResult<std::unique_ptr<DateTimeFormatRecord>> read_record(JSContext* ctx, JSValueConst options,
                                                            const locale::ResolvedLocale& locale) {
  auto read = read_options(ctx, options, Mode::Date);
  if (!read) return std::unexpected(read.error());
  const locale::Dates& dates = locale.dates->value;
  // Styles are expanded only now, after read_options has checked that no single field was given
  // with them; expanded earlier, they would trip that check themselves.
  if (read->date_style || read->time_style) apply_styles(*read, dates);
  // Stored already settled, so resolvedOptions reports the calendar that formatting uses. Settling
  // it a second time in format_to_parts gives the same answer.
  read->calendar = settle_calendar(read->calendar, locale.calendar, dates);
  auto record = std::make_unique<DateTimeFormatRecord>();
  record->options = std::move(*read);
  return record;
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  auto resolved = intl::resolve_locale(ctx, arg(argc, argv, 0));
  if (!resolved) return JS_EXCEPTION;
  auto options = options_object(ctx, arg(argc, argv, 1));
  if (!options) return JS_EXCEPTION;
  // The locale is still needed for the styles and the calendar here, so it is moved into the
  // record only afterwards.
  auto record = read_record(ctx, *options, *resolved);
  if (!record) return JS_EXCEPTION;
  (*record)->locale = std::move(*resolved);
  return returned(create_web_object(ctx, new_target, kDateTimeFormatClass, std::move(*record)));
}

struct Copied {
  DateTimeFormatOptions options;
  locale::ResolvedLocale locale;
};

// Hands out copies, so formatting does not depend on the receiver's record after this call. A
// receiver of another class fails here, before the caller looks at the date value.
JsResult<Copied> copy_of(JSContext* ctx, JSValueConst receiver) {
  auto record = brand_check<DateTimeFormatRecord>(ctx, receiver, kClassName);
  if (!record) return std::unexpected(record.error());
  return Copied{(*record)->options, (*record)->locale};
}

JsResult<std::vector<FormatPart>> format_parts(JSContext* ctx, JSValueConst receiver, JSValueConst value) {
  auto copied = copy_of(ctx, receiver);
  if (!copied) return std::unexpected(copied.error());
  auto time = zone::now_or_value(ctx, value);
  if (!time) return std::unexpected(time.error());
  return format_to_parts(ctx, copied->locale, copied->options, *time);
}

JSValue format_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  return joined_format_getter(ctx, this_value, kDateTimeFormatRecord, kClassName, format_parts);
}

JSValue format_to_parts_entry(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
  return parts_array_of(ctx, this_value, arg(argc, argv, 0), format_parts);
}

Held text(JSContext* ctx, std::string_view t) { return Held(ctx, JS_NewStringLen(ctx, t.data(), t.size())); }

std::string_view field_text(Field f) { return f == Field::TwoDigit ? "2-digit" : "numeric"; }

// Gives the name that resolvedOptions reports. A listed zone whose index is past the end of the
// list reads as UTC. For the device zone its name is tried first, and when there is none the
// offset in force right now stands in for it.
JsResult<std::string> zone_text(JSContext* ctx, const zone::TimeZoneChoice& choice) {
  if (std::holds_alternative<zone::Utc>(choice)) return std::string("UTC");
  if (const auto* fixed = std::get_if<zone::FixedOffset>(&choice)) return offset_text(fixed->minutes);
  if (const auto* listed = std::get_if<zone::ListedZone>(&choice)) {
    const zone::ZoneList& list = zone::zone_list(ctx);
    return listed->index < list.zones.size() ? list.zones[listed->index].name : std::string("UTC");
  }
  auto name = zone::device_zone_name(ctx);
  if (!name) return std::unexpected(name.error());
  if (*name) return std::move(**name);
  auto now = zone::now_or_value(ctx, JS_UNDEFINED);
  if (!now) return std::unexpected(now.error());
  auto offset = zone::engine_offset_minutes(ctx, *now);
  if (!offset) return std::unexpected(offset.error());
  return offset_text(*offset);
}

JSValue resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  auto copied = copy_of(ctx, this_value);
  if (!copied) return JS_EXCEPTION;
  const DateTimeFormatOptions& o = copied->options;
  const locale::Dates& dates = copied->locale.dates->value;
  auto zone_name = zone_text(ctx, o.time_zone);
  if (!zone_name) return JS_EXCEPTION;
  std::vector<OptionValue> v;
  v.push_back({"locale", text(ctx, copied->locale.locale->value)});
  v.push_back({"calendar", text(ctx, o.calendar == CalendarChoice::Buddhist ? "buddhist" : "gregory")});
  v.push_back({"numberingSystem", text(ctx, copied->locale.numbers->value.numbering_system)});
  v.push_back({"timeZone", text(ctx, *zone_name)});
  // The hour cycle has a meaning only when hours are shown, so both properties are left out
  // otherwise.
  if (o.hour != Field::None) {
    const HourCycle cycle = settled_cycle(o.hour_cycle, dates);
    // Unset holds the place before H11 in the enum, so the value less one is the position in
    // kHourCycles; settled_cycle has ruled out Unset.
    v.push_back({"hourCycle", text(ctx, kHourCycles[static_cast<size_t>(cycle) - 1])});
    v.push_back({"hour12", Held(ctx, JS_NewBool(ctx, cycle == HourCycle::H11 || cycle == HourCycle::H12))});
  }
  // With a style, the single fields were filled in by apply_styles and not by the caller, so they
  // are not listed.
  if (o.date_style || o.time_style) {
    if (o.date_style) v.push_back({"dateStyle", text(ctx, *o.date_style)});
    if (o.time_style) v.push_back({"timeStyle", text(ctx, *o.time_style)});
    return returned(options_result(ctx, std::move(v)));
  }
  // Indexed by enum value, with the empty text in the place of None. The order is that of the
  // enums and differs from the option lists at the top.
  constexpr std::string_view kNames[] = {"", "long", "short", "narrow"};
  constexpr std::string_view kMonths[] = {"", "numeric", "2-digit", "long", "short", "narrow"};
  if (o.weekday != NameStyle::None) v.push_back({"weekday", text(ctx, kNames[static_cast<size_t>(o.weekday)])});
  if (o.year != Field::None) v.push_back({"year", text(ctx, field_text(o.year))});
  if (o.month != MonthStyle::None) v.push_back({"month", text(ctx, kMonths[static_cast<size_t>(o.month)])});
  if (o.day != Field::None) v.push_back({"day", text(ctx, field_text(o.day))});
  if (o.hour != Field::None) v.push_back({"hour", text(ctx, field_text(o.hour))});
  // Minutes after an hour, and seconds after minutes, are reported as 2-digit whatever was asked,
  // because format_to_parts pads them in that position.
  if (o.minute != Field::None)
    v.push_back({"minute", text(ctx, o.hour != Field::None ? "2-digit" : field_text(o.minute))});
  if (o.second != Field::None)
    v.push_back({"second", text(ctx, o.minute != Field::None ? "2-digit" : field_text(o.second))});
  if (o.fractional_second_digits != 0)
    v.push_back({"fractionalSecondDigits", Held(ctx, JS_NewInt32(ctx, o.fractional_second_digits))});
  if (o.time_zone_name)
    v.push_back({"timeZoneName", text(ctx, kZoneNameStyles[static_cast<size_t>(*o.time_zone_name)])});
  return returned(options_result(ctx, std::move(v)));
}

constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "formatToParts", format_to_parts_entry, 1},
    {MethodKind::Named, "resolvedOptions", resolved_options, 0},
}};
constexpr std::array<AccessorEntry, 1> kAccessors = {{{"format", format_getter, nullptr}}};
constexpr std::array<StaticEntry, 1> kStatics = {{{"supportedLocalesOf", supported_locales_of, 1}}};

}  // namespace

// Reads the options in a fixed order, which a script can observe through getters, and stops at the
// first one that throws. `mode` matters only when neither a style nor a component is given: it
// then decides which default fields appear.
JsResult<DateTimeFormatOptions> read_options(JSContext* ctx, JSValueConst given, Mode mode) {
  auto checked = options_object(ctx, given);
  if (!checked) return std::unexpected(checked.error());
  const JSValueConst options = *checked;
  DateTimeFormatOptions o;
  if (JS_IsObject(options)) {
    auto calendar = get_property(ctx, options, "calendar");
    if (!calendar) return std::unexpected(calendar.error());
    if (!JS_IsUndefined(calendar->get())) {
      auto t = value_to_string(ctx, calendar->get());
      if (!t) return std::unexpected(t.error());
      // A malformed calendar name is a RangeError; a well-formed one goes on to parse_calendar.
      if (!well_formed_calendar(*t))
        return std::unexpected(throw_range_error(ctx, fmt::format(fmt::runtime(kInvalidCalendar), *t)));
      o.calendar = locale::parse_calendar(*t);
    }
  }
  std::optional<bool> hour12;
  if (JS_IsObject(options)) {
    auto value = get_property(ctx, options, "hour12");
    if (!value) return std::unexpected(value.error());
    // Any truthy value counts as true, so the string `false` asks for a 12-hour clock; undefined
    // leaves the choice open.
    if (!JS_IsUndefined(value->get())) hour12 = JS_ToBool(ctx, value->get()) != 0;
  }
  auto cycle = choice(ctx, options, "hourCycle", kHourCycles);
  if (!cycle) return std::unexpected(cycle.error());
  if (JS_IsObject(options)) {
    auto value = get_property(ctx, options, "timeZone");
    if (!value) return std::unexpected(value.error());
    if (!JS_IsUndefined(value->get())) {
      auto t = value_to_string(ctx, value->get());
      if (!t) return std::unexpected(t.error());
      auto zone = zone::choose_zone(ctx, *t);
      if (!zone) return std::unexpected(zone.error());
      o.time_zone = *zone;
    }
  }
  auto weekday = choice(ctx, options, "weekday", kNameStyles);
  if (!weekday) return std::unexpected(weekday.error());
  if (*weekday) o.weekday = name_style(**weekday);
  // Only checked: a value outside the list throws, and a valid one changes nothing in the result.
  // The same goes for dayPeriod below.
  if (auto era = choice(ctx, options, "era", kNameStyles); !era) return std::unexpected(era.error());
  auto year = choice(ctx, options, "year", kFieldStyles);
  if (!year) return std::unexpected(year.error());
  if (*year) o.year = field_style(**year);
  auto month = choice(ctx, options, "month", kMonthStyles);
  if (!month) return std::unexpected(month.error());
  if (*month) o.month = month_style(**month);
  auto day = choice(ctx, options, "day", kFieldStyles);
  if (!day) return std::unexpected(day.error());
  if (*day) o.day = field_style(**day);
  if (auto period = choice(ctx, options, "dayPeriod", kNameStyles); !period) return std::unexpected(period.error());
  for (auto [name, field] : {std::pair{"hour", &o.hour}, {"minute", &o.minute}, {"second", &o.second}}) {
    auto value = choice(ctx, options, name, kFieldStyles);
    if (!value) return std::unexpected(value.error());
    if (*value) *field = field_style(**value);
  }
  auto fraction = get_number_option(ctx, options, "fractionalSecondDigits", 1, 3);
  if (!fraction) return std::unexpected(fraction.error());
  // Zero stands for no fraction, which is free to use because the accepted range starts at 1.
  o.fractional_second_digits = static_cast<uint8_t>(fraction->value_or(0));
  auto zone_name = choice(ctx, options, "timeZoneName", kZoneNameStyles);
  if (!zone_name) return std::unexpected(zone_name.error());
  if (*zone_name) o.time_zone_name = static_cast<zone::ZoneNameStyle>(**zone_name);
  for (auto [name, style] : {std::pair{"dateStyle", &o.date_style}, {"timeStyle", &o.time_style}}) {
    auto value = choice(ctx, options, name, kStyles);
    if (!value) return std::unexpected(value.error());
    if (*value) *style = std::string(kStyles[**value]);
  }
  // hour12 wins over hourCycle: false together with `h12` gives H23. The hourCycle text has been
  // checked by then, so a wrong one throws even when it would not be used.
  if (hour12) {
    o.hour_cycle = *hour12 ? HourCycle::H12 : HourCycle::H23;
  } else if (*cycle) {
    // The enum starts with Unset, so `h11` at position 0 becomes 1.
    o.hour_cycle = static_cast<HourCycle>(**cycle + 1);
  }
  // This must come before the defaults below, which would make a bare style look like a style
  // mixed with fields.
  if (o.date_style || o.time_style) {
    if (has_component(o) || o.time_zone_name) return std::unexpected(throw_type_error(ctx, kStyleWithFields));
    return o;
  }
  // Defaults apply only when no component was named: an hour alone stays an hour alone even in
  // Date mode. A mode that is neither Date nor Time gets all six fields.
  if (!has_component(o)) {
    if (mode != Mode::Time) {
      o.year = o.day = Field::Numeric;
      o.month = MonthStyle::Numeric;
    }
    if (mode != Mode::Date) o.hour = o.minute = o.second = Field::Numeric;
  }
  return o;
}

// Expects options in which no single field was given, as read_options ensures when a style is set,
// since fields that a style does not mention keep their value. A short date, for example, leaves
// the weekday as it was.
void apply_styles(DateTimeFormatOptions& o, const locale::Dates& dates) {
  if (o.date_style) {
    const std::string& s = *o.date_style;
    o.day = Field::Numeric;
    o.year = Field::Numeric;
    if (s == "full") {
      o.weekday = NameStyle::Long;
      o.month = MonthStyle::Long;
    } else if (s == "long") {
      o.month = MonthStyle::Long;
    } else if (s == "medium") {
      o.month = MonthStyle::Short;
    } else {
      o.month = MonthStyle::Numeric;
      // The short style shows the year in full unless the locale asks for two digits.
      if (dates.short_year_2digit) o.year = Field::TwoDigit;
    }
  }
  if (o.time_style) {
    const std::string& s = *o.time_style;
    o.hour = o.minute = Field::Numeric;
    // The short time is hours and minutes; the longer styles add seconds, and the two longest a
    // zone name too.
    if (s != "short") o.second = Field::Numeric;
    if (s == "full") o.time_zone_name = zone::ZoneNameStyle::Long;
    if (s == "long") o.time_zone_name = zone::ZoneNameStyle::Short;
  }
}

// The option comes first, then the calendar from the locale tag, then the locale's own. A Buddhist
// calendar needs era text, so without it the locale's default is used instead.
CalendarChoice settle_calendar(CalendarChoice option, CalendarChoice tag, const locale::Dates& dates) {
  const CalendarChoice fallback =
      dates.calendar == locale::Calendar::Buddhist ? CalendarChoice::Buddhist : CalendarChoice::Gregory;
  CalendarChoice c = option != CalendarChoice::Unspecified ? option : tag;
  if (c == CalendarChoice::Unspecified) c = fallback;
  if (c == CalendarChoice::Buddhist && dates.buddhist_era.empty()) c = fallback;
  return c;
}

std::string_view trim_parentheses(std::string_view name) {
  while (!name.empty() && (name.front() == '(' || name.front() == ')')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '(' || name.back() == ')')) name.remove_suffix(1);
  return name;
}

std::string narrow_name(std::string_view name) {
  // A name that begins with a digit, such as a numbered month, is kept whole, since its first
  // character alone could mean another month: 1 for 12.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') return std::string(name);
  while (name.starts_with("星期")) name.remove_prefix(std::string_view("星期").size());
  if (name.starts_with("周")) name.remove_prefix(std::string_view("周").size());
  if (name.starts_with("週")) name.remove_prefix(std::string_view("週").size());
  name = trim_parentheses(name);
  if (name.empty()) return {};
  const unsigned char lead = static_cast<unsigned char>(name[0]);
  // The UTF-8 lead byte tells how many bytes the first character takes, so that it is not cut in
  // the middle: é begins with C3 and takes two. The min below covers text that ends too early.
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::string(name.substr(0, std::min(length, name.size())));
}

JsResult<std::vector<FormatPart>> format_to_parts(JSContext* ctx, const locale::ResolvedLocale& locale,
                                                  const DateTimeFormatOptions& o, double time) {
  const locale::Dates& dates = locale.dates->value;
  const CalendarChoice calendar = settle_calendar(o.calendar, locale.calendar, dates);
  auto at = zone::at_instant(ctx, o.time_zone, time, locale.tag.view());
  if (!at) return std::unexpected(at.error());
  // The offset in minutes is added first, so the calendar fields can be read as if the time were
  // UTC. Rounding down, not towards zero, keeps fractions before 1970 in the right millisecond.
  const Civil c = civil_of(static_cast<int64_t>(std::floor(time + double(at->offset) * 60000.0)));
  const bool buddhist = calendar == CalendarChoice::Buddhist;
  // Only the year number differs between the calendars: 2024 is shown as 2567, while month and day
  // are the same.
  const int64_t shown_year = c.year + (buddhist ? 543 : 0);
  const locale::Names& names = dates.names ? *dates.names : english_names();
  const size_t month_index = c.month - 1;
  // Relies on the enum order: the three named styles come after the numeric ones.
  const bool text_month = o.month >= MonthStyle::Long;

  // The order of the date fields.
  const locale::DateParts* order = &dates.numeric;
  if (text_month && dates.text) {
    // The long order is used only for long month names and only where the locale has one;
    // otherwise the common text order serves.
    order = o.month == MonthStyle::Long && dates.text_long ? &*dates.text_long : &*dates.text;
  } else if (o.date_style == "short" && dates.short_parts) {
    order = &*dates.short_parts;
  }
  // Points into the chosen order, which belongs to the locale and stays put while these are in
  // use.
  std::vector<const std::pair<locale::DatePart, std::string>*> kept;
  for (const auto& entry : *order) {
    const bool present = entry.first == locale::DatePart::Year    ? o.year != Field::None
                         : entry.first == locale::DatePart::Month ? o.month != MonthStyle::None
                                                                  : o.day != Field::None;
    if (present) kept.push_back(&entry);
  }
  std::vector<FormatPart> date_parts;
  const bool alone_month = kept.size() == 1 && kept[0]->first == locale::DatePart::Month && text_month;
  // A month standing alone may have a form of its own in the locale, so these tables are tried
  // before the general loop.
  if (alone_month && o.month == MonthStyle::Long && names.months_alone) {
    date_parts.push_back({"month", (*names.months_alone)[month_index]});
  } else if (alone_month && o.month == MonthStyle::Narrow && names.months_narrow) {
    date_parts.push_back({"month", (*names.months_narrow)[month_index]});
  } else {
    for (size_t i = 0; i < kept.size(); ++i) {
      const auto& [part, separator] = *kept[i];
      if (part == locale::DatePart::Year) {
        // The era text goes before the year only when the year stands alone or in the full style;
        // elsewhere the Buddhist year appears as a bare number.
        if (buddhist && (kept.size() == 1 || o.date_style == "full")) {
          date_parts.push_back({"era", dates.buddhist_era});
          push_literal(date_parts, " ");
        }
        // The added 100 keeps the result positive for years before zero: -1 gives 99.
        const int64_t two = ((shown_year % 100) + 100) % 100;
        date_parts.push_back({"year", o.year == Field::TwoDigit ? two_digits(two) : plain(shown_year)});
      } else if (part == locale::DatePart::Month) {
        std::string value;
        if (!text_month) {
          value = by_field(o.month == MonthStyle::TwoDigit ? Field::TwoDigit : Field::Numeric, c.month);
        } else if (!dates.text || (dates.cjk && names.months[month_index].empty())) {
          value = plain(c.month);
        } else if (o.month == MonthStyle::Long) {
          value = names.months[month_index];
        } else if (o.month == MonthStyle::Short) {
          value = names.months_short[month_index];
        } else {
          value = names.months_narrow ? (*names.months_narrow)[month_index] : narrow_name(names.months_short[month_index]);
        }
        date_parts.push_back({"month", std::move(value)});
      } else {
        date_parts.push_back({"day", by_field(o.day, c.day)});
      }
      // A separator belongs to the part before it, so the last one is normally dropped. The cjk
      // locales keep it, since text such as 日 after the day is part of the date; plain punctuation
      // is taken off below.
      if (i + 1 < kept.size() || dates.cjk) push_literal(date_parts, separator);
    }
  }
  // A final `/` is trimmed to nothing and its part removed, while 日 stays.
  if (dates.cjk && !date_parts.empty() && date_parts.back().type == "literal") {
    std::string& last = date_parts.back().value;
    while (!last.empty() && (last.back() == '-' || last.back() == '/' || last.back() == ' ' || last.back() == ','))
      last.pop_back();
    if (last.empty()) date_parts.pop_back();
  }
  if (o.weekday != NameStyle::None) {
    std::string name = o.weekday == NameStyle::Long    ? names.weekdays[c.weekday]
                       : o.weekday == NameStyle::Short ? names.weekdays_short[c.weekday]
                                                       : narrow_name(names.weekdays_short[c.weekday]);
    if (date_parts.empty()) {
      // With no date beside it, the weekday loses parentheses that only make sense after one.
      date_parts.push_back({"weekday", std::string(trim_parentheses(name))});
    } else if (dates.weekday_first) {
      // The list is rebuilt behind the weekday, and literals go through push_literal so that a
      // date beginning with one joins the separator.
      std::vector<FormatPart> with{{"weekday", std::move(name)}};
      push_literal(with, dates.weekday_sep);
      for (FormatPart& p : date_parts) {
        if (p.type == "literal") {
          push_literal(with, p.value);
        } else {
          with.push_back(std::move(p));
        }
      }
      date_parts = std::move(with);
    } else {
      push_literal(date_parts, dates.weekday_sep);
      date_parts.push_back({"weekday", std::move(name)});
    }
  }

  // Time.
  const HourCycle cycle = settled_cycle(o.hour_cycle, dates);
  std::vector<FormatPart> time_parts;
  if (o.hour != Field::None) {
    int64_t h = c.hour;
    if (cycle == HourCycle::H11) h %= 12;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    if (cycle == HourCycle::H12) h = h % 12 == 0 ? 12 : h % 12;
    if (cycle == HourCycle::H24 && h == 0) h = 24;
    // A locale may want two digits on the 24-hour clock, but this applies only with minutes: 9
    // becomes 09 in a time such as 09:05 and stays 9 alone, unless two digits were asked for.
    const bool pad = o.hour == Field::TwoDigit ||
                     ((cycle == HourCycle::H23 || cycle == HourCycle::H24) && dates.pad_hour24 && o.minute != Field::None);
    time_parts.push_back({"hour", pad ? two_digits(h) : plain(h)});
  }
  if (o.minute != Field::None) {
    if (o.hour != Field::None) {
      push_literal(time_parts, ":");
      time_parts.push_back({"minute", two_digits(c.minute)});
    } else {
      time_parts.push_back({"minute", by_field(o.minute, c.minute)});
    }
  }
  if (o.second != Field::None) {
    if (o.minute != Field::None) {
      push_literal(time_parts, ":");
      time_parts.push_back({"second", two_digits(c.second)});
    } else if (o.hour != Field::None) {
      push_literal(time_parts, ":");
      time_parts.push_back({"second", by_field(o.second, c.second)});
    } else {
      time_parts.push_back({"second", by_field(o.second, c.second)});
    }
  }
  if (o.fractional_second_digits != 0) {
    // The decimal sign is needed only after another time field; a fraction alone starts with its
    // digits.
    if (!time_parts.empty()) push_literal(time_parts, locale.numbers->value.decimal);
    // Cut, not rounded: 987 ms with two digits gives 98, and 7 ms with one digit gives 0.
    time_parts.push_back({"fractionalSecond", fmt::format("{:03}", c.millisecond).substr(0, o.fractional_second_digits)});
  }
  const bool hour_alone = o.hour != Field::None && o.minute == Field::None && o.second == Field::None;
  std::vector<FormatPart> time_and_zone;
  if (!time_parts.empty() && (cycle == HourCycle::H11 || cycle == HourCycle::H12) && o.hour != Field::None) {
    // Judged by the hour of the day, because `h` has already been folded to 12 hours and no longer
    // tells morning from evening.
    const std::string& period = c.hour < 12 ? dates.am : dates.pm;
    if (dates.period_first) {
      time_and_zone.push_back({"dayPeriod", period});
      push_literal(time_and_zone, dates.period_space);
      for (FormatPart& p : time_parts) {
        if (p.type == "literal") {
          push_literal(time_and_zone, p.value);
        } else {
          time_and_zone.push_back(std::move(p));
        }
      }
      // The suffix now directly follows the number, so its leading blanks are dropped; in the
      // branch without a period they are kept.
      if (hour_alone) push_literal(time_and_zone, trim_leading_white(dates.hour_suffix));
    } else {
      time_and_zone = std::move(time_parts);
      push_literal(time_and_zone, dates.period_space);
      time_and_zone.push_back({"dayPeriod", period});
    }
  } else if (!time_parts.empty()) {
    time_and_zone = std::move(time_parts);
    if (hour_alone) push_literal(time_and_zone, dates.hour_suffix);
  }
  if (o.time_zone_name) {
    if (!time_and_zone.empty()) push_literal(time_and_zone, " ");
    time_and_zone.push_back({"timeZoneName", zone::zone_name_text(o.time_zone, *at, *o.time_zone_name)});
  }

  std::vector<FormatPart> parts = std::move(date_parts);
  // The zone name counts as part of the time, so a date with just a zone name also gets this
  // separator.
  if (!parts.empty() && !time_and_zone.empty()) push_literal(parts, dates.date_time_sep);
  for (FormatPart& p : time_and_zone) {
    if (p.type == "literal") {
      push_literal(parts, p.value);
    } else {
      parts.push_back(std::move(p));
    }
  }
  // Digits: every numeric part, the zone text among them; names, literals
  // and the era keep theirs.
  std::vector<FormatPart*> numeric;
  // The numeric parts are copied out so that transliterate_digits sees nothing else. The pointers
  // to the originals hold because `parts` no longer grows, and the same order is used to put the
  // results back.
  std::vector<FormatPart> numbers;
  for (FormatPart& p : parts) {
    // A month asked for by name may still have come out as a plain number; made of digits only, it
    // is converted like the others.
    const bool name_part = p.type == "literal" || p.type == "era" || p.type == "weekday" || p.type == "dayPeriod" ||
                           (p.type == "month" && text_month && p.value.find_first_not_of("0123456789") != std::string::npos);
    if (!name_part) numeric.push_back(&p);
  }
  for (FormatPart* p : numeric) numbers.push_back(*p);
  number::transliterate_digits(numbers, locale.numbers->value.digits);
  for (size_t i = 0; i < numeric.size(); ++i) *numeric[i] = std::move(numbers[i]);
  return parts;
}

ClassMembers members() { return {kMethods, kAccessors, kStatics, {}, construct}; }

}  // namespace qel_js::web::format::date
