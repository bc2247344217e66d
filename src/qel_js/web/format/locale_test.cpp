/*
 * Feeds small JSON texts to the locale readers and checks both the values they give and the exact
 * wording of their errors. Tests build a text, parse it with repeated keys kept, and pass the tree
 * to a reader, whose result holds either a struct or a message. Later tests cover the sections
 * around the readers: native digits, currency tables and the merge of a region's object over the
 * base. The last group reads the English data the same way, merging a region's overrides first and
 * reading the structs afterwards.
 */
#include "qel_js/web/format/locale.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel_js::web::format::locale {
namespace {

// Repeated keys must survive parsing, or the duplicate-field cases below could not reach a reader.
// A text that does not parse is reported with its content, and a default value is returned so that
// the test can go on.
JsonValue parse(std::string_view text) {
  auto parsed = qel_util::json::parse_keeping_repeats(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : JsonValue();
}

// A `numbers` object that reads, with `extra` members spliced in front.
std::string numbers_with(std::string_view extra) {
  // `extra` is joined on directly, so it must be empty or end with a comma, as in `"plus":1,`. A
  // key given here that the base also has appears twice in the object, which is how the duplicate
  // case is made.
  return std::string("{") + std::string(extra) +
         R"("decimal":".","group":",","minGrouping":1,"indian":false,"minus":"-","percent":"%",)"
         R"("currencyBefore":true,"currencySpace":"","compactShort":[],"compactLong":[]})";
}

// The same object with one field's value replaced.
std::string numbers_setting(std::string_view key, std::string_view value) {
  // The old value is taken to end at the first comma or closing brace after the key. This suits
  // plain values such as the 1 of `minGrouping`, but not `group`, whose text is itself a comma.
  // The key must be present in the base object.
  std::string text = numbers_with("");
  const std::string name = "\"" + std::string(key) + "\":";
  const size_t at = text.find(name) + name.size();
  const size_t end = text.find_first_of(",}", at);
  return text.replace(at, end - at, value);
}

// The smallest object that reads as plural forms, since `other` is the one form that is required.
// One case passes `data()` on as a C string, which relies on this being a whole string literal
// with its closing null.
constexpr std::string_view kForms = R"({"other":"{0}"})";

// Past and future without `relative`, which a reader accepts as an empty map, so a failure in the
// units case can only come from the unit that is left out.
std::string unit_patterns() { return std::string(R"({"past":)") + std::string(kForms) + R"(,"future":)" + std::string(kForms) + "}"; }

// Readers return different struct types, so each is wrapped into one function type that keeps just
// the outcome as text. That lets a single table hold cases for all of them, with "(read)" standing
// for success.
template <class R>
std::function<std::string(JsonValue)> failure_of(ReadResult<R> (*reader)(JsonValue)) {
  return [reader](JsonValue v) {
    auto r = reader(std::move(v));
    return r ? std::string("(read)") : r.error();
  };
}

// One row of the table below; `what` is printed when the row fails, because the message alone may
// be shared by several rows.
struct ReaderCase {
  const char* what;
  std::function<std::string(JsonValue)> read;
  std::string json;
  std::string message;  // "(read)" when the value reads
};

// Messages are compared in full, so a change of wording in a reader fails here even when the same
// inputs are still refused.
TEST(LocaleReaders, MessagesOfEachRule) {
  const auto numbers = failure_of(&read_numbers);
  const auto dates = failure_of(&read_dates);
  const auto names = failure_of(&read_names);
  const auto forms = failure_of(&read_forms);
  const auto units_of = failure_of(&read_units);
  const auto patterns = failure_of(&read_patterns);
  const auto relative_map = failure_of(&read_relative_map);
  const auto compact = failure_of(&read_compact_list);
  const auto calendar = failure_of(&read_calendar);
  const auto date_parts = failure_of(&read_date_parts);

  // Lists one short, one over and exactly right for a fixed length of 12. A short list reports the
  // length it has against the length wanted, while a long one says that fewer elements were
  // expected.
  std::string months11 = R"(["a","b","c","d","e","f","g","h","i","j","k"])";
  std::string months13 = R"(["a","b","c","d","e","f","g","h","i","j","k","l","m"])";
  std::string months12 = R"(["a","b","c","d","e","f","g","h","i","j","k","l"])";
  std::string week7 = R"(["a","b","c","d","e","f","g"])";
  // The positional form of the numbers object, one element short of its 17. The cases for 17 and
  // 18 elements cut off the closing bracket and append one or two more lists.
  std::string numbers_array16 =
      R"([".",",",1,false,"-","+","%",false,"NaN","E",true,"",null,null,"",[]])";

  // A struct may be written as an array, and a short one reports the first missing position that
  // has no default. Five numbers elements give length 6, not 5, because the sixth, `plus`, falls
  // back to "+" and the seventh is required. In the same way four elements are enough for names,
  // while three stop at position 3. For relative map keys that are numbers but do not fit, the
  // column in the message counts within the key: `1.5` ends at column 3 and `3000000000`, which is
  // past 2147483647, at column 10.
  const ReaderCase cases[] = {
      {"a valid numbers object", numbers, numbers_with(""), "(read)"},
      {"an unknown key is ignored", numbers, numbers_with(R"("other":[1,2],)"), "(read)"},
      {"minGrouping written with a point", numbers, numbers_setting("minGrouping", "2.0"),
       "invalid type: floating point `2.0`, expected u8"},
      {"minGrouping above a byte", numbers, numbers_setting("minGrouping", "256"),
       "invalid value: integer `256`, expected u8"},
      {"minGrouping negative", numbers, numbers_setting("minGrouping", "-1"),
       "invalid value: integer `-1`, expected u8"},
      {"group named twice", numbers, numbers_with(R"("group":" ",)"), "duplicate field `group`"},
      {"minus missing", numbers,
       R"({"decimal":".","group":",","minGrouping":1,"indian":false,"percent":"%","currencyBefore":true,)"
       R"("currencySpace":"","compactShort":[],"compactLong":[]})",
       "missing field `minus`"},
      {"a string field given a number", numbers, numbers_with(R"("plus":1,)"),
       "invalid type: integer `1`, expected a string"},
      {"a boolean field given a string", numbers, numbers_with(R"("percentBefore":"yes",)"),
       "invalid type: string \"yes\", expected a boolean"},
      {"currencyGroup null reads as absent", numbers, numbers_with(R"("currencyGroup":null,)"), "(read)"},
      {"numbers null", numbers, "null", "invalid type: null, expected struct Numbers"},
      {"numbers as a string", numbers, R"("x")", "invalid type: string \"x\", expected struct Numbers"},
      {"numbers array of 5", numbers, R"([".",",",1,false,"-"])",
       "invalid length 6, expected struct Numbers with 17 elements"},
      {"numbers array of 16", numbers, numbers_array16,
       "invalid length 16, expected struct Numbers with 17 elements"},
      {"numbers array of 17", numbers, numbers_array16.substr(0, numbers_array16.size() - 1) + ",[]]", "(read)"},
      {"numbers array of 18", numbers, numbers_array16.substr(0, numbers_array16.size() - 1) + ",[],[]]",
       "invalid length 18, expected fewer elements in array"},
      {"compact entry of one", compact, "[[3]]", "invalid length 1, expected a tuple of size 2"},
      {"compact entry empty", compact, "[[]]", "invalid length 0, expected a tuple of size 2"},
      {"compact entry of three", compact, R"([[3,"K",1]])", "invalid length 3, expected fewer elements in array"},
      {"compact entry not an array", compact, R"([{"a":1}])", "invalid type: map, expected a tuple of size 2"},
      {"compact list null", compact, "null", "invalid type: null, expected a sequence"},
      {"compact exponent fractional", compact, R"([[1.5,"K"]])", "invalid type: floating point `1.5`, expected u8"},

      {"months of 11", names, "{\"months\":" + months11 + "}", "invalid length 11, expected an array of length 12"},
      {"months of 13", names, "{\"months\":" + months13 + "}",
       "invalid length 13, expected fewer elements in array"},
      {"months not an array", names, R"({"months":"x"})",
       "invalid type: string \"x\", expected an array of length 12"},
      {"a month not a string", names, R"({"months":[1]})", "invalid type: integer `1`, expected a string"},
      {"weekdays of 6", names,
       "{\"months\":" + months12 + ",\"monthsShort\":" + months12 + R"(,"weekdays":["a","b","c","d","e","f"]})",
       "invalid length 6, expected an array of length 7"},
      {"names array of 4", names, "[" + months12 + "," + months12 + "," + week7 + "," + week7 + "]", "(read)"},
      {"names array of 3", names, "[" + months12 + "," + months12 + "," + week7 + "]",
       "invalid length 3, expected struct Names with 6 elements"},

      {"calendar unknown", calendar, R"("japanese")", "unknown variant `japanese`, expected `gregory` or `buddhist`"},
      {"calendar as a unit map", calendar, R"({"buddhist":null})", "(read)"},
      {"calendar map of two keys", calendar, R"({"buddhist":null,"gregory":null})",
       "invalid value: map, expected map with a single key"},
      {"calendar map with a value", calendar, R"({"buddhist":1})", "invalid type: integer `1`, expected unit"},
      {"calendar a number", calendar, "7", "invalid type: integer `7`, expected string or map"},
      {"date part unknown", date_parts, R"([["hour",":"]])",
       "unknown variant `hour`, expected one of `year`, `month`, `day`"},
      {"date part list empty", date_parts, "[]", "(read)"},
      {"dates names null", dates,
       R"({"hour12":true,"padHour24":true,"am":"a","pm":"p","periodFirst":false,"periodSpace":" ","hourSuffix":"",)"
       R"("numeric":[],"shortYear2digit":false,"weekdayFirst":true,"weekdaySep":"","dateTimeSep":"","cjk":false,)"
       R"("names":null})",
       "invalid type: null, expected struct Names"},
      {"dates without names", dates,
       R"({"hour12":true,"padHour24":true,"am":"a","pm":"p","periodFirst":false,"periodSpace":" ","hourSuffix":"",)"
       R"("numeric":[],"shortYear2digit":false,"weekdayFirst":true,"weekdaySep":"","dateTimeSep":"","cjk":false,)"
       R"("text":null})",
       "(read)"},
      {"dates array of 18", dates,
       R"([true,true,"a","p",false," ","",[],false,null,null,true,"","",)" "[" + months12 + "," + months12 + "," +
           week7 + "," + week7 + R"(],"gregory","",null])",
       "invalid length 18, expected struct Dates with 19 elements"},

      {"forms with only other", forms, kForms.data(), "(read)"},
      {"forms with only one", forms, R"({"one":"x"})", "missing field `other`"},
      {"forms array of 3", forms, R"([null,null,null])", "invalid length 3, expected struct Forms with 4 elements"},
      {"relative map with +1", relative_map, R"({"-1":"a","+1":"b"})",
       "invalid value: expected key to be a number in quotes"},
      {"relative map key with a tail", relative_map, R"({"1x":"a"})",
       "invalid value: expected key to be a number in quotes"},
      {"relative map fractional key", relative_map, R"({"1.5":"a"})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 3"},
      {"relative map key past i32", relative_map, R"({"3000000000":"a"})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 10"},
      {"relative map value a number", relative_map, R"({"2":5})", "invalid type: integer `5`, expected a string"},
      {"relative map not an object", relative_map, "[]", "invalid type: sequence, expected a map"},
      {"units missing quarter", units_of,
       "{\"second\":" + unit_patterns() + ",\"minute\":" + unit_patterns() + ",\"hour\":" + unit_patterns() +
           ",\"day\":" + unit_patterns() + ",\"week\":" + unit_patterns() + ",\"month\":" + unit_patterns() +
           ",\"year\":" + unit_patterns() + "}",
       "missing field `quarter`"},
      {"patterns missing narrow", patterns,
       R"({"long":{"start":"","middle":"","end":"","pair":""},"short":["","","",""]})", "missing field `narrow`"},
  };
  // Every row is parsed afresh, so no case can see a value that another reader has consumed.
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(c.read(parse(c.json)), c.message) << c.what;
  }
}

// Checks the values that come out, where the table above checks mostly messages.
TEST(LocaleReaders, FieldsAndDefaults) {
  auto numbers = read_numbers(parse(numbers_with(R"("currencyGroup":"'",)")));
  ASSERT_TRUE(numbers) << numbers.error();
  // The base object names none of these three, so the texts come from the reader's defaults.
  // `currency_decimal` has no default text and stays unset.
  EXPECT_EQ(numbers->plus, "+");
  EXPECT_EQ(numbers->nan, "NaN");
  EXPECT_EQ(numbers->exponential, "E");
  EXPECT_EQ(numbers->currency_group, "'");
  EXPECT_FALSE(numbers->currency_decimal);

  // The positional form again: past first, then future. The third element, `relative`, is left out
  // and reads as an empty map.
  auto patterns = read_unit_patterns(parse(R"([{"one":"a","other":"b"},{"other":"c"}])"));
  ASSERT_TRUE(patterns) << patterns.error();
  EXPECT_EQ(patterns->past.one, "a");
  EXPECT_TRUE(patterns->relative.empty());

  // Keys are turned into integers, so the map is ordered by number, with -1 before 0 and 2,
  // whatever order the JSON had.
  auto map = read_relative_map(parse(R"({"2":"x","-1":"y","0":"z"})"));
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(*map, (std::map<int32_t, std::string>{{-1, "y"}, {0, "z"}, {2, "x"}}));
}

// The two keys go together: both absent is accepted, one without the other is refused. The digits
// must be ten characters, counted as code points: the Arabic row has ten of them in twenty bytes
// and is accepted, while nine ASCII digits are not.
TEST(LocaleSections, NativeNumberingSystem) {
  struct Case {
    const char* json;
    bool accepted;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"digits":"0123456789","numberingSystem":"latn"})", true},
      {R"({"digits":"٠١٢٣٤٥٦٧٨٩","numberingSystem":"arab"})", true},
      {R"({"digits":"012345678","numberingSystem":"latn"})", false},
      {R"({"digits":"0123456789"})", false},
      {R"({"numberingSystem":"latn"})", false},
      {R"({"digits":"0123456789","numberingSystem":""})", false},
      {R"({"digits":5,"numberingSystem":"latn"})", false},
  };
  for (const Case& c : cases) {
    auto read = read_native_system(parse(c.json));
    EXPECT_EQ(read.has_value(), c.accepted) << c.json;
    // Every refused shape gives the same message, whichever of the two keys is at fault.
    if (!read) {
      EXPECT_EQ(read.error(), kDigitsMessage);
    }
  }
  auto arab = read_native_system(parse(R"({"digits":"٠١٢٣٤٥٦٧٨٩","numberingSystem":"arab"})"));
  // Two checks because the result has two layers: the outer one says that the read succeeded, the
  // inner one that the object named a numbering system at all.
  ASSERT_TRUE(arab && *arab);
  // The array is indexed by digit value, so entry 0 is the character for zero and entry 9 the one
  // for nine.
  EXPECT_EQ((*arab)->digits[0], U'\u0660');
  EXPECT_EQ((*arab)->digits[9], U'\u0669');
}

// An entry is one string or an array of exactly two strings. The same rule and message hold for
// the general list and for a region's own list, and the message names the currency code that broke
// it.
TEST(LocaleSections, CurrencyShapes) {
  const char* refused[] = {R"({"currencies":{"AUD":["A$"]}})", R"({"currencies":{"AUD":5}})",
                           R"({"currencies":{"AUD":["A$",1]}})",
                           R"({"currencyRegions":{"AU":{"AUD":["A","B","C"]}}})"};
  for (const char* json : refused) {
    auto table = read_currency_table(parse(json), "AU");
    ASSERT_FALSE(table) << json;
    EXPECT_EQ(table.error(), "currencies: `AUD` is a symbol or [symbol, narrow symbol]");
  }
  // A region that the data lacks, or one that is no object, adds nothing.
  auto table = read_currency_table(parse(R"({"currencies":{"X":"x"},"currencyRegions":{"A":5}})"), "A");
  ASSERT_TRUE(table);
  // A currency given as a single string uses it for both the symbol and the narrow symbol.
  EXPECT_EQ(table->at("X"), (CurrencySymbols{"x", "x"}));
}

TEST(LocaleSections, OverlayIsOneLevelAndNeedsTwoObjects) {
  // `b` is replaced whole, so its `y` is gone afterwards; a merge that went deeper would have kept
  // it. `a` stays and `c` is added.
  JsonValue base = parse(R"({"a":1,"b":{"x":1,"y":2}})");
  overlay_object(base, parse(R"({"b":{"x":3},"c":4})"));
  EXPECT_EQ(base, parse(R"({"a":1,"b":{"x":3},"c":4})"));

  // A base that is not an object is left as it was.
  JsonValue array = parse("[1]");
  overlay_object(array, parse(R"({"a":1})"));
  EXPECT_EQ(array, parse("[1]"));

  // A field repeated in the region's object is still refused after the merge.
  JsonValue numbers = parse(numbers_with(""));
  // The base's own `group` is replaced, but both entries of the region's object are carried over,
  // so the reader still sees the repeat.
  overlay_object(numbers, parse(R"({"group":" ","group":"."})"));
  EXPECT_EQ(read_numbers(numbers).error(), "duplicate field `group`");
}

// The English data read as a locale would be for one region key.
struct EnglishRegion {
  Numbers numbers;
  Dates dates;
};

// The overrides are merged before anything is read, because a region lists only the fields that
// differ and would lack required ones by itself. A key that `regions` does not hold leaves the
// base as it is.
EnglishRegion english_for(std::string_view region) {
  const JsonValue& root = english_data();
  JsonValue numbers = *root.get("numbers");
  JsonValue dates = *root.get("dates");
  if (const JsonValue* overrides = root.get("regions")->get(region)) {
    if (const JsonValue* n = overrides->get("numbers")) overlay_object(numbers, *n);
    if (const JsonValue* d = overrides->get("dates")) overlay_object(dates, *d);
  }
  auto n = read_numbers(numbers);
  auto d = read_dates(dates);
  // Currencies are read from the root with the region key, not from the merged numbers object, and
  // are put into the numbers struct at the end.
  auto c = read_currency_table(root, region);
  // This does not stop the helper, so a section that fails is replaced by an empty struct below
  // and the caller's own checks still run.
  EXPECT_TRUE(n && d && c) << region;
  EnglishRegion out{n ? *n : Numbers{}, d ? *d : Dates{}};
  if (c) out.numbers.currencies = *c;
  return out;
}

// The loop at the end drops what `english_for` returns; the expectation inside the helper is what
// checks each region.
TEST(EnglishData, SectionsReadForEveryRegion) {
  const JsonValue& root = english_data();
  EXPECT_TRUE(english_text().ends_with("}\n"));
  EXPECT_EQ(root.get("currencies")->as_object()->size(), 35u);
  EXPECT_TRUE(read_lists(*root.get("lists")));
  auto relative = read_relative(*root.get("relative"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->long_form.day.relative.at(-1), "yesterday");
  // The whole map is compared, so an extra entry beside offset 0 would fail too.
  EXPECT_EQ(relative->short_form.second.relative, (std::map<int32_t, std::string>{{0, "now"}}));
  EXPECT_EQ(relative->narrow.week.future.other, "in {0}w");
  EXPECT_EQ(relative->short_form.quarter.past.one, "{0} qtr. ago");
  for (const auto& [key, value] : *root.get("regions")->as_object()) english_for(key);
}

// Each row sets out the fields that may differ from the base, which is the first row with its
// empty key. South Africa, for one, swaps the decimal sign and groups with a no-break space, while
// the minus sign is the same in every row.
TEST(EnglishData, RegionOverrides) {
  struct Case {
    const char* region;
    CurrencySymbols usd;
    const char* group;
    const char* decimal;
    const char* exponential;
    bool indian;
    bool hour12;
  };
  const Case cases[] = {
      {"", {"$", "$"}, ",", ".", "E", false, true},
      {"GB", {"US$", "$"}, ",", ".", "E", false, false},
      {"AU", {"USD", "$"}, ",", ".", "e", false, true},
      {"ZA", {"US$", "$"}, "\u00a0", ",", "E", false, false},
      {"IN", {"$", "$"}, ",", ".", "E", true, true},
  };
  for (const Case& c : cases) {
    const EnglishRegion en = english_for(c.region);
    EXPECT_EQ(en.numbers.currencies.at("USD"), c.usd) << c.region;
    EXPECT_EQ(en.numbers.group, c.group) << c.region;
    EXPECT_EQ(en.numbers.decimal, c.decimal) << c.region;
    EXPECT_EQ(en.numbers.exponential, c.exponential) << c.region;
    EXPECT_EQ(en.numbers.indian, c.indian) << c.region;
    EXPECT_EQ(en.dates.hour12, c.hour12) << c.region;
    EXPECT_EQ(en.numbers.minus, "-") << c.region;
  }
  const EnglishRegion au = english_for("AU");
  EXPECT_EQ(au.numbers.currencies.at("SEK").narrow, "Kr");
  EXPECT_EQ(au.numbers.currencies.at("AUD").symbol, "$");
  EXPECT_EQ(english_for("").numbers.currencies.at("JPY"), (CurrencySymbols{"¥", "¥"}));

  const EnglishRegion none = english_for("");
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(none.dates.numeric.size(), 3u);
  // The order of the list is the written order: month first in the base, day first for GB below.
  EXPECT_EQ(none.dates.numeric[0].first, DatePart::Month);
  EXPECT_TRUE(none.dates.short_year_2digit);
  const EnglishRegion gb = english_for("GB");
  EXPECT_EQ(gb.dates.numeric[0].first, DatePart::Day);
  EXPECT_FALSE(gb.dates.short_year_2digit);
  // `names` is optional, so it must be known to be there before it is dereferenced.
  ASSERT_TRUE(gb.dates.names);
  EXPECT_EQ(gb.dates.names->weekdays[0], "Sunday");
  EXPECT_EQ(gb.dates.names->months[11], "December");
  // The suffix carries its own leading space, which the number formatter later splits off into a
  // literal part.
  EXPECT_EQ(gb.numbers.compact_long[0], (CompactEntry{3, " thousand"}));
}

}  // namespace
}  // namespace qel_js::web::format::locale
