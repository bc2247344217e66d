/*
 * Checks what read_bundle accepts and the exact messages it gives when it refuses. The two forms
 * of a bundle are read first, then broken texts are matched against their message with line and
 * column, and last comes the treatment of keys repeated inside language data.
 */
#include "qel_js/web/format/bundle.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_js::web::format::bundle {
namespace {

TEST(Bundle, ReadsTheThreeMembersInEitherForm) {
  auto object = read_bundle(R"({"translations":{"fr":{"hi":"salut","hi":"allo"}},
    "languages":{"fr":{"a":1},"FR":2,"fr":{"b":2}}, "zones":[{"name":"Z"}, [1, 2]], "other":{"x":[}]})");
  ASSERT_FALSE(object) << "a bad value in a skipped member still fails";
  auto read = read_bundle(R"({"translations":{"fr":{"hi":"salut","hi":"allo"}},
    "languages":{"fr":{"a":1},"FR":2,"fr":{"b":2}}, "zones":[{"name":"Z"}, [1, 2]], "other":{"x":[]}})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->translations.at("fr").at("hi"), "allo");
  ASSERT_EQ(read->languages.size(), 2u);
  // Upper-case letters have lower byte values, so `FR` sorts before `fr`; the two stay separate
  // entries. The value 2 also shows that language data need not be an object at this stage.
  EXPECT_EQ(read->languages.begin()->first, "FR");
  // The second `fr` replaces the first as a whole, so `a` is gone.
  EXPECT_EQ(qel_util::json::to_string(read->languages.at("fr")), R"({"b":2})");
  // Zones keep their source text, the blank after the comma included, and are not checked for
  // being objects.
  EXPECT_EQ(read->zones, (std::vector<std::string_view>{R"({"name":"Z"})", "[1, 2]"}));

  auto array = read_bundle(R"([{"en":{"k":"v"}}])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->translations.at("en").at("k"), "v");
  EXPECT_TRUE(array->languages.empty());
  EXPECT_TRUE(read_bundle("[]").has_value());
  EXPECT_TRUE(read_bundle(" {} ").has_value());
}

TEST(Bundle, RefusesTheWholeTextWithTheReadersMessage) {
  // For a value of the wrong type the column counts the characters before it: in the text with
  // translations set to an array, 16 characters precede the bracket.
  const std::pair<const char*, const char*> cases[] = {
      {"undefined", "expected value at line 1 column 0"},
      {"[object Object]", "expected value at line 1 column 1"},
      {R"({"zones":[],"zones":[]})", "duplicate field `zones` at line 1 column 20"},
      {R"({"translations":{"fr":{"k":1}}})", "invalid type: integer `1`, expected a string at line 1 column 27"},
      {R"({"translations":[]})", "invalid type: sequence, expected a map at line 1 column 16"},
      {R"({"zones":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {"3", "invalid type: integer `3`, expected struct Bundle at line 1 column 0"},
      // A word that only begins like a literal is a syntax error, not a null
      // or a boolean of the wrong type.
      {"not json", "expected ident at line 1 column 2"},
      {"nope", "expected ident at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"null", "invalid type: null, expected struct Bundle at line 1 column 0"},
      {"[{}, {}, [], 1]", "trailing characters at line 1 column 13"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    auto read = read_bundle(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

}  // namespace
}  // namespace qel_js::web::format::bundle

namespace qel_js::web::format::bundle {
namespace {

TEST(Bundle, LanguageDataKeepsItsRepeatedKeysForTheLocaleReader) {
  auto read = read_bundle(R"({"languages":{"fr":{"numbers":{"decimal":",","decimal":"."}}}})");
  ASSERT_TRUE(read) << read.error().message;
  const qel_util::JsonValue* numbers = read->languages.at("fr").get("numbers");
  ASSERT_NE(numbers, nullptr);
  // Unlike repeated translation keys, where the last one silently wins, these must stay visible.
  EXPECT_EQ(numbers->repeated_keys(), std::vector<std::string>{"decimal"});
}

}  // namespace
}  // namespace qel_js::web::format::bundle
