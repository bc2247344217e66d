#include "qel_engine/source_map/source_map.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qel_engine::source_map {
namespace {

constexpr uint32_t N = kNoIndex;

// A plain map with `sources` and `names` of the given sizes around a
// `mappings` text.
std::string map_with(std::string_view mappings, size_t sources = 1, size_t names = 0) {
  std::vector<std::string> s;
  for (size_t i = 0; i < sources; ++i) s.push_back(fmt::format("\"s{}.ts\"", i));
  std::vector<std::string> n;
  for (size_t i = 0; i < names; ++i) n.push_back(fmt::format("\"n{}\"", i));
  return fmt::format(R"({{"version":3,"sources":[{}],"names":[{}],"mappings":"{}"}})", fmt::join(s, ","),
                     fmt::join(n, ","), mappings);
}

TEST(SourceMapMappings, DecodesSegmentsWithTheirRunningValues) {
  struct Case {
    std::string mappings;
    size_t names;
    std::vector<MappingSegment> expected;
  };
  const Case cases[] = {
      {"", 0, {}},
      {";;", 0, {}},
      {"AAAA;AACA,EAAE", 0, {{0, 0, 0, 0, 0, N}, {1, 0, 1, 0, 0, N}, {1, 2, 1, 2, 0, N}}},
      {"AAAAA,CAAAC", 2, {{0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1}}},
      {"A,E,,G;;C", 0, {{0, 0, 0, 0, N, N}, {0, 2, 0, 0, N, N}, {0, 5, 0, 0, N, N}, {2, 1, 0, 0, N, N}}},
      {"AAAA,C,EAAA", 0, {{0, 0, 0, 0, 0, N}, {0, 1, 0, 0, N, N}, {0, 3, 0, 0, 0, N}}},
      // "gB" is one two-digit value: 16.
      {"AAgBC", 0, {{0, 0, 16, 1, 0, N}}},
      // A one-value segment keeps the running source position of the last
      // full segment, also on a later line.
      {"AACC;E", 0, {{0, 0, 1, 1, 0, N}, {1, 2, 1, 1, N, N}}},
      // The running name index carries over lines; a four-value segment
      // leaves it where it was.
      {"AAAAC;AAAA,CAAAD", 2, {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, N}, {1, 1, 0, 0, 0, 0}}},
      // Twelve continuation digits and a thirteenth that ends the value.
      {"ggggggggggggA", 0, {{0, 0, 0, 0, N, N}}},
      // The column goes back on a line but stays at or above zero.
      {"EAAA,DAAA", 0, {{0, 2, 0, 0, 0, N}, {0, 1, 0, 0, 0, N}}},
      // Multi-digit values in a segment the fast path would otherwise take.
      {"2BAAA,1BAAA", 0, {{0, 27, 0, 0, 0, N}, {0, 1, 0, 0, 0, N}}},
  };
  for (const Case& c : cases) {
    auto map = parse(map_with(c.mappings, 1, c.names));
    ASSERT_TRUE(map) << c.mappings << ": " << map.error().message;
    EXPECT_EQ(map->segments, c.expected) << c.mappings;
  }
}

