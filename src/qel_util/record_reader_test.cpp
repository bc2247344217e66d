#include "qel_util/record_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qel_util::record {
namespace {

using json::JsonArray;
using json::JsonNumber;
using json::JsonObject;

// A word that begins as null, true or false and is not one is a syntax
// error wherever it is read, at the first byte that differs (or at the
// end); only the whole word is a value of its type.
TEST(RecordReaderTest, AWordThatOnlyBeginsLikeALiteralIsASyntaxError) {
  const struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"nope", "expected ident at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"  fals", "EOF while parsing a value at line 1 column 6"},
      {"trux", "expected ident at line 1 column 4"},
  };
  // Each read answers its error's message, or none.
  const auto message = [](const auto& result) { return result ? std::string() : result.error().message; };
  using Read = std::function<std::string(RecordReader&)>;
  const std::pair<const char*, Read> reads[] = {
      {"u64", [&](RecordReader& r) { return message(r.read_u64("u64")); }},
      {"null", [&](RecordReader& r) { return message(r.read_null("null")); }},
      {"bool", [&](RecordReader& r) { return message(r.read_bool("a boolean")); }},
      {"skipped", [&](RecordReader& r) { return message(r.skip_value()); }},
      {"kept", [&](RecordReader& r) { return message(r.read_value()); }},
  };
  for (const Case& c : cases) {
    for (const auto& [how, read] : reads) {
      SCOPED_TRACE(std::string(c.text) + " read as " + how);
      RecordReader reader(c.text);
      EXPECT_EQ(read(reader), c.message);
    }
  }
}

// Kept values come out as the text wrote them: integers exact whatever
// their size, a repeated key with its last value.
TEST(RecordReaderTest, KeptValuesStayExact) {
  const struct Case {
    const char* text;
    JsonValue value;
  } cases[] = {
      {"18446744073709551615", JsonValue(uint64_t{18446744073709551615u})},
      {"-9223372036854775808", JsonValue(int64_t{INT64_MIN})},
      {"-9223372036854775809", JsonValue(-9223372036854775809.0)},
      {"18446744073709551616", JsonValue(18446744073709551616.0)},
      {"1e2", JsonValue(JsonNumber::from_f64(100.0))},
      {"-0", JsonValue(0)},
      {R"({"a": 1, "a": [true, null, "x"]})", JsonValue(JsonObject{{"a", JsonArray{true, nullptr, "x"}}})},
  };
  for (const Case& c : cases) {
    RecordReader reader(c.text);
    auto value = reader.read_value();
    ASSERT_TRUE(value) << c.text << ": " << value.error().message;
    EXPECT_EQ(*value, c.value) << c.text;
    ASSERT_TRUE(value->as_number() == nullptr || c.value.as_number() == nullptr ||
                value->as_number()->kind() == c.value.as_number()->kind())
        << c.text;
  }
}

TEST(RecordReaderTest, ANestingLimitCountsFromTheOutermostValue) {
  const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string three = nested(3), four = nested(4), sixty_four = nested(64), sixty_five = nested(65);
  RecordReader within(three, 4);
  EXPECT_TRUE(within.read_value());
  RecordReader beyond(four, 4);
  auto refused = beyond.skip_value();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column 4");
  // Without a limit a skipped value may nest 64 levels below its start.
  RecordReader unlimited(sixty_four);
  EXPECT_TRUE(unlimited.skip_value());
  RecordReader too_deep(sixty_five);
  EXPECT_FALSE(too_deep.skip_value());
}

TEST(RecordReaderTest, ThirtyTwoBitFields) {
  RecordReader largest("4294967295");
  EXPECT_EQ(largest.read_u32("u32"), 4294967295u);
  RecordReader above("4294967296");
  EXPECT_EQ(above.read_u32("u32").error().message, "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
}

}  // namespace
}  // namespace qel_util::record
