// Locale data: one language's number, currency, date, list and
// relative-time conventions, read from its JSON form into records.
//
// The JSON form is one object per language (`LocaleData`) with the
// sections `numbers`, `currencies`, `currencyRegions`, `dates`, `lists`,
// `relative`, `regions` and `numberingSystems`. The runner carries one such
// object for English (`english_data`); an application adds further
// languages through its i18n bundle.
//
// Every record is read from a `JsonValue` by the same rules: an object
// names the fields by key (other keys ignored, a field named twice refused
// when the tree was read with `json::parse_keeping_repeats`, required fields
// checked after the object); an array gives them by position in
// declaration order, trailing fields taking their array-form defaults;
// anything else is the record's type error. A failure is a message string
// with the record reader's wording ("missing field `minus`", "invalid type:
// floating point `2.0`, expected u8", "invalid length 11, expected an array
// of length 12"); the first one ends the read.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/web/format/numbering.h"
#include "qel_util/json.h"
#include "qel_util/rc.h"

namespace qel_js::web::format::locale {

using qel_util::JsonValue;

template <class T>
using ReadResult = std::expected<T, std::string>;

// One suffix of the compact notation: the power of ten it stands for and
// the text appended to the scaled number (" thousand", "K").
struct CompactEntry {
  uint8_t exponent = 0;
  std::string suffix;
  friend bool operator==(const CompactEntry&, const CompactEntry&) = default;
};

struct CurrencySymbols {
  std::string symbol;
  std::string narrow;
  friend bool operator==(const CurrencySymbols&, const CurrencySymbols&) = default;
};

using CurrencyTable = std::map<std::string, CurrencySymbols, std::less<>>;

// Number symbols and rules. The first seventeen members are read from JSON
// in this order; the numbering system, its digits and the currency table
// are set by whoever builds the locale.
struct Numbers {
  std::string decimal;
  std::string group;
  uint8_t min_grouping = 0;
  bool indian = false;
  std::string minus;
  std::string plus = "+";
  std::string percent;
  bool percent_before = false;
  std::string nan = "NaN";
  std::string exponential = "E";
  bool currency_before = false;
  std::string currency_space;
  std::optional<std::string> currency_group;
  std::optional<std::string> currency_decimal;
  std::string currency_mark;
  std::vector<CompactEntry> compact_short;
  std::vector<CompactEntry> compact_long;

