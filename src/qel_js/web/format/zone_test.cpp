/*
 * Tests time zones from the bare arithmetic up to what a script sees. The first tests need no
 * engine: they check offset names, rule dates, record_at on hand-built and recorded zones, and the
 * texts made from an offset. The fixture tests fill the context's ZoneList and ask for offsets and
 * names at an instant, for a zone by name, and for the device's own zone. Offsets are seconds east
 * of UTC in zone records but minutes in FixedOffset and ZoneAtInstant, and instants are seconds
 * for record_at but milliseconds for at_instant.
 */
#include "qel_js/web/format/zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "qel_core/ambient/ambient.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::zone {
namespace {

using ZoneTest = testing::IntlScriptTest;

// A zone record that follows the New York rule from 2007 on: standard -5 h,
// daylight -4 h from the second Sunday of March at 02:00 to the first
// Sunday of November at 02:00.
ZoneData new_york_rule(std::string name = "America/New_York") {
  ZoneData data;
  data.name = std::move(name);
  // With one type and no transitions, record_at has to take its answer from the rule.
  data.types = {{-18000, "EST"}};
  // A RuleDate lists kind, day, month, week and weekday; the day is unused for this kind and stays
  // 0. The times are local to the clock in force before the change, so daylight starts at 02:00
  // EST, which is 07:00 UTC, and ends at 02:00 EDT, which is 06:00 UTC.
  DaylightRule daylight{"EDT", -14400, {RuleDate::Kind::MonthWeekDay, 0, 3, 2, 0}, 7200,
                        {RuleDate::Kind::MonthWeekDay, 0, 11, 1, 0}, 7200};
  data.rule = ZoneRule{"EST", -18000, daylight};
  return data;
}

TEST(ZoneOffsets, UtcNamesAndFixedOffsets) {
  struct Case {
    const char* text;
    std::optional<TimeZoneChoice> choice;
  };
  const Case cases[] = {
      {"utc", Utc{}},          {"Etc/GMT", Utc{}},           {"z", Utc{}},
      {"etc/uct", Utc{}},      {"GMT", Utc{}},               {"+05:30", FixedOffset{330}},
      {"+0530", FixedOffset{330}}, {"\u221205:30", FixedOffset{-330}}, {"-03:30", FixedOffset{-210}},
      {"+08", FixedOffset{480}},   {"+0:8:0:0", FixedOffset{480}},      {"-00", FixedOffset{0}},
      {"+23:59", FixedOffset{1439}}, {"+24", std::nullopt},             {"+8", std::nullopt},
      {"05:30", std::nullopt},  {"+", std::nullopt},            {"+05:60", std::nullopt},
      {"+053", std::nullopt},   {"Etc/GMT+5", std::nullopt},  {"UTC+1", std::nullopt},
      {"+\u0661\u0662", std::nullopt},
  };
  // The comparison covers the alternative as well as the value, so "-00" has to give
  // FixedOffset{0} and not Utc.
  for (const Case& c : cases) EXPECT_EQ(parse_offset_name(c.text), c.choice) << c.text;
}

TEST(ZoneRules, RuleDaysAndTheNewYorkRule) {
  const int64_t y2024 = days_from_civil(2024, 1, 1);
  // Days count from 1970-01-01: 54 years of 365 days and 13 leap days make 19723.
  EXPECT_EQ(y2024, 19723);
  EXPECT_EQ(year_of_day(y2024), 2024);
  EXPECT_EQ(year_of_day(y2024 - 1), 2023);
  // The day count is negative here, where a division that rounds toward zero could land in the
  // wrong year.
  EXPECT_EQ(year_of_day(days_from_civil(-44, 3, 15)), -44);
  // Jn day 60 is March 1 in every year; n day 59 is February 29 of a leap year.
  EXPECT_EQ(rule_day({RuleDate::Kind::Julian, 60}, 2024), days_from_civil(2024, 3, 1));
  EXPECT_EQ(rule_day({RuleDate::Kind::Julian, 60}, 2023), days_from_civil(2023, 3, 1));
  EXPECT_EQ(rule_day({RuleDate::Kind::ZeroBased, 59}, 2024), days_from_civil(2024, 2, 29));
  // January and February have 31 + 28 = 59 days in a common year, so day 59 counted from 0 is
  // already March 1.
  EXPECT_EQ(rule_day({RuleDate::Kind::ZeroBased, 59}, 2023), days_from_civil(2023, 3, 1));
  // March 1, 2024 is a Friday, so the first Sunday is March 3 and the second March 10.
  EXPECT_EQ(rule_day({RuleDate::Kind::MonthWeekDay, 0, 3, 2, 0}, 2024), days_from_civil(2024, 3, 10));
  EXPECT_EQ(rule_day({RuleDate::Kind::MonthWeekDay, 0, 11, 1, 0}, 2024), days_from_civil(2024, 11, 3));
  // Week 5 is the last such weekday: March 2024 has five Sundays, February four.
  EXPECT_EQ(rule_day({RuleDate::Kind::MonthWeekDay, 0, 3, 5, 0}, 2024), days_from_civil(2024, 3, 31));
  EXPECT_EQ(rule_day({RuleDate::Kind::MonthWeekDay, 0, 2, 5, 0}, 2024), days_from_civil(2024, 2, 25));

  const ZoneData ny = new_york_rule();
  const int64_t day = 86400;
  struct Instant {
    int64_t seconds;
    const char* abbreviation;
  };
  // Each change is tested on its last second before and its first second after. 06:59:59 UTC on
  // March 10 is 01:59:59 EST, and one second later daylight time holds; in November the same step
  // is at 06:00 UTC.
  const Instant instants[] = {
      {days_from_civil(2024, 3, 10) * day + 6 * 3600 + 3599, "EST"},
      {days_from_civil(2024, 3, 10) * day + 7 * 3600, "EDT"},
      {days_from_civil(2024, 11, 3) * day + 5 * 3600 + 3599, "EDT"},
      {days_from_civil(2024, 11, 3) * day + 6 * 3600, "EST"},
      {days_from_civil(2024, 1, 1) * day, "EST"},
      {days_from_civil(2024, 7, 1) * day, "EDT"},
  };
  for (const Instant& i : instants) EXPECT_EQ(record_at(ny, i.seconds).abbreviation, i.abbreviation) << i.seconds;

  // A southern rule: daylight from October to the end of the year and from
  // the year's start to April.
  ZoneData south;
  south.types = {{36000, "AEST"}};
  // The start month comes after the end month, so the daylight span wraps around the new year, and
  // January has to count as daylight although October's start is still ahead in that year.
  south.rule = ZoneRule{"AEST", 36000,
                        DaylightRule{"AEDT", 39600, {RuleDate::Kind::MonthWeekDay, 0, 10, 1, 0}, 7200,
                                     {RuleDate::Kind::MonthWeekDay, 0, 4, 1, 0}, 10800}};
  EXPECT_EQ(record_at(south, days_from_civil(2024, 1, 15) * day).abbreviation, "AEDT");
  EXPECT_EQ(record_at(south, days_from_civil(2024, 6, 15) * day).abbreviation, "AEST");
  EXPECT_EQ(record_at(south, days_from_civil(2024, 12, 15) * day).abbreviation, "AEDT");

  // Transitions: before the first the first type, after the last (no rule)
  // the last transition's type.
  ZoneData listed;
  listed.types = {{-17762, "LMT"}, {-18000, "EST"}, {-14400, "EDT"}};
  // Each pair is a time and an index into the types, and a transition holds from its own second
  // on: 100 already gives type 1, EST, while 99 still gives type 0, LMT.
  listed.transitions = {{100, 1}, {200, 2}, {300, 1}};
  for (const auto& [s, abbreviation] : {std::pair{99, "LMT"}, {100, "EST"}, {250, "EDT"}, {300, "EST"}, {9999, "EST"}})
    EXPECT_EQ(record_at(listed, s).abbreviation, abbreviation) << s;
}

// America/New_York as the zone file of tzdata 2025b holds it (its
// transitions, then its POSIX rule), against `zdump -v` of the same data at
// 1,000 instants on both sides of each change from 1880 to 2300, the rule
// alone deciding after 2037 (testdata/record_new_york.py recorded both).
TEST(ZoneReference, NewYorkMatchesTheRecordedDump) {
  const std::string dir = std::string(QEL_SOURCE_DIR) + "/src/qel_js/web/format/testdata/";
  std::ifstream record(dir + "new_york_record.txt");
  ASSERT_TRUE(record);
  ZoneData ny;
  ny.name = "America/New_York";
  // Reads only dates of the M form, such as M3.2.0. The kind is not set here, so it stays what
  // RuleDate starts with.
  auto rule_date = [](const std::string& text) {
    RuleDate d;
    std::sscanf(text.c_str(), "M%hhu.%hhu.%hhu", &d.month, &d.week, &d.weekday);
    return d;
  };
  // Each line starts with a word that tells how to read the rest, and lines with other words are
  // passed over. The order of the `type` lines matters, because a transition names its type by
  // index.
  for (std::string line; std::getline(record, line);) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "type") {
      ZoneType t;
      in >> t.offset >> t.abbreviation;
      ny.types.push_back(t);
    } else if (kind == "transition") {
      int64_t at = 0;
      // The index is read as an int because >> into a uint8_t would take one character: "3" would
      // become 51.
      int type = 0;
      in >> at >> type;
      ny.transitions.push_back({at, static_cast<uint8_t>(type)});
    } else if (kind == "rule") {
      ZoneRule rule;
      DaylightRule daylight;
      std::string start, end;
      in >> rule.abbreviation >> rule.offset >> daylight.abbreviation >> daylight.offset >> start >>
          daylight.start_time >> end >> daylight.end_time;
      daylight.start = rule_date(start);
      daylight.end = rule_date(end);
      rule.daylight = daylight;
      ny.rule = rule;
    }
  }
  // The counts here and after the loop below keep a shortened or misread file from passing with
  // fewer checks. The dump loop stops at the first line it cannot read, just as it does at the
  // end.
  ASSERT_EQ(ny.transitions.size(), 236u);
  ASSERT_TRUE(ny.rule);
  std::ifstream dump(dir + "new_york_zdump.txt");
  ASSERT_TRUE(dump);
  size_t instants = 0;
  int64_t seconds = 0;
  int32_t offset = 0;
  std::string abbreviation;
  while (dump >> seconds >> offset >> abbreviation) {
    const ZoneType at = record_at(ny, seconds);
    EXPECT_EQ(at.offset, offset) << seconds;
    EXPECT_EQ(at.abbreviation, abbreviation) << seconds;
    ++instants;
  }
  EXPECT_EQ(instants, 1000u);
}

