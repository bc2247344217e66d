/*
 * Exercises the JSON tree, its readers and its writer together: a text goes through `parse` or one
 * of its repeat-aware variants, and the resulting tree is judged by its accessors, by equality, or
 * by the text `to_string` makes of it. Refused texts are compared as whole `JsonError` values in
 * most cases, so a changed message, line or column breaks a test as surely as a changed verdict.
 * The round-trip tests run the other way, from built values to text and back. No test depends on
 * another or on their order.
 */
#include "qel_util/json.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::json {

// Readable failures: values print as their JSON text.
void PrintTo(const JsonValue& v, std::ostream* os) { *os << to_string(v); }

namespace {

using namespace std::string_literals;

// The casts fix the numbers behind the type tags, so reordering or inserting a tag fails here.
// Every kind of number shares tag 2; the kinds are told apart only inside `JsonNumber`.
TEST(JsonValue, TagsHaveFixedNumbers) {
  EXPECT_EQ(static_cast<int>(JsonValue().type()), 0);
  EXPECT_EQ(static_cast<int>(JsonValue(true).type()), 1);
  EXPECT_EQ(static_cast<int>(JsonValue(1).type()), 2);
  EXPECT_EQ(static_cast<int>(JsonValue("s").type()), 3);
  EXPECT_EQ(static_cast<int>(JsonValue(JsonArray{}).type()), 4);
  EXPECT_EQ(static_cast<int>(JsonValue(JsonObject{}).type()), 5);
  EXPECT_TRUE(JsonValue(nullptr).is_null());
}

// C++ converts any object pointer to bool implicitly, so a constructor taking bool would turn a
// forgotten dereference into `true`. `char*` must still be accepted, as text.
static_assert(!std::is_constructible_v<JsonValue, int*>, "a pointer must not become a bool");
static_assert(!std::is_constructible_v<JsonValue, const JsonValue*>, "a pointer must not become a bool");
static_assert(std::is_constructible_v<JsonValue, char*>);

// The sign of an integer picks its kind, not the C++ type it came from: `int64_t{5}` is held as
// Unsigned, and Signed is left for negatives. Equality then looks across kinds, so 5 equals 5.0,
// but never across types: 1 is neither `true` nor "1".
TEST(JsonValue, IntegersAreCanonicalAndCompareByValue) {
  using Kind = JsonNumber::Kind;
  EXPECT_EQ(JsonValue(int64_t{5}).as_number()->kind(), Kind::Unsigned);
  EXPECT_EQ(JsonValue(-5).as_number()->kind(), Kind::Signed);
  EXPECT_EQ(JsonValue(2.5).as_number()->kind(), Kind::Double);
  EXPECT_EQ(JsonValue(int64_t{5}), JsonValue(uint64_t{5}));
  EXPECT_EQ(JsonValue(5), JsonValue(5.0));
  EXPECT_EQ(JsonValue(-5), JsonValue(-5.0));
  // Equal by value although the two are written differently, as `0` and `-0.0`.
  EXPECT_EQ(JsonValue(0u), JsonValue(-0.0));
  EXPECT_NE(JsonValue(5), JsonValue(5.5));
  // The largest uint64_t is 2^64 - 1, and converting it to double rounds it up to 2^64, the very
  // number on the right. A comparison made by converting the integer to double would call them
  // equal, so it has to be exact.
  EXPECT_NE(JsonValue(std::numeric_limits<uint64_t>::max()), JsonValue(18446744073709551616.0));
  EXPECT_NE(JsonValue(1), JsonValue(true));
  EXPECT_NE(JsonValue("1"), JsonValue(1));

  // The integer accessors answer only when the held integer fits the asked type, and give nullopt
  // instead of wrapping. `as_f64` is wider: it converts integers too, and refuses only what is no
  // number.
  EXPECT_EQ(JsonValue(std::numeric_limits<uint64_t>::max()).as_i64(), std::nullopt);
  EXPECT_EQ(JsonValue(std::numeric_limits<uint64_t>::max()).as_u64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(JsonValue(std::numeric_limits<int64_t>::min()).as_i64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(JsonValue(-1).as_u64(), std::nullopt);
  EXPECT_EQ(JsonValue(2.0).as_u64(), std::nullopt);  // held as a double
  EXPECT_EQ(JsonValue(-3).as_f64(), -3.0);
  EXPECT_EQ(JsonValue("x").as_f64(), std::nullopt);
}

TEST(JsonValue, ObjectKeysAreSortedByBytes) {
  // Bytes must compare as unsigned: "B" is 0x42, "a" is 0x61, and the accented key starts with
  // 0xC3. Compared as signed chars, 0xC3 would be negative and that key would come before "B". A
  // prefix sorts before the longer key, so "" is first and "a" precedes "aa".
  JsonObject o;
  for (const char* key : {"b", "\xC3\xA9", "a", "B", "aa", ""}) o[key] = JsonValue(1);
  EXPECT_EQ(to_string(JsonValue(std::move(o))), "{\"\":1,\"B\":1,\"a\":1,\"aa\":1,\"b\":1,\"\xC3\xA9\":1}");
}

// The copy is changed at two depths, a push onto its list and a string inside the list's object,
// so a copy sharing either level would show up in the original's text.
TEST(JsonValue, CopiesAreDeep) {
  JsonValue original = *parse(R"({"list":[1,{"k":"v"}],"n":null})");
  JsonValue copy = original;
  (*copy.as_object())["list"].as_array()->push_back(JsonValue(2));
  *(*(*copy.as_object())["list"].as_array())[1].as_object()->at("k").as_string() = "changed";
  EXPECT_EQ(to_string(original), R"({"list":[1,{"k":"v"}],"n":null})");
  EXPECT_EQ(to_string(copy), R"({"list":[1,{"k":"changed"},2],"n":null})");
  // A key holding null gives a pointer to a null value; a missing key, or a value that is no
  // object, gives a null pointer. Callers that treat the two alike lose that difference.
  ASSERT_NE(original.get("n"), nullptr);
  EXPECT_TRUE(original.get("n")->is_null());
  EXPECT_EQ(original.get("missing"), nullptr);
  EXPECT_EQ(JsonValue(1).get("n"), nullptr);
}

struct ReadCase {
  std::string text;
  std::string written;  // the compact text of what was read
};

// A repeated key is listed once however often it recurs: "y" stands three times in "b" and appears
// once in its list. Each object keeps its own list, so the outer one names only "a".
TEST(JsonRead, KeepsRepeatedKeysWhenAsked) {
  const std::string_view text = R"({"a":1,"b":{"x":1,"x":2,"y":0,"y":1,"y":2},"a":3,"c":[{"z":0,"z":1}]})";
  auto kept = parse_keeping_repeats(text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->repeated_keys(), std::vector<std::string>{"a"});
  EXPECT_EQ(kept->get("a")->as_u64(), 3u);  // the last value still wins
  EXPECT_EQ(kept->get("b")->repeated_keys(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ((*kept->get("c")->as_array())[0].repeated_keys(), std::vector<std::string>{"z"});
  auto plain = parse(text);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->repeated_keys().empty());
  // Equality ignores the record of repeats: `plain` has none, `kept` has some, and they still
  // compare equal.
  EXPECT_EQ(*plain, *kept);
  // A copy keeps them; a rebuilt object does not.
  const JsonValue copy = *kept->get("b");
  EXPECT_EQ(copy.repeated_keys().size(), 2u);
  // The record belongs to the `JsonValue`, not to the `JsonObject` inside it, so building a new
  // value from the map alone drops it.
  EXPECT_TRUE(JsonValue(*copy.as_object()).repeated_keys().empty());
}

TEST(JsonRead, ReadsValidTexts) {
  // Numbers at the edges decide most here. Integers one past either 64-bit range become doubles,
  // and `1e-400` underflows quietly to `0.0`, whereas a number too large is refused as out of
  // range. `-0` is an integer and loses its sign; `-0.0` is a double and keeps it.
  const std::vector<ReadCase> cases = {
      {" null ", "null"},
      {"true", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "0"},
      {"-1", "-1"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1.5", "1.5"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"1E2", "100.0"},
      {"2.5e-3", "0.0025"},
      {"1e-400", "0.0"},
      {"-0.000000000000000000000000000000001e-300", "-0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u0000\u001F")", R"("\u0000\u001f")"},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {"\t\r\n [ 1 , 2 ] \n", "[1,2]"},
      {"[]", "[]"},
      {"{ }", "{}"},
      {R"([[],{},""])", R"([[],{},""])"},
  };
  for (const ReadCase& c : cases) {
    auto v = parse(c.text);
    // The streamed part runs only when the assertion fails, so `error()` is not called on a result
    // that holds a value.
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(to_string(*v), c.written) << c.text;
  }
}

TEST(JsonRead, IntegersThatFitStayIntegral) {
  using Kind = JsonNumber::Kind;
  // The spelling decides before the value does: a fraction or an exponent makes a double even of a
  // whole number, as with `1.0` and `1e2`. Plain digits stay integral until they overflow 64 bits.
  const std::vector<std::pair<std::string, Kind>> cases = {
      {"123", Kind::Unsigned},
      {"-5", Kind::Signed},
      {"-0", Kind::Unsigned},
      {"1.0", Kind::Double},
      {"1e2", Kind::Double},
      {"18446744073709551616", Kind::Double},
      {"-9223372036854775809", Kind::Double},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(parse(text)->as_number()->kind(), kind) << text;
  // This is 2^53 + 1, which a double cannot hold; a detour through one would give
  // 9007199254740992.
  EXPECT_EQ(parse("9007199254740993")->as_u64(), 9007199254740993u);  // above 2^53, still exact
  // An escaped NUL is one character of the string, which must not be cut there as a C string would
  // be.
  EXPECT_EQ(parse("\"\\u0000\"")->as_string()->size(), 1u);
}

// Lines and columns count from 1. Where the text ends too early, the column is one past its last
// character: three spaces fail at column 4, and a final newline moves the position to column 1 of
// the next line.
struct BadCase {
  std::string text;
  std::string message;
  size_t line;
  size_t column;
};

TEST(JsonRead, RejectsMalformedTextsWithPositions) {
  const std::string kControl = "control character (\\u0000-\\u001F) found while parsing a string";
  // The position depends on the fault. A trailing comma is reported at the closing bracket after
  // it, a malformed number at the character that breaks it, but a number out of range at its first
  // character and a lone surrogate at its backslash, since those are known bad only once read
  // whole.
  const std::vector<BadCase> cases = {
      {"", "EOF while parsing a value", 1, 1},
      {"   ", "EOF while parsing a value", 1, 4},
      {"x", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {".5", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"'a'", "expected value", 1, 1},
      {"// comment\n1", "expected value", 1, 1},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"[1,]", "trailing comma", 1, 4},
      {"[\n  1,\n  ]", "trailing comma", 3, 3},
      {"[,1]", "expected value", 1, 2},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"[1", "EOF while parsing a list", 1, 3},
      {"[", "EOF while parsing a list", 1, 2},
      {"[\"a\"\n,\n", "EOF while parsing a value", 3, 1},
      {R"({"a":1,})", "trailing comma", 1, 8},
      {"{1:2}", "key must be a string", 1, 2},
      {R"({"a":1,2:3})", "key must be a string", 1, 8},
      {R"({"a" 1})", "expected `:`", 1, 6},
      {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
      {R"({"a":1)", "EOF while parsing an object", 1, 7},
      {R"({"a")", "EOF while parsing an object", 1, 5},
      {"{", "EOF while parsing an object", 1, 2},
      {"{\n\"a\": tru\n}", "expected ident", 2, 9},
      {"nul", "EOF while parsing a value", 1, 4},
      {"nulL", "expected ident", 1, 4},
      {"truex", "trailing characters", 1, 5},
      {R"("abc)", "EOF while parsing a string", 1, 5},
      {R"("\)", "EOF while parsing a string", 1, 3},
      {R"("\u12)", "EOF while parsing a string", 1, 6},
      {R"("\ud83d\)", "EOF while parsing a string", 1, 9},
      {R"("\ud83d)", "EOF while parsing a string", 1, 8},
      {R"("a\x")", "invalid escape", 1, 4},
      {R"("\u12g4")", "invalid escape", 1, 6},
      {R"("\ud800")", "lone surrogate in hex escape", 1, 2},
      {R"("ab\ud800\u0041")", "lone surrogate in hex escape", 1, 4},
      {R"("\ud800\n")", "lone surrogate in hex escape", 1, 2},
      {R"("\udc00\ud800")", "lone surrogate in hex escape", 1, 2},
      {"\"a\tb\"", kControl, 1, 3},
      {"\"a\nb\"", kControl, 1, 3},
      {"\"\xFF\"", "invalid unicode code point", 1, 2},
      {"\"ok \xE2\x82\"", "invalid unicode code point", 1, 5},
      {"01", "invalid number", 1, 2},
      {"-01", "invalid number", 1, 3},
      {"-", "EOF while parsing a value", 1, 2},
      {"-x", "invalid number", 1, 2},
      {"1.", "EOF while parsing a value", 1, 3},
      {"1.x", "invalid number", 1, 3},
      {"1.e5", "invalid number", 1, 3},
      {"1e", "EOF while parsing a value", 1, 3},
      {"1e+", "EOF while parsing a value", 1, 4},
      {"1e+x", "invalid number", 1, 4},
      {"[1e400]", "number out of range", 1, 2},
      {"-1e400", "number out of range", 1, 1},
      {"[1] x", "trailing characters", 1, 5},
      {"{}\n{}", "trailing characters", 2, 1},
      {"1 2", "trailing characters", 1, 3},
  };
  for (const BadCase& c : cases) {
    auto v = parse(c.text);
    // Printed through gtest because some texts hold control characters or bytes that are not
    // UTF-8.
    ASSERT_FALSE(v.has_value()) << testing::PrintToString(c.text);
    EXPECT_EQ(v.error(), (JsonError{c.message, c.line, c.column}))
        << testing::PrintToString(c.text) << " gave " << v.error().to_string();
  }
}

// A repeated key at any depth refuses the text at its second occurrence,
// named as JSON writes it; the same key in two different objects is no
// repeat, and a text without repeats reads as `parse` reads it.
TEST(JsonRead, RefusesRepeatedKeysWhenAsked) {
  // The position is the opening quote of the second occurrence: in `{"a":1,"a":2}` that is column
  // 8. The message writes the key escaped again, so a key holding a quote shows a backslash before
  // it.
  const std::vector<BadCase> cases = {
      {R"({"a":1,"a":2})", "duplicate key \"a\"", 1, 8},
      {"{\n  \"process\": {\"execute\": []},\n  \"process\": {}\n}", "duplicate key \"process\"", 3, 3},
      {R"({"b":{"x":1,"y":0,"x":2}})", "duplicate key \"x\"", 1, 19},
      {R"([{"z":0},{"z":0,"z":1}])", "duplicate key \"z\"", 1, 17},
      // Escapes that spell the same key are the same key.
      {R"({"id":"a","\u0069d":"b"})", "duplicate key \"id\"", 1, 11},
      {R"({"q\"":1,"q\"":2})", "duplicate key \"q\\\"\"", 1, 10},
  };
  for (const BadCase& c : cases) {
    auto v = parse_refusing_repeats(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error(), (JsonError{c.message, c.line, c.column})) << c.text << " gave " << v.error().to_string();
  }
  const std::string_view distinct = R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})";
  auto read = parse_refusing_repeats(distinct);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, *parse(distinct));
  // Other faults keep their own words.
  EXPECT_EQ(parse_refusing_repeats(R"({"a":1,})").error().message, "trailing comma");
}

TEST(JsonRead, ErrorDisplaysWithItsPosition) {
  EXPECT_EQ(parse("[1,\n 2 x]").error().to_string(), "expected `,` or `]` at line 2 column 4");
  EXPECT_EQ((JsonError{"expected value", 1, 1}.to_string()), "expected value at line 1 column 1");
}

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level adds the five characters `{"a":`, which the expected column of the depth test counts
// on.
std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonRead, NestingStopsAtSixtyFourLevels) {
  EXPECT_TRUE(parse(nested_arrays(64)).has_value());
  // The error points at the bracket that opens the level too many, here the 65th character.
  EXPECT_EQ(parse(nested_arrays(65)).error(), (JsonError{"recursion limit exceeded", 1, 65}));
  EXPECT_TRUE(parse(nested_objects(64)).has_value());
  // 64 levels of five characters fill columns 1 to 320, so the 65th brace stands at 321.
  EXPECT_EQ(parse(nested_objects(65)).error(), (JsonError{"recursion limit exceeded", 1, 64 * 5 + 1}));
  // Mixed: arrays inside objects count together.
  std::string mixed = "{\"a\":" + nested_arrays(63) + "}";
  // One object and 63 arrays make exactly 64 levels; one more array goes over.
  EXPECT_TRUE(parse(mixed).has_value());
  mixed = "{\"a\":" + nested_arrays(64) + "}";
  EXPECT_EQ(parse(mixed).error().message, "recursion limit exceeded");
  // Siblings do not add up.
  EXPECT_TRUE(parse("[" + nested_arrays(63) + "," + nested_arrays(63) + "]").has_value());
  // Far beyond the limit fails the same way, without exhausting the stack.
  EXPECT_EQ(parse(std::string(100000, '[')).error().message, "recursion limit exceeded");
}