TEST(SourceMapMappings, RefusesBadSegmentsWithTheirKind) {
  struct Case {
    std::string mappings;
    size_t sources;
    size_t names;
    ErrorKind expected;
  };
  const std::string twelve_g(12, 'g');
  const Case cases[] = {
      {"D", 1, 0, ErrorKind::BadSegment},
      {"AA", 1, 0, ErrorKind::BadSegment},
      {"AAA", 1, 0, ErrorKind::BadSegment},
      {"AAAAAA", 1, 0, ErrorKind::BadSegment},
      // "=" reads like "/": "=A" is one value, so the segment holds two.
      {"AA=A", 1, 0, ErrorKind::BadSegment},
      {"AADA", 1, 0, ErrorKind::BadSegment},
      {"AAAD", 1, 0, ErrorKind::BadSegment},
      {"ACAA", 1, 0, ErrorKind::BadSourceIndex},
      {"ADAA", 1, 0, ErrorKind::BadSourceIndex},
      {"AAAA", 0, 0, ErrorKind::BadSourceIndex},
      {"AAAAC", 1, 1, ErrorKind::BadNameIndex},
      {"AAAAA", 1, 0, ErrorKind::BadNameIndex},
      {"g", 1, 0, ErrorKind::TruncatedValue},
      {"g;", 1, 0, ErrorKind::TruncatedValue},
      {"g,", 1, 0, ErrorKind::TruncatedValue},
      {"AAAAg", 1, 0, ErrorKind::TruncatedValue},
      {twelve_g + "gA", 1, 0, ErrorKind::ValueTooLong},
      {twelve_g + "g", 1, 0, ErrorKind::TruncatedValue},
      // The first bad segment ends the call; later ones are not read.
      {"AAAA,D;g", 1, 0, ErrorKind::BadSegment},
  };
  for (const Case& c : cases) {
    auto map = parse(map_with(c.mappings, c.sources, c.names));
    ASSERT_FALSE(map) << c.mappings;
    EXPECT_EQ(map.error().kind, c.expected) << c.mappings;
  }
}

// Segments of four or five one-digit values take a shorter road than the
// others. Writing the first digit of every segment as two digits (a digit
// with the continuation bit and an "A", the same value) sends each of them
// down the digit-by-digit road: both must give the same segments.
// `mappings` with the first digit of every segment written as two digits:
// the digit with the continuation bit, then "A" (the same value).
std::string longer_spelling(std::string_view mappings) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string longer;
  bool segment_start = true;
  for (const char c : mappings) {
    if (c == ',' || c == ';') {
      segment_start = true;
      longer.push_back(c);
    } else if (segment_start) {
      segment_start = false;
      longer.push_back(kAlphabet[kAlphabet.find(c) | 32]);
      longer.push_back('A');
    } else {
      longer.push_back(c);
    }
  }
  return longer;
}

// Segments of four or five one-digit values take a shorter road than the
// others; their longer spelling sends each down the digit-by-digit road.
// Both roads must give the same segments and find the same faults.
TEST(SourceMapMappings, OneDigitSegmentsDecodeAsTheirLongerSpellings) {
  // Columns go forward, sources, lines and names move both ways within
  // their bounds; some segments have one value or five.
  const std::string_view mappings = "AAAA,CCCC,EDDD,CAAAC,GCCCD;AAAA,K,IAIA,EDDDC;;CAAA,CCCCC,EAFC,GDEDD,A;IACA,CCAA";
  auto fast = parse(map_with(mappings, 2, 3));
  auto slow = parse(map_with(longer_spelling(mappings), 2, 3));
  ASSERT_TRUE(fast) << fast.error().message;
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(fast->segments.size(), 16u);
  EXPECT_EQ(fast->segments, slow->segments) << longer_spelling(mappings);
  for (const auto& [text, kind] : {std::pair{"AAAA,CEAA", ErrorKind::BadSourceIndex},
                                   std::pair{"AAAA,CADA", ErrorKind::BadSegment},
                                   std::pair{"AAAA,CAAF", ErrorKind::BadSegment},
                                   std::pair{"AAAA,CAAAH", ErrorKind::BadNameIndex},
                                   std::pair{"AAAA,DAAA", ErrorKind::BadSegment}}) {
    for (const std::string& spelled : {std::string(text), longer_spelling(text)}) {
      auto bad = parse(map_with(spelled, 2, 3));
      ASSERT_FALSE(bad) << spelled;
      EXPECT_EQ(bad.error().kind, kind) << spelled;
    }
  }
}

TEST(SourceMapMappings, BorrowedAndEscapedMappingsDecodeAlike) {
  auto plain = parse(R"({"version":3,"sources":["a"],"mappings":"AAAA;AACA"})");
  auto escaped = parse(R"({"version":3,"sources":["a"],"mappings":"AA\u0041A;AA\u0043A"})");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(escaped) << escaped.error().message;
  EXPECT_EQ(plain->segments, escaped->segments);
}