// The second argument asks for the long form, which pads the hours and keeps the minutes; the
// short form drops minutes that are zero. An offset of 0 is plain "GMT" in both.
TEST(ZoneTexts, OffsetFormsAndPartTexts) {
  EXPECT_EQ(gmt_offset_text(0, false), "GMT");
  EXPECT_EQ(gmt_offset_text(0, true), "GMT");
  EXPECT_EQ(gmt_offset_text(-300, false), "GMT-5");
  EXPECT_EQ(gmt_offset_text(-300, true), "GMT-05:00");
  EXPECT_EQ(gmt_offset_text(330, false), "GMT+5:30");
  EXPECT_EQ(gmt_offset_text(330, true), "GMT+05:30");
  EXPECT_EQ(gmt_offset_text(-1439, false), "GMT-23:59");
  const ZoneAtInstant named{-300, "EST", "Eastern Standard Time"};
  const ZoneAtInstant bare{330, std::nullopt, std::nullopt};
  // An empty short name counts as no name, so the offset text takes its place.
  const ZoneAtInstant empty_short{60, "", std::nullopt};
  // zone_name_text gets no context and so looks nothing up: index 0 only says that the zone is a
  // listed one, and the names come from the ZoneAtInstant.
  const TimeZoneChoice listed = ListedZone{0};
  EXPECT_EQ(zone_name_text(listed, named, ZoneNameStyle::Long), "Eastern Standard Time");
  EXPECT_EQ(zone_name_text(listed, named, ZoneNameStyle::Short), "EST");
  // The generic style gives the short name, even though a long one is present.
  EXPECT_EQ(zone_name_text(listed, named, ZoneNameStyle::LongGeneric), "EST");
  EXPECT_EQ(zone_name_text(listed, named, ZoneNameStyle::ShortOffset), "GMT-5");
  EXPECT_EQ(zone_name_text(listed, named, ZoneNameStyle::LongOffset), "GMT-05:00");
  EXPECT_EQ(zone_name_text(listed, bare, ZoneNameStyle::Long), "GMT+05:30");
  EXPECT_EQ(zone_name_text(listed, bare, ZoneNameStyle::Short), "GMT+5:30");
  EXPECT_EQ(zone_name_text(listed, empty_short, ZoneNameStyle::Short), "GMT+1");
  for (ZoneNameStyle style : {ZoneNameStyle::Short, ZoneNameStyle::LongOffset, ZoneNameStyle::ShortOffset})
    EXPECT_EQ(zone_name_text(Utc{}, ZoneAtInstant{}, style), "UTC");
}