TEST(JsonWrite, EscapesStringsAndKeys) {
  JsonObject o;
  o["k\"\n"] = JsonValue("tab\there \x01\x1F\x7F \\ /");
  // The raw string is interrupted because `\x7F` inside it would be four plain characters. DEL is
  // expected as its bare byte, while 0x01 and 0x1F are escaped.
  EXPECT_EQ(to_string(JsonValue(std::move(o))), R"({"k\"\n":"tab\there \u0001\u001f)" "\x7F" R"( \\ /"})");
}

TEST(JsonWrite, RepairsInvalidUtf8) {
  // The literals are split after `\xFF` because the following `b` would be read as another hex
  // digit. The cut-off sequence E2 82 yields one replacement character, not one per byte.
  EXPECT_EQ(to_string(JsonValue("a\xFF" "b\xE2\x82")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  // The reader refuses a raw 0xFF byte, so without the repair the writer could produce text that
  // `parse` rejects.
  EXPECT_TRUE(parse(to_string(JsonValue("a\xFF"))).has_value());
}

TEST(JsonWrite, WritesNumbers) {
  // A whole double keeps its `.0`, without which 3.0 would read back as an integer. NaN and the
  // infinities have no JSON spelling and become `null`, so they do not survive a round trip.
  const std::vector<std::pair<JsonValue, std::string>> cases = {
      {JsonValue(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {JsonValue(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {JsonValue(0.1), "0.1"},
      {JsonValue(1e300), "1e+300"},
      {JsonValue(5e-324), "5e-324"},
      {JsonValue(3.0), "3.0"},
      {JsonValue(-0.0), "-0.0"},
      {JsonValue(std::nan("")), "null"},
      {JsonValue(std::numeric_limits<double>::infinity()), "null"},
      {JsonValue(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(to_string(value), text);
  EXPECT_EQ(to_string(JsonValue(JsonArray{JsonValue(std::nan("")), JsonValue(1)})), "[null,1]");
}

TEST(JsonRoundTrip, TreesSurviveWriteAndRead) {
  JsonObject inner;
  inner["x"] = JsonValue(-12);
  inner["y"] = JsonValue(0.5);
  inner["s"] = JsonValue("line\nbreak \xF0\x9F\x98\x80 \"quoted\" \x02");
  JsonObject root;
  root["inner"] = JsonValue(inner);
  // 2^63 is one more than int64_t can hold, so this element survives only if it stays unsigned all
  // the way.
  root["list"] = JsonValue(JsonArray{JsonValue(), JsonValue(true), JsonValue(false), JsonValue(uint64_t{1} << 63),
                                     JsonValue(JsonArray{}), JsonValue(JsonObject{})});
  root[""] = JsonValue("empty key");
  const JsonValue value(std::move(root));
  const std::string text = to_string(value);
  auto back = parse(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, value);
  // Equality alone would let an integer come back as an equal double; the text would then differ,
  // as `5` does from `5.0`.
  EXPECT_EQ(to_string(*back), text);
}

TEST(JsonRoundTrip, DoublesKeepTheirExactBits) {
  // The fixed seed repeats the same values on each run. Random bit patterns spread over all
  // exponents, subnormals included, far better than random values from a range would.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 5000; ++i) {
    double d = std::bit_cast<double>(rng());
    // NaN and the infinities are written as `null`, which reads back as no number.
    if (!std::isfinite(d)) continue;
    auto back = parse(to_string(JsonValue(d)));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->as_number()->kind(), JsonNumber::Kind::Double);
    // Bits are compared because `==` would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<uint64_t>(*back->as_f64()), std::bit_cast<uint64_t>(d)) << to_string(JsonValue(d));
  }
}

}  // namespace
}  // namespace qel_util::json