  std::string numbering_system = "latn";
  std::array<char32_t, 10> digits = {U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9'};
  CurrencyTable currencies;
};

enum class DatePart : uint8_t { Year, Month, Day };
enum class Calendar : uint8_t { Gregory, Buddhist };

// The parts of a date in writing order, each with the text after it.
using DateParts = std::vector<std::pair<DatePart, std::string>>;

using MonthNames = std::array<std::string, 12>;
using WeekdayNames = std::array<std::string, 7>;

struct Names {
  MonthNames months;
  MonthNames months_short;
  WeekdayNames weekdays;  // Sunday first
  WeekdayNames weekdays_short;
  std::optional<MonthNames> months_narrow;
  std::optional<MonthNames> months_alone;
};

struct Dates {
  bool hour12 = false;
  bool pad_hour24 = false;
  std::string am;
  std::string pm;
  bool period_first = false;
  std::string period_space;
  std::string hour_suffix;
  DateParts numeric;
  bool short_year_2digit = false;
  std::optional<DateParts> text;
  std::optional<DateParts> text_long;
  bool weekday_first = false;
  std::string weekday_sep;
  std::string date_time_sep;
  std::optional<Names> names;
  Calendar calendar = Calendar::Gregory;
  std::string buddhist_era;
  std::optional<DateParts> short_parts;
  bool cjk = false;
};

// Patterns joining two texts at "{0}" and "{1}".
struct Joint {
  std::string start;
  std::string middle;
  std::string end;
  std::string pair;
};

struct Patterns {
  Joint long_form;
  Joint short_form;
  Joint narrow;
};

struct Lists {
  Patterns conjunction;
  Patterns disjunction;
  Patterns unit;
};

// Plural forms of one pattern; `other` serves every absent form.
struct Forms {
  std::optional<std::string> one;
  std::optional<std::string> few;
  std::optional<std::string> many;
  std::string other;
};

struct UnitPatterns {
  Forms past;
  Forms future;
  std::map<int32_t, std::string> relative;  // "yesterday", "today", ...
};

struct Units {
  UnitPatterns second;
  UnitPatterns minute;
  UnitPatterns hour;
  UnitPatterns day;
  UnitPatterns week;
  UnitPatterns month;
  UnitPatterns quarter;
  UnitPatterns year;
};

struct Relative {
  Units long_form;
  Units short_form;
  Units narrow;
};

// How an unexpected value is named in a message: null, boolean `true`,
// integer `300`, floating point `1.5`, string "x", sequence, map.
std::string describe(const JsonValue& value);

ReadResult<Numbers> read_numbers(JsonValue value);
ReadResult<std::vector<CompactEntry>> read_compact_list(JsonValue value);
std::string currency_shape_error(std::string_view code);

ReadResult<Dates> read_dates(JsonValue value);
ReadResult<Names> read_names(JsonValue value);
ReadResult<DateParts> read_date_parts(JsonValue value);
ReadResult<Calendar> read_calendar(JsonValue value);
ReadResult<MonthNames> read_month_names(JsonValue value);
ReadResult<WeekdayNames> read_weekday_names(JsonValue value);
ReadResult<Lists> read_lists(JsonValue value);
ReadResult<Patterns> read_patterns(JsonValue value);
ReadResult<Joint> read_joint(JsonValue value);
ReadResult<Relative> read_relative(JsonValue value);
ReadResult<Units> read_units(JsonValue value);
ReadResult<UnitPatterns> read_unit_patterns(JsonValue value);
ReadResult<std::map<int32_t, std::string>> read_relative_map(JsonValue value);
ReadResult<Forms> read_forms(JsonValue value);

// The sections of one locale around the records.

inline constexpr std::string_view kDigitsMessage =
    "numbers: `digits` and `numberingSystem` come together, ten digits and their name";

// A locale's native numbering system, named in its `numbers` object.
struct NativeSystem {
  std::string name;
  std::array<char32_t, 10> digits;
};
// The `numberingSystem` and `digits` of a `numbers` object: none when both
// are absent; the digits message when only one is there, either is not a
// string, the name is empty or the digits are not ten characters.
ReadResult<std::optional<NativeSystem>> read_native_system(const JsonValue& numbers);

// Each key of `overrides` replaces the same key of `base`, one level deep;
// nothing changes unless both are objects. A key repeated in either stays
// repeated in the result.
void overlay_object(JsonValue& base, const JsonValue& overrides);

// The currency table of a locale: `currencies` of the root, then the
// entries of `currencyRegions` for the region key replacing those of the
// same code.
ReadResult<CurrencyTable> read_currency_table(const JsonValue& root, std::string_view region);

// Building one locale.

// The four records a formatter reads, built from one language's data for
// one region key and one numbering system.
struct BuiltLocale {
  Numbers numbers;
  Dates dates;
  Lists lists;
  Relative relative;
};

// A copy of the root's section `name` (null when the root is no object or
// lacks it), overlaid with the region entry's section of that name.
JsonValue merge_section(const JsonValue& root, const JsonValue* region_entry, std::string_view name);

// Builds the records of `data` for the region key (an entry of `regions`,
// or none) and the numbering system asked for (none: the native one). The
// first reader message fails the whole build.
ReadResult<BuiltLocale> build_locale_data(const JsonValue& data, std::string_view region,
                                          const std::optional<numbering::NumberingSystem>& system);

// The built-in English data, parsed once per process (safe when several
// threads reach it together). A parse failure is a broken invariant that
// stops the thread with a message beginning "English data".
const JsonValue& english_data();
// Its text.
std::string_view english_text();

}  // namespace qel_js::web::format::locale