TEST_F(ZoneTest, ListedZonesByLocaleTagAndOffsetRounding) {
  // This refers to the context's own list. The order of the add calls fixes the indexes that
  // ListedZone carries below: 0 for New York, 1 for Europe/Fake, 2 for Etc/Seconds.
  ZoneList& list = zone_list(context());
  list.add(new_york_rule());
  list.add(new_york_rule("Europe/Fake"));
  ZoneData seconds;
  seconds.name = "Etc/Seconds";
  // Offsets that are not whole minutes show the rounding, which goes down: -1 s and -59 s both
  // give -1 minute, and 90 s gives 1. Cutting toward zero would turn the first two into 0.
  seconds.types = {{-1, "X"}, {-59, "X"}, {90, "X"}};
  seconds.transitions = {{1000, 1}, {2000, 2}};
  list.add(seconds);
  const double winter = 1704067200000.0;  // 2024-01-01T00:00:00Z
  struct Case {
    uint16_t zone;
    const char* tag;
    std::optional<std::string> short_name;
    std::optional<std::string> long_name;
  };
  // Names are given for English with the region US or CA or with no region, whatever the letter
  // case or script. "eng" does not pass for "en". Europe/Fake has the same rule as New York but no
  // long name, so the long name hangs on the zone's name and not on the abbreviation.
  const Case cases[] = {
      {0, "en", "EST", "Eastern Standard Time"},      {0, "en-US", "EST", "Eastern Standard Time"},
      {0, "en-ca", "EST", "Eastern Standard Time"},   {0, "en-Latn-US", "EST", "Eastern Standard Time"},
      {0, "en-GB", std::nullopt, std::nullopt},       {0, "en-001", std::nullopt, std::nullopt},
      {0, "fr-CA", std::nullopt, std::nullopt},       {0, "eng", std::nullopt, std::nullopt},
      {1, "en-US", "EST", std::nullopt},
  };
  for (const Case& c : cases) {
    auto at = at_instant(context(), ListedZone{c.zone}, winter, c.tag);
    ASSERT_TRUE(at) << c.tag;
    EXPECT_EQ(at->offset, -300) << c.tag;
    EXPECT_EQ(at->short_name, c.short_name) << c.tag;
    EXPECT_EQ(at->long_name, c.long_name) << c.tag;
  }
  for (const auto& [ms, minutes] : {std::pair{500000.0, -1}, {1500000.0, -1}, {2500000.0, 1}}) {
    auto at = at_instant(context(), ListedZone{2}, ms, "en");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->offset, minutes) << ms;
  }
  auto fixed = at_instant(context(), FixedOffset{330}, winter, "en-US");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->offset, 330);
  EXPECT_FALSE(fixed->short_name);

  // Named in any case; a record named again replaces its entry in place.
  ZoneData replaced = new_york_rule();
  replaced.rule->abbreviation = "XST";
  replaced.rule->daylight.reset();
  list.add(replaced);
  // The size and index 0 stay as they were, so a ListedZone chosen earlier still means New York.
  ASSERT_EQ(list.zones.size(), 3u);
  EXPECT_EQ(list.zones[0].rule->abbreviation, "XST");
  auto chosen = choose_zone(context(), "AMERICA/new_york");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, TimeZoneChoice(ListedZone{0}));
  // Scripts get the names sorted: Etc/Seconds comes before Europe/Fake although it was added
  // later.
  EXPECT_EQ(logs("log(Intl.supportedValuesOf('timeZone').join())"), "America/New_York,Etc/Seconds,Europe/Fake");
}

