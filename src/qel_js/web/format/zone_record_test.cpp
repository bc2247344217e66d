/*
 * Checks how time zone data is read: POSIX rule texts through parse_rule, JSON records through
 * read_zone_record and add_record, and the answers record_at then gives. The describe overloads
 * turn a parsed rule back into one line of text, so a table of strings can state accepted and
 * refused inputs alike. Faulty records are checked down to the exact error text. The last test
 * compares against recorded rows, so its expected values do not depend on the C library of the
 * machine that runs it.
 */
#include "qel_js/web/format/zone_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/capturing_logger.h"

namespace qel_js::web::format::zone {
namespace {

// The time is printed as plain seconds, which may be negative or longer than a day: a time of -1
// hour shows as -3600 and one of 200 hours as 720000.
std::string describe(const RuleDate& d, int64_t time) {
  switch (d.kind) {
    case RuleDate::Kind::Julian: return "J" + std::to_string(d.day) + "/" + std::to_string(time);
    case RuleDate::Kind::ZeroBased: return std::to_string(d.day) + "/" + std::to_string(time);
    case RuleDate::Kind::MonthWeekDay: break;
  }
  return "M" + std::to_string(d.month) + "." + std::to_string(d.week) + "." + std::to_string(d.weekday) + "/" +
         std::to_string(time);
}

// "STD offset" or "STD offset DST offset start end", or "refused".
std::string describe(const std::optional<ZoneRule>& rule) {
  if (!rule) return "refused";
  std::string out = rule->abbreviation + " " + std::to_string(rule->offset);
  if (rule->daylight) {
    const DaylightRule& d = *rule->daylight;
    out += " " + d.abbreviation + " " + std::to_string(d.offset) + " " + describe(d.start, d.start_time) + " " +
           describe(d.end, d.end_time);
  }
  return out;
}

TEST(PosixRule, ReadsAbbreviationsOffsetsAndDates) {
  // POSIX counts offsets west of Greenwich, the parsed rule counts seconds east, so EST5 becomes
  // -18000. Parts left out are filled in: daylight time is an hour ahead of standard (-18000 +
  // 3600 = -14400), a change falls at 7200, and the dates are M3.2.0 and M11.1.0. The 32-bit limit
  // holds for the sum in seconds: 596523 hours make 2147482800 and fit, 59:59 more makes
  // 2147486399 and does not.
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "UTC 0"},
      {"EST5", "EST -18000"},
      {"<+03>-3", "+03 10800"},
      {"<-0330>3:30", "-0330 -12600"},
      {"EST5EDT", "EST -18000 EDT -14400 M3.2.0/7200 M11.1.0/7200"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "AEST 36000 AEDT 39600 M10.1.0/7200 M4.1.0/10800"},
      {"XST5XDT3,J365/-1,365/200", "XST -18000 XDT -10800 J365/-3600 365/720000"},
      {"XST5XDT,M12.5.6/1:02:03,J1", "XST -18000 XDT -14400 M12.5.6/3723 J1/7200"},
      {"XST+5:30:15", "XST -19815"},
      // Refused: a start without an end, short names, dates out of range,
      // text left over, a total past 32 bits.
      {"EST5EDT,M3.2.0", "refused"},
      {"ET5", "refused"},
      {"<ET>5", "refused"},
      {"EST", "refused"},
      {"EST5EDT,J0,M11.1.0", "refused"},
      {"EST5EDT,J366,M11.1.0", "refused"},
      {"EST5EDT,366,M11.1.0", "refused"},
      {"EST5EDT,M13.1.0,M11.1.0", "refused"},
      {"EST5EDT,M3.6.0,M11.1.0", "refused"},
      {"EST5EDT,M3.0.0,M11.1.0", "refused"},
      {"EST5EDT,M3.1.7,M11.1.0", "refused"},
      {"EST5EDT,M3.2.0,M11.1.0x", "refused"},
      {"EST5 ", "refused"},
      {"EST596524", "refused"},
      {"EST2147483648", "refused"},
      {"EST5EDT,M3.2.0/596524,M11.1.0", "refused"},
      {"EST-596523", "EST 2147482800"},
      {"EST-596523:59:59", "refused"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe(parse_rule(text)), expected) << text;
}

TEST(ZoneRecord, ReadsBothFormsAndNamesEachFault) {
  // The unknown field `more` is skipped, and a transition may lie before 1970. Types are pairs of
  // offset and abbreviation, transitions pairs of time and index into the types.
  auto record = read_zone_record(
      R"({"name":"X/Y","types":[[3600,"A"],[7200,"B"]],"transitions":[[-5,1],[10,0]],"rule":null,"more":1})");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->name, "X/Y");
  ASSERT_EQ(record->types.size(), 2u);
  EXPECT_EQ(record->transitions[0].at, -5);
  EXPECT_EQ(record->transitions[0].type, 1);
  EXPECT_FALSE(record->rule);
  // The array form goes by position: name, types, transitions, rule.
  auto array = read_zone_record(R"(["Z", [[0,"Z"]], [], "UTC0"])");
  ASSERT_TRUE(array) << array.error();
  ASSERT_TRUE(array->rule);
  EXPECT_EQ(array->rule->abbreviation, "UTC");

