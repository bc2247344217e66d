/*
 * Pins the form parser and serializer to fixed strings, each alone and then the serializer's
 * output fed back to the parser.
 */
#include "qel_core/url/form_urlencoded.h"

#include <gtest/gtest.h>

namespace qel_core::url {
namespace {

TEST(FormUrlencodedParse, SplitsOnAmpersandAndTheFirstEquals) {
  // The empty piece in "&&" gives no pair, but "=v" keeps its empty name.
  const std::vector<NameValue> expected = {
      {"a", "1"}, {"b", "x=y"}, {"c", ""}, {"", "v"}, {"d", ""}};
  EXPECT_EQ(parse_form_urlencoded("a=1&b=x=y&&c&=v&d="), expected);
  EXPECT_TRUE(parse_form_urlencoded("").empty());
  EXPECT_TRUE(parse_form_urlencoded("&&").empty());
}

TEST(FormUrlencodedParse, DecodesPlusAndPercentEscapes) {
  // "+" turns into a space before escapes are decoded, so "%2B" survives as a plus.
  const std::vector<NameValue> expected = {{"a b", "+"}, {"%zz", "%"}, {"\xC3\xA9", "A"}};
  EXPECT_EQ(parse_form_urlencoded("a+b=%2B&%zz=%&%C3%A9=%41"), expected);
}

TEST(FormUrlencodedParse, ReplacesIllFormedUtf8) {
  // The literal is split because "\xBDa" would read the "a" as a third hex digit.
  const std::vector<NameValue> expected = {{"\xEF\xBF\xBD", "\xEF\xBF\xBD" "a"}};
  EXPECT_EQ(parse_form_urlencoded("%FF=%C3a"), expected);
}

TEST(FormUrlencodedSerialize, EncodesWithTheFormSetAndPlusForSpace) {
  const std::vector<NameValue> tuples = {
      {"a b", "*-._"}, {"~!'()", "\xC3\xA9&="}, {"", ""}};
  EXPECT_EQ(serialize_form_urlencoded(tuples), "a+b=*-._&%7E%21%27%28%29=%C3%A9%26%3D&=");
  EXPECT_EQ(serialize_form_urlencoded({}), "");
}

TEST(FormUrlencoded, SerializationParsesBack) {
  // "%41" must return as text, not "A", so its "%" has to be escaped.
  const std::vector<NameValue> tuples = {
      {"q", "a+b c&d=e"}, {"\xF0\x9F\x98\x80", "%41"}, {"x", ""}};
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(tuples)), tuples);
}

}  // namespace
}  // namespace qel_core::url
