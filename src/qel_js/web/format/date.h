// Dates for the script: the options of Intl.DateTimeFormat and of the
// locale methods of Date read into one record, the date and time style
// presets, and the formatting of an instant into typed parts with the
// locale's `Dates` layout (order of year, month and day with their
// separators, the weekday's place, day periods, hour suffix, CJK endings).
//
// The instant is shifted by the zone's offset at that instant (time zones:
// zone.h) and broken into a proleptic Gregorian date; the Buddhist calendar
// adds 543 to the year shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/format/format.h"
#include "qel_js/web/format/formatter.h"
#include "qel_js/web/format/zone.h"

namespace qel_js::web::format::date {

inline constexpr std::string_view kClassName = "DateTimeFormat";
inline constexpr std::string_view kInvalidCalendar = "Invalid calendar : {}";
inline constexpr std::string_view kStyleWithFields = "Can't set option dateStyle or timeStyle with other date-time fields";

enum class Field : uint8_t { None, Numeric, TwoDigit };
// Numeric and TwoDigit are the numeric kind; the others the text kind.
enum class MonthStyle : uint8_t { None, Numeric, TwoDigit, Long, Short, Narrow };
enum class NameStyle : uint8_t { None, Long, Short, Narrow };
enum class HourCycle : uint8_t { Unset, H11, H12, H23, H24 };
enum class Mode : uint8_t { Date, Time, All };

struct DateTimeFormatOptions {
  zone::TimeZoneChoice time_zone = zone::Device{};
  std::optional<std::string> date_style;  // "full", "long", "medium", "short"
  std::optional<std::string> time_style;
  uint8_t fractional_second_digits = 0;  // 0: none
  std::optional<zone::ZoneNameStyle> time_zone_name;
  HourCycle hour_cycle = HourCycle::Unset;
  NameStyle weekday = NameStyle::None;
  MonthStyle month = MonthStyle::None;
  Field year = Field::None;
  Field day = Field::None;
  Field hour = Field::None;
  Field minute = Field::None;
  Field second = Field::None;
  locale::CalendarChoice calendar = locale::CalendarChoice::Unspecified;
};

// The options read in order, with the hour cycle, the style check and the
// mode's default fields settled (null throws; a value that is no object
// reads as no options).
JsResult<DateTimeFormatOptions> read_options(JSContext* ctx, JSValueConst options, Mode mode);

// Fills the component fields from `dateStyle` and `timeStyle`.
void apply_styles(DateTimeFormatOptions& options, const locale::Dates& dates);

// The calendar a formatter uses: the options', else the locale's, else
// the data's default; Buddhist only with a Buddhist era text.
locale::CalendarChoice settle_calendar(locale::CalendarChoice option, locale::CalendarChoice tag,
                                       const locale::Dates& dates);

// The parts of the instant `time` (a valid time value).
JsResult<std::vector<FormatPart>> format_to_parts(JSContext* ctx, const locale::ResolvedLocale& locale,
                                                  const DateTimeFormatOptions& options, double time);

// The first character of a name with "星期", "周", "週" and parentheses
// taken off; a name that starts with a digit whole.
std::string narrow_name(std::string_view name);
std::string_view trim_parentheses(std::string_view name);

class DateTimeFormatRecord final : public FormatterRecord {
 public:
  static constexpr uint32_t kRecordType = web::kDateTimeFormatRecord;
  uint32_t record_type() const override { return kRecordType; }

  DateTimeFormatOptions options;
};

ClassMembers members();

}  // namespace qel_js::web::format::date