TEST(SourceMapDocument, KeepsTheFieldsAsRead) {
  auto map = parse(R"( {"version":3,"file":"out.js","sourceRoot":"/r/","sources":["./a.ts","b\n.ts"],
      "sourcesContent":["x",null],"names":["f"],"debugId":"not-checked","ignoreList":[1],
      "sections":[{"deep":[[[]]]}],"x_unknown":{"a":1.5e3},"mappings":"AAAAA"} )");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(map->sources, (std::vector<std::string>{"./a.ts", "b\n.ts"}));
  EXPECT_EQ(map->names, std::vector<std::string>{"f"});
  ASSERT_EQ(map->sources_content.size(), 2u);
  EXPECT_EQ(map->sources_content[0], "x");
  EXPECT_FALSE(map->sources_content[1]);
  EXPECT_EQ(map->ignore_list, std::vector<uint32_t>{1});
  EXPECT_EQ(map->file, "out.js");
  EXPECT_EQ(map->source_root, "/r/");
  EXPECT_EQ(map->debug_id, "not-checked");
  EXPECT_EQ(map->segments, (std::vector<MappingSegment>{{0, 0, 0, 0, 0, 0}}));
}

TEST(SourceMapDocument, OptionalFieldsDefaultWhenAbsentOrNull) {
  auto map = parse(R"({"version":3,"sources":[],"mappings":"","file":null,"sourcesContent":null,"ignoreList":null})");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_TRUE(map->names.empty());
  EXPECT_TRUE(map->sources_content.empty());
  EXPECT_FALSE(map->ignore_list);
  EXPECT_FALSE(map->file);
  // The ten fields as an array, in the record's order.
  auto array = parse(R"([3, "o.js", "AAAA", null, ["a.ts"], null, [], null, [0], "ignored"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->sources, std::vector<std::string>{"a.ts"});
  EXPECT_EQ(array->file, "o.js");
  EXPECT_EQ(array->ignore_list, std::vector<uint32_t>{0});
  EXPECT_EQ(array->segments.size(), 1u);
}

// Documents the reader refuses, with the start of its message (the line
// and column follow it).
TEST(SourceMapDocument, RefusesBadDocumentsWithTheirMessage) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string deep_ignore = std::string(126, '[') + std::string(126, ']');
  const std::string too_deep_ignore = std::string(127, '[') + std::string(127, ']');
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"  ", "EOF while parsing a value"},
      {R"({"version":2,"sources":[],"mappings":""})", "unsupported source map version: 2"},
      // The version is tested as soon as it is read.
      {R"({"version":4, broken)", "unsupported source map version: 4"},
      {R"({"version":3.0,"sources":[],"mappings":""})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"version":"3","sources":[],"mappings":""})", "invalid type: string \"3\", expected u32"},
      {R"({"version":-1,"sources":[],"mappings":""})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296,"sources":[],"mappings":""})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":null,"sources":[],"mappings":""})", "invalid type: null, expected u32"},
      {R"({"sources":[]})", "missing field `version`"},
      {R"({"version":3,"sources":[]})", "missing field `mappings`"},
      {R"({"version":3,"mappings":""})", "missing field `sources`"},
      {R"({"version":3,"sections":[],"sources":[]})", "missing field `mappings`"},
      {R"({"version":3,"mappings":null,"sources":[]})", "invalid type: null, expected a string"},
      {R"({"version":3,"mappings":"","sources":null})", "invalid type: null, expected a sequence"},
      {R"({"version":3,"mappings":"","sources":[null]})", "invalid type: null, expected a string"},
      {R"({"version":3,"mappings":"","sources":[],"names":null})", "invalid type: null, expected a sequence"},
      {R"({"version":3,"mappings":"","sources":[],"file":7})", "invalid type: integer `7`, expected a string"},
      {R"({"version":3,"mappings":"","sources":[],"ignoreList":[-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":3,"mappings":"","sources":[],"names":[],"names":[]})", "duplicate field `names`"},
      {R"({"version":3,"mappings":"","sources":[],"names":null,"names":[]})", "invalid type: null"},
      {R"({"version":3,"mappings":"","sources":[],"file":null,"file":null})", "duplicate field `file`"},
      {R"({"version":3,"mappings":"","sources":[]} x)", "trailing characters"},
      {R"({"version":3,"mappings":"","sources":[],"other":[1,]})", "expected value"},
      {R"({"version":3,"mappings":"","sources":[],"other":)", "EOF while parsing a value"},
      {R"({"version":3,"mappings":"\x","sources":[]})", "invalid escape"},
      {R"({"version":3,"mappings":"\ud800","sources":[]})", "lone surrogate in hex escape"},
      {"\"text\"", "invalid type: string \"text\", expected struct BorrowedJSONSourceMap"},
      {"3", "invalid type: integer `3`, expected struct BorrowedJSONSourceMap"},
      {R"([3,null,"",null,[],null,[],null,null])", "invalid length 9, expected struct BorrowedJSONSourceMap with 10 elements"},
      {R"([3,null,"",null,[],null,[],null,null,null,null])", "trailing characters"},
      {R"([2,null])", "unsupported source map version: 2"},
      // Without `ignoreList` the older key is converted and must be a list
      // of u32.
      {R"({"version":3,"mappings":"","sources":["a"],"x_google_ignoreList":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"version":3,"mappings":"","sources":["a"],"ignoreList":null,"x_google_ignoreList":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"version":3,"mappings":"","sources":["a"],"x_google_ignoreList":[true]})",
       "invalid type: boolean `true`, expected u32"},
      // The document is the first level: the 128th is refused.
      {R"({"version":3,"mappings":"","sources":["a"],"ignoreList":[],"x_google_ignoreList":)" + too_deep_ignore +
           "}",
       "recursion limit exceeded"},
      {R"({"version":3,"mappings":"","sources":["a"],"x_google_ignoreList":)" + deep_ignore + "}",
       "invalid type: sequence, expected u32"},
  };
  for (const Case& c : cases) {
    auto map = parse(c.text);
    ASSERT_FALSE(map) << c.text;
    EXPECT_EQ(map.error().kind, ErrorKind::Json) << c.text;
    EXPECT_TRUE(map.error().message.starts_with(c.message)) << c.text << "\n  gave: " << map.error().message;
    EXPECT_NE(map.error().message.find(" at line "), std::string::npos) << map.error().message;
  }
}

