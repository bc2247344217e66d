#include "qel_core/text/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_util/utf.h"

namespace qel_core::text_edit {
namespace {

std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) qel_util::utf::append_utf8(out, c);
  return out;
}

// The cluster lengths in code points when the text is walked from 0.
std::vector<size_t> clusters(std::u32string_view cps) {
  std::string text = utf8(cps);
  std::vector<size_t> out;
  for (size_t at = 0; at < text.size();) {
    size_t next = next_grapheme_boundary(text, at);
    EXPECT_GT(next, at);
    out.push_back(qel_util::utf::utf16_length(text.substr(at, next - at)));  // units, not bytes
    at = next;
  }
  return out;
}

TEST(GraphemeBoundary, Clusters) {
  struct Case {
    std::u32string_view text;
    std::vector<size_t> units;  // UTF-16 units per cluster
  };
  const Case cases[] = {
      {U"e\u0301x", {2, 1}},
      {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", {8}},     // a family joined by ZWJ
      {U"\U0001F44D\U0001F3FD", {4}},                            // a skin-tone modifier
      {U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {4, 4}},  // two flags
      {U"\U0001F1E9\U0001F1EA\U0001F1EB", {4, 2}},            // a lone third indicator
      {U"\r\n", {1, 1}},
      {U"\u2764\uFE0F!", {2, 1}},
      {U"\U0001F3F4\U000E0067\U000E0062\U000E007F", {8}},  // a tag sequence
      {U"\u0E01\u0E34", {2}},
      {U"\uAC00\u1161", {1, 1}},  // no Hangul rule
  };
  for (const Case& c : cases) EXPECT_EQ(clusters(c.text), c.units);
}

TEST(GraphemeBoundary, OffsetsAtTheEnds) {
  std::string text = "e\xCC\x81";  // e + U+0301
  EXPECT_EQ(next_grapheme_boundary(text, 0), 3u);
  EXPECT_EQ(next_grapheme_boundary(text, 3), 3u);
  EXPECT_EQ(next_grapheme_boundary("", 0), 0u);
}

TEST(GraphemeBoundaryDeathTest, AnOffsetInsideACharacterStops) {
  EXPECT_DEATH(next_grapheme_boundary("\xC3\xA9", 1), "a text position on a character boundary");
  EXPECT_DEATH(next_grapheme_boundary("ab", 3), "a text position on a character boundary");
}

}  // namespace
}  // namespace qel_core::text_edit
