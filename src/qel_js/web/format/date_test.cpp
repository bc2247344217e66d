/*
 * Runs short scripts that build `Intl.DateTimeFormat` objects and compares what they log with
 * expected text. Most tests are tables: a row's option literal is pasted into a script, so the
 * constructor, option reading, zone shift and layout are all exercised together. Where a script
 * can't reach the detail, such as the default fields of each mode or the trimming of names, the
 * C++ functions are called directly. Zones are fixed in rows whose text depends on them, so
 * results don't vary with the device. Languages beyond the built-in data must be registered before
 * a formatter names them.
 */
#include "qel_js/web/format/date.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::date {
namespace {

using DateTimeFormatTest = testing::IntlScriptTest;

// 2024-01-02T15:04:05.678Z, a Tuesday.
constexpr const char* kInstant = "Date.UTC(2024, 0, 2, 15, 4, 5, 678)";

// Each row pins one rule of the English layout. A minute is padded beside an hour ("3:04 PM") but
// not without one ("4:05"), and an h23 hour is padded only with a minute ("9" against "09:05").
// Fraction digits are cut, not rounded: 678 ms with two digits gives "67".
TEST_F(DateTimeFormatTest, FormatsEnglishDatesAndTimes) {
  struct Case {
    const char* options;  // merged over {timeZone: 'UTC'}
    const char* instant;  // a script expression; empty for kInstant
    const char* text;
  };
  // Midnight tells the hour cycles apart: h11 gives 0, h12 gives 12, h23 gives 0 and h24 gives 24.
  // `hour12: false` overrides `hourCycle`, hence "00:00" and not "24:00". A zone can move the date
  // too: 00:30 on January 1 at -01:00 is 23:30 on December 31, 2023. A well-formed calendar that
  // the English data can't show falls back to Gregorian years.
  const Case cases[] = {
      {"{}", "", "1/2/2024"},
      {"{dateStyle: 'medium'}", "", "Jan 2, 2024"},
      {"{dateStyle: 'long'}", "", "January 2, 2024"},
      {"{dateStyle: 'full'}", "", "Tuesday, January 2, 2024"},
      {"{dateStyle: 'short'}", "", "1/2/24"},
      {"{timeStyle: 'short'}", "", "3:04 PM"},
      {"{timeStyle: 'medium'}", "", "3:04:05 PM"},
      {"{timeStyle: 'long'}", "", "3:04:05 PM UTC"},
      {"{timeStyle: 'full'}", "", "3:04:05 PM UTC"},
      {"{dateStyle: 'full', timeStyle: 'short'}", "", "Tuesday, January 2, 2024, 3:04 PM"},
      {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h23'}", "Date.UTC(2024, 0, 2, 9, 5)", "09:05"},
      {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h12'}", "Date.UTC(2024, 0, 2, 9, 5)", "9:05 AM"},
      {"{hour: 'numeric', hourCycle: 'h23'}", "Date.UTC(2024, 0, 2, 9, 5)", "9"},
      {"{hour: 'numeric', hourCycle: 'h11'}", "Date.UTC(2024, 0, 2)", "0 AM"},
      {"{hour: 'numeric', hourCycle: 'h12'}", "Date.UTC(2024, 0, 2)", "12 AM"},
      {"{hour: 'numeric', hourCycle: 'h23'}", "Date.UTC(2024, 0, 2)", "0"},
      {"{hour: 'numeric', hourCycle: 'h24'}", "Date.UTC(2024, 0, 2)", "24"},
      {"{hour: 'numeric', minute: 'numeric', second: 'numeric', fractionalSecondDigits: 2}", "", "3:04:05.67 PM"},
      {"{fractionalSecondDigits: 3}", "", "678"},
      {"{minute: 'numeric'}", "", "4"},
      {"{minute: 'numeric', second: 'numeric'}", "", "4:05"},
      {"{month: 'long'}", "", "January"},
      {"{month: 'narrow'}", "", "J"},
      {"{weekday: 'narrow'}", "", "T"},
      {"{weekday: 'long'}", "", "Tuesday"},
      {"{weekday: 'short', month: 'short', day: 'numeric'}", "", "Tue, Jan 2"},
      {"{year: '2-digit'}", "Date.UTC(2005, 5, 1)", "05"},
      {"{year: 'numeric'}", "new Date(0).setUTCFullYear(-44)", "-44"},
      {"{month: '2-digit', day: '2-digit', year: 'numeric'}", "", "01/02/2024"},
      {"{timeZoneName: 'short'}", "", "1/2/2024, UTC"},
      {"{timeZoneName: 'short', timeZone: '+05:30'}", "", "1/2/2024, GMT+5:30"},
      {"{timeZoneName: 'longOffset', timeZone: '-03:30', hour: 'numeric'}", "", "11 AM GMT-03:30"},
      {"{timeZone: '+05:30', hour: 'numeric', minute: 'numeric'}", "", "8:34 PM"},
      {"{timeZone: '-01:00'}", "Date.UTC(2024, 0, 1, 0, 30)", "12/31/2023"},
      {"{hour12: false, hourCycle: 'h24', hour: 'numeric', minute: 'numeric'}", "Date.UTC(2024, 0, 2)", "00:00"},
      {"{era: 'long'}", "", "1/2/2024"},
      {"{calendar: 'japanese'}", "", "1/2/2024"},
      {"{calendar: 'buddhist', year: 'numeric'}", "", "2024"},
  };
  for (const Case& c : cases) {
    const std::string instant = *c.instant ? c.instant : kInstant;
    // `Object.assign` lets later sources win, so a row that names its own `timeZone` replaces UTC,
    // and the others keep it.
    const std::string script = std::string("log(new Intl.DateTimeFormat('en-US', Object.assign({timeZone: 'UTC'}, ") +
                               c.options + ")).format(" + instant + "))";
    EXPECT_EQ(logs(script), c.text) << c.options;
  }
}

// These errors come from the constructor itself; no date is formatted. A malformed calendar name
// throws, unlike a well-formed one that is merely not supported. `fractionalSecondDigits` takes 1
// to 3 from a script; the 0 that means "none" in the record is refused as input. An exception
// thrown by an option's getter reaches the caller unchanged.
TEST_F(DateTimeFormatTest, RefusesBadOptions) {
  struct Case {
    const char* options;
    const char* error;
  };
  const Case cases[] = {
      {"null", "TypeError: options must be an object"},
      {"{hourCycle: 'h25'}", "RangeError: Value h25 out of range for option hourCycle"},
      {"{calendar: 'ab'}", "RangeError: Invalid calendar : ab"},
      {"{calendar: ''}", "RangeError: Invalid calendar : "},
      {"{calendar: 'gregory-'}", "RangeError: Invalid calendar : gregory-"},
      {"{dateStyle: 'short', timeZoneName: 'short'}",
       "TypeError: Can't set option dateStyle or timeStyle with other date-time fields"},
      {"{timeStyle: 'short', fractionalSecondDigits: 1}",
       "TypeError: Can't set option dateStyle or timeStyle with other date-time fields"},
      {"{era: 'big'}", "RangeError: Value big out of range for option era"},
      {"{fractionalSecondDigits: 4}", "RangeError: fractionalSecondDigits value is out of range."},
      {"{fractionalSecondDigits: 0}", "RangeError: fractionalSecondDigits value is out of range."},
      {"{timeZone: '+24'}",
       "RangeError: Invalid time zone specified: +24 (qel knows the device's zone, UTC, offsets such as +08:00 and the "
       "zones that the `zones` of qel:rt's i18n bundle lists)"},
      {"{month: 'long', get timeZone() { throw new Error('zone getter'); }}", "Error: zone getter"},
  };
  // The literal goes to the constructor directly, not through `Object.assign`, which would skip
  // `null` and would run the `timeZone` getter itself before the constructor saw the object.
  for (const Case& c : cases) {
    EXPECT_EQ(logs(std::string("attempt(() => new Intl.DateTimeFormat('en', ") + c.options + "))"),
              std::string("throws ") + c.error)
        << c.options;
  }
  // 8.64e15 ms is the largest valid time value, so it formats while one more millisecond throws.
  // `format()` without an argument depends on the clock, so only its type is checked. The number 5
  // as options reads as no options, which leaves the default numeric year. In the expected text
  // "|" separates log entries and a space separates arguments.
  const testing::ScriptCase more[] = {
      {"const f = new Intl.DateTimeFormat('en', {timeZone: 'UTC'}); attempt(() => f.format(NaN));"
       "attempt(() => f.format(8.64e15 + 1)); attempt(() => f.formatToParts({valueOf() { throw new Error('v'); }}));"
       "log(f.format(8.64e15), f.format(new Date(0)), typeof f.format())",
       "throws RangeError: Invalid time value|throws RangeError: Invalid time value|throws Error: v|"
       "9/13/275760 1/1/1970 string"},
      {"log(new Intl.DateTimeFormat('en', {dateStyle: 'short', hour12: true, timeZone: 'UTC'}).format(0),"
       "  new Intl.DateTimeFormat('en', 5).resolvedOptions().year)",
       "1/1/70 numeric"},
  };
  check(more);
}

TEST_F(DateTimeFormatTest, PartsResolvedOptionsAndTheBoundFunction) {
  const std::string parts = logs(std::string("log(JSON.stringify(new Intl.DateTimeFormat('en-US', {timeStyle: 'short', "
                                             "timeZone: 'UTC'}).formatToParts(") +
                                 kInstant + ")))");
  // The values joined in order give the same "3:04 PM" that `format` returns; separators and the
  // space before the day period are literal parts of their own.
  EXPECT_EQ(parts, R"([{"type":"hour","value":"3"},{"type":"literal","value":":"},{"type":"minute","value":"04"},)"
                   R"({"type":"literal","value":" "},{"type":"dayPeriod","value":"PM"}])");
  // Resolved options report what is used, not what was asked: `utc` becomes "UTC", and a numeric
  // minute beside an hour becomes "2-digit". With a style, the style is listed and not its
  // component fields; without an hour, `hour12` is absent. Reading `format` twice gives the same
  // bound function, so it works as a `map` callback. In the nested call, "1/1/1970" has 8
  // characters, and 8 days after the epoch is 1/9/1970.
  const testing::ScriptCase options[] = {
      {"log(JSON.stringify(new Intl.DateTimeFormat('en-US', {timeStyle: 'short', timeZone: 'utc'}).resolvedOptions()))",
       R"({"locale":"en-US","calendar":"gregory","numberingSystem":"latn","timeZone":"UTC","hourCycle":"h12",)"
       R"("hour12":true,"timeStyle":"short"})"},
      {"log(JSON.stringify(new Intl.DateTimeFormat('en-GB', {hour: 'numeric', minute: 'numeric', timeZone: '-03:30'})"
       "  .resolvedOptions()))",
       R"({"locale":"en-GB","calendar":"gregory","numberingSystem":"latn","timeZone":"-03:30","hourCycle":"h23",)"
       R"("hour12":false,"hour":"numeric","minute":"2-digit"})"},
      {"const o = new Intl.DateTimeFormat('en-u-ca-buddhist', {timeZone: '+00:00', timeZoneName: 'shortOffset'})"
       "  .resolvedOptions(); log(o.calendar, o.timeZone, o.year, o.month, o.day, o.timeZoneName, 'hour12' in o)",
       "gregory +00:00 numeric numeric numeric shortOffset false"},
      {"const f = new Intl.DateTimeFormat('en', {timeZone: 'UTC'}); const g = f.format;"
       "log(g === f.format, g.length, g(0), [0, 86400000].map(f.format).join());"
       "attempt(() => Object.getOwnPropertyDescriptor(Intl.DateTimeFormat.prototype, 'format').get.call({}));"
       "log(f.format({valueOf() { return f.format(0).length * 86400000; }}))",
       "true 1 1/1/1970 1/1/1970,1/2/1970|throws TypeError: Illegal invocation: not a DateTimeFormat|1/9/1970"},
      {"log(new Intl.DateTimeFormat('en-US-u-nu-arab', {timeZone: '+05:30', timeZoneName: 'short', hour: 'numeric'})"
       "  .format(0))",
       "\u0665 AM GMT+\u0665:\u0663\u0660"},
  };
  check(options);
}

// Defaults are added only when no date or time field is given, whatever the mode: a year in Time
// mode stands alone as 100000. A zone name or era doesn't count as a field, so the defaults still
// come. A style suppresses them, and the fields stay None because `read_options` leaves expanding
// the style to `apply_styles`.
TEST_F(DateTimeFormatTest, ModesSetTheirDefaultFields) {
  struct Case {
    Mode mode;
    const char* options;
    const char* fields;  // year month day hour minute second
  };
  const Case cases[] = {
      {Mode::Date, "undefined", "111000"}, {Mode::Time, "undefined", "000111"}, {Mode::All, "undefined", "111111"},
      {Mode::Time, "{year: 'numeric'}", "100000"}, {Mode::All, "{timeZoneName: 'short'}", "111111"},
      {Mode::Date, "{era: 'long'}", "111000"}, {Mode::Date, "{dateStyle: 'short'}", "000000"},
  };
  for (const Case& c : cases) {
    with(c.options, [&](JSContext* cx, JSValueConst value) {
      auto o = read_options(cx, value, c.mode);
      // A failed ASSERT returns only from the lambda, so the loop goes on to the next row; it also
      // keeps `o` from being dereferenced without a value.
      ASSERT_TRUE(o) << c.options;
      std::string fields;
      // The list order must match the digits in the table: year, month, day, hour, minute, second.
      for (bool present : {o->year != Field::None, o->month != MonthStyle::None, o->day != Field::None,
                           o->hour != Field::None, o->minute != Field::None, o->second != Field::None})
        fields += present ? '1' : '0';
      EXPECT_EQ(fields, c.fields) << c.options;
    });
  }
  // `hour12` wins over `hourCycle`, and the cycle is settled even though Date mode sets no hour.
  with("({hour12: true, hourCycle: 'h11'})", [&](JSContext* cx, JSValueConst value) {
    EXPECT_EQ(read_options(cx, value, Mode::Date)->hour_cycle, HourCycle::H12);
  });
}

// en-US outputs in UTC against texts recorded once from a reference
// implementation (testdata/date_reference.tsv, by
// testdata/record_reference_dates.cc beside it). The reference writes a
// narrow no-break space (U+202F) before the day period where the built-in
// data has a space; that is replaced before comparing. The rows where this
// program writes something else on purpose are listed with the reason.
TEST_F(DateTimeFormatTest, MatchesTheRecordedReference) {
  // The key is the row's options, one space and its instant, so it must repeat the text of the
  // data file exactly.
  const std::map<std::string, std::string> differences = {
      // The reference joins a full or long date to a time with " at "; the
      // data's date-time separator is ", " for every style.
      {"{dateStyle: 'full', timeStyle: 'short'} 1704207845678", "Tuesday, January 2, 2024, 3:04 PM"},
      // A minute without an hour is written as its option says (numeric:
      // no padding); the reference pads it.
      {"{minute: 'numeric', second: 'numeric'} 1704207845678", "4:05"},
  };
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_js/web/format/testdata/date_reference.tsv");
  ASSERT_TRUE(in);
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string options, instant, reference;
    // A row has three columns separated by tabs; the last read takes the rest of the line. A blank
    // or short line ends the test here.
    ASSERT_TRUE(std::getline(fields, options, '\t') && std::getline(fields, instant, '\t') &&
                std::getline(fields, reference))
        << line;
    // U+202F takes three bytes in UTF-8, hence the length 3. Each pass removes one, so the loop
    // ends.
    for (size_t at; (at = reference.find("\u202F")) != std::string::npos;) reference.replace(at, 3, " ");
    const std::string key = options + " " + instant;
    auto expected = differences.find(key);
    const std::string text = logs("log(new Intl.DateTimeFormat('en-US', Object.assign({timeZone: 'UTC'}, " + options +
                                  ")).format(" + instant + "))");
    EXPECT_EQ(text, expected == differences.end() ? reference : expected->second) << key;
    ++rows;
  }
  // Without this, an empty data file would pass with nothing compared.
  EXPECT_GT(rows, 0u);
}

// Application data: a language whose default calendar is Buddhist with an
// era text, and a CJK language whose text order ends in a day character.
TEST_F(DateTimeFormatTest, BuddhistYearsAndCjkOrders) {
  // Starts from the English data and replaces just the named `dates` fields, so month and weekday
  // names stay English in the expected texts.
  auto with_dates = [](std::initializer_list<std::pair<const char*, locale::JsonValue>> fields) {
    locale::JsonValue data = locale::english_data();
    auto& dates = *(*data.as_object())["dates"].as_object();
    for (const auto& [name, value] : fields) dates.insert_or_assign(name, value);
    // No region entries: the root's dates stand.
    data.as_object()->insert_or_assign("regions", locale::JsonValue(qel_util::json::JsonObject{}));
    return data;
  };
  using Array = qel_util::json::JsonArray;
  // A layout entry is a part followed by the text written after it.
  auto entry = [](const char* part, const char* separator) { return locale::JsonValue(Array{part, separator}); };
  // The calendar default and the era text are both needed: without an era the formatter wouldn't
  // settle on Buddhist years.
  ASSERT_EQ(intl::registry(context()).add_language(
                "th", with_dates({{"calendar", "buddhist"}, {"buddhistEra", "BE"}})),
            std::nullopt);
  ASSERT_EQ(intl::registry(context()).add_language(
                "ja", with_dates({{"cjk", true},
                                  {"numeric", Array{entry("year", "/"), entry("month", "/"), entry("day", "/")}},
                                  {"text", Array{entry("year", "\u5E74"), entry("month", "\u6708"), entry("day", "\u65E5")}}})),
            std::nullopt);
  // 2024 + 543 = 2567. The era text goes with the year alone and with the full style, but not with
  // the all-numeric date. A calendar in the options or in the locale tag overrides the language's
  // default. In the CJK layout the last text ending is kept, as in "2日" or a month closed by "月",
  // while the numeric order drops its final "/".
  const testing::ScriptCase cases[] = {
      {"const o = {timeZone: 'UTC'}; const t = Date.UTC(2024, 0, 2);"
       "log(new Intl.DateTimeFormat('th', Object.assign({year: 'numeric'}, o)).format(t));"
       "log(new Intl.DateTimeFormat('th', Object.assign({dateStyle: 'full'}, o)).format(t));"
       "log(new Intl.DateTimeFormat('th', o).format(t), new Intl.DateTimeFormat('th', o).resolvedOptions().calendar);"
       "log(new Intl.DateTimeFormat('th', Object.assign({calendar: 'gregory'}, o)).format(t));"
       "log(new Intl.DateTimeFormat('th-u-ca-gregory', o).format(t))",
       "BE 2567|Tuesday, 2 January BE 2567|2/1/2567 buddhist|2/1/2024|2/1/2024"},
      {"const o = {timeZone: 'UTC'}; const t = Date.UTC(2024, 0, 2);"
       "log(new Intl.DateTimeFormat('ja', o).format(t));"
       "log(new Intl.DateTimeFormat('ja', Object.assign({month: 'long', day: 'numeric'}, o)).format(t));"
       "log(JSON.stringify(new Intl.DateTimeFormat('ja', Object.assign({year: 'numeric', month: 'short'}, o)).formatToParts(t)))",
       "2024/1/2|January\u6708" "2\u65E5|"
       R"([{"type":"year","value":"2024"},{"type":"literal","value":"年"},{"type":"month","value":"Jan"},)"
       R"({"type":"literal","value":"月"}])"},
  };
  check(cases);
}

// A name starting with a digit stays whole because its first character alone would be ambiguous:
// "10月", "11月" and "12月" would all become "1". Elsewhere one whole character is kept, not one
// byte.
TEST(DateNames, NarrowNamesAndParentheses) {
  EXPECT_EQ(narrow_name("Tue"), "T");
  EXPECT_EQ(narrow_name("12月"), "12月");
  EXPECT_EQ(narrow_name("星期二"), "二");
  EXPECT_EQ(narrow_name("周三"), "三");
  EXPECT_EQ(narrow_name("(火)"), "火");
  EXPECT_EQ(narrow_name("()"), "");
  // Parentheses are taken off the two ends without being paired: both leading ones and the single
  // trailing one go, while the inner one stays.
  EXPECT_EQ(trim_parentheses("((a)b)"), "a)b");
}

}  // namespace
}  // namespace qel_js::web::format::date
