/*
 * Runs Intl.RelativeTimeFormat through scripts and compares the logged text, then calls
 * plural_category directly with hand-built decimals. The last test registers a changed copy of the
 * English data as Russian, so that the category found for an amount has to choose the pattern
 * written. The script tests rely on logs, which runs the harness again for a fresh `out`, so no
 * case sees the lines of the one before.
 */
#include "qel_js/web/format/relative.h"

#include <gtest/gtest.h>

#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::relative {
namespace {

using RelativeTimeFormatTest = testing::IntlScriptTest;

TEST_F(RelativeTimeFormatTest, WritesPhrasesByStyleAndNumeric) {
  struct Case {
    const char* options;
    const char* arguments;
    const char* text;
  };
  // The sign picks the direction even for zero: -0 is "ago" and 0 is "in". Under "auto" an amount
  // without a word of its own, such as 2 or 1.5 days, falls back to the numeric phrase. Rounding
  // comes before the plural: -0.9999 becomes 1 and takes "year", while 1.01 keeps its fraction and
  // takes "quarters".
  const Case cases[] = {
      {"{}", "3, 'day'", "in 3 days"},
      {"{}", "-3, 'days'", "3 days ago"},
      {"{}", "1, 'day'", "in 1 day"},
      {"{}", "-0, 'second'", "0 seconds ago"},
      {"{}", "0, 'second'", "in 0 seconds"},
      {"{}", "-1, 'day'", "1 day ago"},
      {"{numeric: 'auto'}", "-1, 'day'", "yesterday"},
      {"{numeric: 'auto'}", "0, 'second'", "now"},
      {"{numeric: 'auto'}", "1, 'week'", "next week"},
      {"{numeric: 'auto'}", "2, 'day'", "in 2 days"},
      {"{numeric: 'auto'}", "1.5, 'day'", "in 1.5 days"},
      {"{style: 'short'}", "3, 'hour'", "in 3 hr."},
      {"{style: 'narrow'}", "-5, 'minute'", "5m ago"},
      {"{}", "1234.5678, 'day'", "in 1,234.568 days"},
      {"{}", "1, 'second'", "in 1 second"},
      // The form follows the amount as written.
      {"{}", "1.0001, 'second'", "in 1 second"},
      {"{}", "-0.9999, 'year'", "1 year ago"},
      {"{}", "1.01, 'quarters'", "in 1.01 quarters"},
      {"{}", "'2', 'month'", "in 2 months"},
  };
  for (const Case& c : cases) {
    // Both texts are pasted in as script source, so '2' in quotes reaches format as a string and
    // -0 keeps its sign.
    const std::string script =
        std::string("log(new Intl.RelativeTimeFormat('en-US', ") + c.options + ").format(" + c.arguments + "))";
    EXPECT_EQ(logs(script), c.text) << c.options << " " << c.arguments;
  }
}

TEST_F(RelativeTimeFormatTest, PartsAndErrors) {
  // NaN with the unit 'x' reports the value, so the finite check comes before the unit check. Unit
  // names match by exact case and lose at most one final s: 'days' passes, 'Days' and 'dayss' do
  // not. In the last case valueOf calls format again inside a format call; "in 1 day" has 8
  // characters, so the outer call writes "in 8 days".
  const testing::ScriptCase cases[] = {
      {"log(JSON.stringify(new Intl.RelativeTimeFormat().formatToParts(100, 'day')));"
       "log(JSON.stringify(new Intl.RelativeTimeFormat('en', {numeric: 'auto'}).formatToParts(-1, 'day')));"
       "log(JSON.stringify(new Intl.RelativeTimeFormat().formatToParts(-1234.5, 'hour')))",
       R"([{"type":"literal","value":"in "},{"type":"integer","value":"100","unit":"day"},)"
       R"({"type":"literal","value":" days"}]|[{"type":"literal","value":"yesterday"}]|)"
       R"([{"type":"integer","value":"1","unit":"hour"},{"type":"group","value":",","unit":"hour"},)"
       R"({"type":"integer","value":"234","unit":"hour"},{"type":"decimal","value":".","unit":"hour"},)"
       R"({"type":"fraction","value":"5","unit":"hour"},{"type":"literal","value":" hours ago"}])"},
      {"const r = new Intl.RelativeTimeFormat(); attempt(() => r.format(Infinity, 'day')); attempt(() => r.format(NaN, 'x'));"
       "attempt(() => r.format(1, 'Days')); attempt(() => r.format(1)); attempt(() => r.format(1, 'dayss'));"
       "attempt(() => r.format(1, 's')); attempt(() => r.formatToParts(1n, 'day'))",
       "throws RangeError: Value must be finite|throws RangeError: Value must be finite|"
       "throws RangeError: Invalid unit argument for Intl.RelativeTimeFormat() 'Days'|"
       "throws RangeError: Invalid unit argument for Intl.RelativeTimeFormat() 'undefined'|"
       "throws RangeError: Invalid unit argument for Intl.RelativeTimeFormat() 'dayss'|"
       "throws RangeError: Invalid unit argument for Intl.RelativeTimeFormat() 's'|"
       "throws TypeError: cannot convert BigInt to number"},
      {"const r = new Intl.RelativeTimeFormat(); const f = r.format;"
       "log(f === r.format, f.length, f(2, 'year'), r.format({valueOf() { return r.format(1, 'day').length; }}, 'day'))",
       "true 2 in 2 years in 8 days"},
  };
  check(cases);
}

// The exponent counts the digits before the decimal point: "21" with 2 is 21, "15" with 1 is 1.5,
// and "1" with 25 is a one followed by 24 zeros. Zero has no digits and exponent 0.
number::DecimalValue integer(const char* digits, int32_t exponent) { return {{}, digits, exponent, false}; }

TEST(RelativePlural, CategoriesByLanguage) {
  struct Case {
    const char* tag;
    number::DecimalValue written;
    Plural category;
  };
  // Russian goes by the last digits: 21 and 101 are One but 11 and 111 are Many. Polish keeps One
  // for 1 itself, so 21 is Many there.
  const Case cases[] = {
      {"ru", integer("1", 1), Plural::One},    {"ru", integer("21", 2), Plural::One},
      {"ru", integer("101", 3), Plural::One},  {"ru", integer("2", 1), Plural::Few},
      {"ru", integer("22", 2), Plural::Few},   {"ru", integer("104", 3), Plural::Few},
      {"ru", integer("5", 1), Plural::Many},   {"ru", integer("11", 2), Plural::Many},
      {"ru-RU", integer("12", 2), Plural::Many}, {"ru", integer("111", 3), Plural::Many},
      {"ru", integer("", 0), Plural::Many},    {"pl", integer("1", 1), Plural::One},
      {"pl", integer("21", 2), Plural::Many},  {"pl", integer("22", 2), Plural::Few},
      {"fr", integer("", 0), Plural::One},     {"fr", integer("1", 1), Plural::One},
      {"fr", integer("2", 1), Plural::Other},  {"ja", integer("1", 1), Plural::Other},
      {"en", integer("1", 1), Plural::One},    {"en", integer("15", 1), Plural::Other},  // 1.5
      {"en", integer("1", 25), Plural::Other}, {"rus", integer("1", 1), Plural::One},
      {"en_GB", integer("1", 1), Plural::One},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plural_category(c.tag, c.written), c.category) << c.tag << " " << c.written.digits << "e" << c.written.exponent;
  }
}

TEST_F(RelativeTimeFormatTest, RussianDataPicksItsForms) {
  locale::JsonValue russian = locale::english_data();
  auto& day = *(*(*(*russian.as_object())["relative"].as_object())["long"].as_object())["day"].as_object();
  day.insert_or_assign("future", locale::JsonValue(qel_util::json::JsonObject{
                                     {"one", locale::JsonValue("in {0} one")},
                                     {"few", locale::JsonValue("in {0} few")},
                                     {"many", locale::JsonValue("in {0} many")},
                                     {"other", locale::JsonValue("in {0} other")}}));
  // The language must be registered before the script builds its formatter, so a refusal ends the
  // test here.
  ASSERT_EQ(intl::registry(context()).add_language("ru", russian), std::nullopt);
  // 1.5 takes "other" because Russian uses one, few and many for whole numbers only.
  EXPECT_EQ(logs("const r = new Intl.RelativeTimeFormat('ru'); log([21, 22, 11, 1.5].map(v => r.format(v, 'day')).join())"),
            "in 21 one,in 22 few,in 11 many,in 1.5 other");
}

}  // namespace
}  // namespace qel_js::web::format::relative