TEST_F(ZoneTest, UnknownZonesAreRefusedWithTheirText) {
  for (const char* text : {"+24", "+8", "05:30", "Mars/Olympus"}) {
    auto chosen = choose_zone(context(), text);
    ASSERT_FALSE(chosen) << text;
    // Taking the exception off the context lets the next text start without one pending.
    handles::Value error = handles::take_exception(context());
    handles::CString message(context(), error.get());
    EXPECT_EQ(message.str(), std::string("RangeError: Invalid time zone specified: ") + text +
                                 " (qel knows the device's zone, UTC, offsets such as +08:00 and the zones that the "
                                 "`zones` of qel:rt's i18n bundle lists)");
  }
}

// TZ belongs to the whole process, not to one context, so code on other threads sees these changes
// too. Each change is followed by tzset, since localtime_r need not notice a new TZ by itself.
class DeviceZoneTest : public ZoneTest {
 protected:
  void TearDown() override {
    if (old_tz_) {
      ::setenv("TZ", old_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    ZoneTest::TearDown();
  }
  // The engine's local time follows this zone.
  void engine_zone(const char* tz) {
    if (const char* old = std::getenv("TZ"); old != nullptr && !old_tz_) old_tz_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  void environment_zone(std::string_view zone) {
    // Each call hands over a new record under the same number, and the zone given last is the one
    // that answers.
    auto record = std::make_shared<qel_core::ambient::AmbientEnvironment>();
    record->locale_settings.time_zone = decltype(record->locale_settings.time_zone)::of(zone);
    standard::scheduler::set_environment_record(host(), 1, record);
  }
  std::optional<std::string> old_tz_;
};

TEST_F(DeviceZoneTest, TheDeviceNameFromTzTheLinkAndTheEnvironment) {
  engine_zone("UTC");
  struct Case {
    std::optional<std::string> tz;
    std::optional<std::string> link;
    std::optional<std::string> answer;
  };
  // TZ comes before the link. A blank TZ means UTC, a leading colon and the zoneinfo directory are
  // cut off, and a POSIX rule text is returned whole. "/etc/localtime" passes the question on to
  // the link, but a lone ":" ends the search with no name. A link that points outside a zoneinfo
  // directory gives none either.
  const Case cases[] = {
      {"   ", "/usr/share/zoneinfo/Europe/Paris", "UTC"},
      {"\u3000", std::nullopt, "UTC"},
      {":Asia/Tokyo", "/usr/share/zoneinfo/Europe/Paris", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/Europe/Berlin", std::nullopt, "Europe/Berlin"},
      {"EST5EDT", std::nullopt, "EST5EDT"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"<+03>-3", std::nullopt, "<+03>-3"},
      {":", "/usr/share/zoneinfo/Europe/Paris", std::nullopt},
      {"/etc/localtime", "/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {"/etc/localtime", std::nullopt, std::nullopt},  // on to the environment: none here
      {std::nullopt, "../usr/share/zoneinfo/America/Chicago", "America/Chicago"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "/opt/nowhere", std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = device_zone_name(context(), DeviceSources{c.tz, c.link});
    // The outer result fails only on an error; an empty optional inside it means that no name was
    // found.
    ASSERT_TRUE(answer) << c.tz.value_or("(unset)");
    EXPECT_EQ(*answer, c.answer) << c.tz.value_or("(unset)") << " " << c.link.value_or("(no link)");
  }
  // Without TZ and the link the environment answers, unless it names UTC
  // or an offset the engine's local time does not keep.
  environment_zone("Europe/Rome");
  // Local time is still UTC here, so a region name is taken without comparing it with the engine's
  // offset.
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), "Europe/Rome");
  environment_zone("UTC");
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), "UTC");
  environment_zone("+01:00");
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), std::nullopt);
  // This needs the machine's zone files: without them the C library would keep UTC, and the next
  // check would see a match.
  engine_zone("America/New_York");
  environment_zone("UTC");
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), std::nullopt);
  environment_zone("-05:00");  // kept in winter, not half a year on
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), std::nullopt);
  environment_zone("America/New_York");
  EXPECT_EQ(*device_zone_name(context(), DeviceSources{}), "America/New_York");
  // Read from the process: an empty TZ is UTC.
  engine_zone("");
  EXPECT_EQ(read_device_sources().tz, "");
  // The environment record still says America/New_York, so this answer shows that TZ goes first.
  EXPECT_EQ(*device_zone_name(context()), "UTC");
  engine_zone("America/New_York");
  auto offset = engine_offset_minutes(context(), 1704067200000.0);
  ASSERT_TRUE(offset);
  // Minutes are counted east of UTC, the opposite sign of what getTimezoneOffset gives a script.
  EXPECT_EQ(*offset, -300);
}