TEST(SourceMapDocument, ChoosesAndBoundsTheIgnoreList) {
  struct Case {
    const char* text;
    bool accepted;
    std::optional<std::vector<uint32_t>> list;
  };
  const Case cases[] = {
      // `ignoreList` wins; the older key is not examined at all.
      {R"({"version":3,"mappings":"","sources":["a"],"ignoreList":[0],"x_google_ignoreList":"x"})", true,
       std::vector<uint32_t>{0}},
      {R"({"version":3,"mappings":"","sources":["a"],"ignoreList":[],"x_google_ignoreList":"x"})", true,
       std::vector<uint32_t>{}},
      {R"({"version":3,"mappings":"","sources":["a","b"],"x_google_ignoreList":[1]})", true, std::vector<uint32_t>{1}},
      {R"({"version":3,"mappings":"","sources":["a"],"x_google_ignoreList":null})", true, std::nullopt},
      {R"({"version":3,"mappings":"AAAA","sources":["a"],"ignoreList":[1]})", false, std::nullopt},
      {R"({"version":3,"mappings":"","sources":["a"],"x_google_ignoreList":[1]})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto map = parse(c.text);
    ASSERT_EQ(map.has_value(), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(map->ignore_list, c.list) << c.text;
    } else {
      EXPECT_EQ(map.error().kind, ErrorKind::BadSourceIndex) << c.text;
    }
  }
}

TEST(SourceMapDocument, OtherKeysMayRepeatAndNestWithoutLimit) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto map = parse(R"({"version":3,"x":1,"x":2,"sections":)" + deep + R"(,"sources":[],"mappings":""})");
  ASSERT_TRUE(map) << map.error().message;
}

TEST(SourceMapDocument, ErrorsNameTheLineAndColumn) {
  auto map = parse("{\"version\":3,\n\"sources\":[],\n\"mappings\":\"\",\"names\":[]\n,\"names\":[]}");
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().message, "duplicate field `names` at line 4 column 8");
}

}  // namespace
}  // namespace qel_engine::source_map