  // An object may leave `rule` out, but an array needs all four elements. A type index has to fit
  // u8, so 256 fails while it is read, whereas index 1 with a single type fails in the check
  // across fields, whose messages start with the zone's name. A record without types is refused
  // even when it has no transitions.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name":"a","types":[[0,"A"]],"transitions":[],"name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","types":[[0,"A"]]})", "missing field `transitions`"},
      {R"({"name":"a","types":{},"transitions":[]})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","types":[[0.5,"A"]],"transitions":[]})", "invalid type: floating point `0.5`, expected i32"},
      {R"({"name":"a","types":[[2147483648,"A"]],"transitions":[]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"name":"a","types":[[0,"A",1]],"transitions":[]})", "invalid length 3, expected fewer elements in array"},
      {R"({"name":"a","types":[[0]],"transitions":[]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"name":"a","types":[[0,"A"]],"transitions":[[0,256]]})", "invalid value: integer `256`, expected u8"},
      {R"(["a", [[0,"A"]], []])", "invalid length 3, expected struct Data with 4 elements"},
      {R"(["a", [[0,"A"]], [], null, 5])", "invalid length 5, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Data"},
      {R"({"name":"a","types":[],"transitions":[]})", "`a`: a transition to a type it does not have"},
      {R"({"name":"a","types":[[0,"A"]],"transitions":[[0,1]]})", "`a`: a transition to a type it does not have"},
      {R"({"name":"a","types":[[0,"A"]],"transitions":[[0,0]],"rule":"ET5"})", "`a`: rule `ET5`"},
      {R"({"name":"a","types":[[0,"A"],[1,"B"]],"transitions":[[10,1],[5,0]]})",
       "`a`: transitions out of time order"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_zone_record(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
}

TEST(ZoneRecord, AddingReplacesByExactNameInPlaceAndLogsFaults) {
  qel_testing::CapturingLogger log;
  ZoneList list;
  add_record(list, R"(["A/B", [[3600,"X"]], [], null])");
  add_record(list, R"(["C/D", [[0,"Y"]], [], null])");
  add_record(list, R"(["A/B", [[7200,"Z"]], [], null])");
  // Names that differ in case count as different here, so this becomes a third zone.
  add_record(list, R"(["a/b", [[0,"W"]], [], null])");
  // Without types the record is refused, which leaves three zones and the single log line compared
  // below.
  add_record(list, R"(["E", [], [], null])");
  ASSERT_EQ(list.zones.size(), 3u);
  EXPECT_EQ(list.zones[0].types[0].abbreviation, "Z");
  EXPECT_EQ(list.zones[1].name, "C/D");
  EXPECT_EQ(list.zones[2].name, "a/b");
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "WARN qel_js::web::format::zone: time zone data: `E`: a transition to a type it does not have"});
  // One type and nothing else: every instant gets it.
  EXPECT_EQ(record_at(list.zones[0], -1'000'000'000'000).offset, 7200);
  EXPECT_EQ(record_at(list.zones[0], 1'000'000'000'000).abbreviation, "Z");
}

// The parsed rules against the C library's reading of the same TZ texts
// (testdata/posix_rules/record.py, run once).
TEST(ZoneRecordAgainstLibc, ParsedRulesGiveTheOffsetsLocaltimeGives) {
  struct Row {
    const char* rule;
    int64_t at;
    int32_t offset;
    const char* abbreviation;
  };
  static const Row kRows[] = {
#include "qel_js/web/format/testdata/posix_rules/glibc.inc"
  };
  for (const Row& row : kRows) {
    auto rule = parse_rule(row.rule);
    ASSERT_TRUE(rule) << row.rule;
    // The lone type and the empty transition list leave the answer to the rule. A "-" in a failure
    // message means that record_at used this type instead.
    ZoneData data{row.rule, {{0, "-"}}, {}, rule};
    const ZoneType at = record_at(data, row.at);
    EXPECT_EQ(at.offset, row.offset) << row.rule << " at " << row.at;
    EXPECT_EQ(at.abbreviation, row.abbreviation) << row.rule << " at " << row.at;
  }
}

}  // namespace
}  // namespace qel_js::web::format::zone