TEST_F(ZoneTest, TimeValuesFromTheScript) {
  with("[undefined, 0, '86400000', 8.64e15, -8.64e15, 8.64e15 + 1, NaN, Infinity, {}]", [&](JSContext* cx, JSValueConst list) {
    // The limit of 8.64e15 ms on either side is itself allowed. A string is converted to a number,
    // and {} becomes NaN and is refused. The first entry is not compared, because undefined means
    // the current time.
    const std::optional<double> expected[] = {std::nullopt, 0, 86400000, 8.64e15, -8.64e15, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt};
    for (uint32_t i = 0; i < 9; ++i) {
      Held value(cx, JS_GetPropertyUint32(cx, list, i));
      auto time = now_or_value(cx, value.get());
      if (i == 0) {
        // 1.7e12 ms is a moment in November 2023, which a clock that is set right has passed.
        EXPECT_TRUE(time && *time > 1.7e12);
      } else if (expected[i]) {
        ASSERT_TRUE(time) << i;
        EXPECT_EQ(*time, *expected[i]);
      } else {
        ASSERT_FALSE(time) << i;
        handles::Value error = handles::take_exception(cx);
        handles::CString message(cx, error.get());
        EXPECT_EQ(message.str(), "RangeError: Invalid time value");
      }
    }
  });
}

}  // namespace
}  // namespace qel_js::web::format::zone
