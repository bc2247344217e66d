#include "qel_core/text/selection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::selection {
namespace {

using Range = std::pair<uint32_t, uint32_t>;

TEST(WordRange, WordsSpacesAndSingleCharacters) {
  struct Case {
    std::string_view text;
    uint32_t offset;
    Range expected;
  };
  const Case cases[] = {
      {"", 0, {0, 0}},
      {"snake_case42 next", 3, {0, 12}},
      {"snake_case42 next", 11, {0, 12}},
      {"a   b", 2, {1, 4}},
      {"one, two", 3, {3, 4}},
      {"end\nnext", 3, {0, 3}},         // the LF at a line's end: the word before
      {"a\n\nb", 2, {2, 2}},            // an empty line: an empty range
      {"word", 99, {0, 4}},              // past the end: the last word
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 1, {1, 2}},  // one ideograph
      {"x\xF0\x9F\x98\x80y", 2, {1, 3}},  // inside a pair: the whole character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_range_at(c.text, c.offset, false), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(WordClass, Classes) {
  struct Case {
    char32_t c;
    CharClass expected;
  };
  const Case cases[] = {
      {U'a', CharClass::Word},     {U'7', CharClass::Word},      {0xE9, CharClass::Word},
      {U'_', CharClass::Word},     {0x0663, CharClass::Word},    {0x0301, CharClass::Word},
      {0x200D, CharClass::Word},   {0xFE0F, CharClass::Word},    {U' ', CharClass::Space},
      {0x3000, CharClass::Space},  {0x2007, CharClass::Space},   {U'\n', CharClass::Other},
      {0x2028, CharClass::Other},  {U',', CharClass::Other},     {0x6F22, CharClass::Other},
      {0x30AB, CharClass::Other},  {0x1F600, CharClass::Other},  {0x20001, CharClass::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(word_class(c.c), c.expected) << std::hex << uint32_t(c.c);
  EXPECT_TRUE(is_joining_mark(0x20E3));
  EXPECT_FALSE(is_joining_mark(0xFE0E));
  EXPECT_FALSE(is_joining_mark(0x1F3FB));
}

// A joining mark takes the class of the character before it, and never
// leaves its base: a decomposed letter stays in its word, an emoji sequence
// is selected whole.
TEST(WordRange, JoiningMarksStayWithTheirBase) {
  struct Case {
    std::string_view text;
    uint32_t offset;
    Range expected;
  };
  const Case cases[] = {
      {"e\xCC\x81x", 0, {0, 3}},                   // e, U+0301, x
      {"e\xCC\x81x", 1, {0, 3}},
      {"a \xCC\x81" "b", 1, {1, 3}},                  // after a space the mark is space
      {"\xE2\x9D\xA4\xEF\xB8\x8F!", 0, {0, 2}},   // U+2764 U+FE0F
      {"x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9y", 1, {1, 6}},  // man ZWJ woman
      {"x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9y", 4, {1, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_range_at(c.text, c.offset, false), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(WordRange, LinksAndPaths) {
  const std::string_view url = "go to https://example.com/docs/page?id=7&x=1 now";
  // On the host: a solidus stands before the first query character.
  EXPECT_EQ(word_range_at(url, 16, true), (Range{6, 44}));
  EXPECT_EQ(word_range_at(url, 16, false), (Range{14, 21}));
  // Query characters with no solidus before them: the narrow set.
  EXPECT_EQ(word_range_at("key=value&other=2", 1, true), (Range{0, 3}));
  // An absolute path clicked on its middle segment, with its solidus.
  EXPECT_EQ(word_range_at("ls /usr/local/bin here", 9, true), (Range{3, 17}));
  // A solidus after the token's last word is taken too.
  EXPECT_EQ(word_range_at("cd /srv/www/ ok", 5, true), (Range{3, 12}));
  EXPECT_EQ(word_range_at("mail @someone now", 7, true), (Range{5, 13}));
  EXPECT_EQ(word_range_at("~/notes.txt", 4, true), (Range{0, 11}));
}

TEST(LinkToken, SeedsFromSetCharacters) {
  std::vector<CharEntry> e = char_entries("a.b");
  EXPECT_EQ(link_token_at(e, 1, false), (std::pair<size_t, size_t>{0, 2}));
  std::vector<CharEntry> trailing = char_entries("ab..");
  EXPECT_EQ(link_token_at(trailing, 2, false), std::nullopt);  // the run reaches the end
  std::vector<CharEntry> not_lead = char_entries("%%abc");
  EXPECT_EQ(link_token_at(not_lead, 0, false), std::nullopt);  // % may not lead
  std::vector<CharEntry> other = char_entries("a!b");
  EXPECT_EQ(link_token_at(other, 1, true), std::nullopt);
}

OrderFragment frag(float y, float h, uint64_t start, uint64_t end, float x = 0) { return {x, y, 100, h, start, end}; }

TEST(VisualOrder, AnswersAnOrderOnlyWhenItDiffers) {
  OrderFragment stacked[] = {frag(0, 10, 0, 2), frag(10, 10, 2, 3)};
  EXPECT_EQ(visual_order(stacked), std::nullopt);
  OrderFragment reversed[] = {frag(20, 10, 0, 2), frag(0, 10, 2, 3)};
  EXPECT_EQ(visual_order(reversed), (std::vector<uint64_t>{2, 0, 1}));
  OrderFragment row[] = {frag(0, 10, 0, 1, 0), frag(0, 10, 1, 2, 200)};
  EXPECT_EQ(visual_order(row), std::nullopt);
  OrderFragment one[] = {frag(5, 10, 0, 3), frag(0, 10, 3, 3)};  // the second is empty
  EXPECT_EQ(visual_order(one), std::nullopt);
  OrderFragment overlap[] = {frag(20, 10, 0, 1), frag(0, 10, 1, 2), frag(5, 10, 2, 3)};
  EXPECT_EQ(visual_order(overlap), std::nullopt);
}

TEST(VisualOrder, AZeroHeightFragmentAtATallerOnesTopIsNoOverlap) {
  OrderFragment f[] = {frag(20, 10, 0, 1), frag(0, 10, 1, 2), frag(0, 0, 2, 4)};
  EXPECT_EQ(visual_order(f), (std::vector<uint64_t>{1, 2, 3, 0}));
}

TEST(VisualOrder, IllFormedFragmentsArePairwiseChecked) {
  OrderFragment nan[] = {frag(std::nanf(""), 10, 0, 1), frag(0, 10, 1, 2)};
  EXPECT_EQ(visual_order(nan), std::nullopt);
  // A negative height: no pair overlaps, and the sort by top reorders.
  OrderFragment negative[] = {frag(30, -5, 0, 1), frag(0, 10, 1, 2)};
  EXPECT_EQ(visual_order(negative), (std::vector<uint64_t>{1, 0}));
}

TEST(MarkerPrefix, ShortLabelsLeftOfTheTextTravelWithIt) {
  auto label = [](std::string text, float x = 0, float y = 0, float w = 10, float h = 16) {
    return std::optional<PendingLabel>(PendingLabel{std::move(text), x, y, w, h});
  };
  EXPECT_EQ(marker_prefix(label("\xE2\x80\xA2"), 12, 0), "\xE2\x80\xA2");  // a bullet
  EXPECT_EQ(marker_prefix(label(" 12. "), 10.5f, 2), "12.");
  EXPECT_EQ(marker_prefix(label("12345"), 12, 0), std::nullopt);
  EXPECT_EQ(marker_prefix(label("1\n2"), 12, 0), std::nullopt);
  EXPECT_EQ(marker_prefix(label("1.", 0, 0, 14), 12, 0), std::nullopt);  // ends 2 right of the text
  EXPECT_EQ(marker_prefix(label("1.", 0, 30), 12, 0), std::nullopt);     // below the first line
  EXPECT_EQ(marker_prefix(std::nullopt, 12, 0), std::nullopt);
  EXPECT_EQ(marker_prefix(label("   "), 12, 0), std::nullopt);
}

TEST(Offsets, ClampToCharacterBoundaries) {
  const std::string text = "a\xF0\x9F\x98\x80z";
  EXPECT_EQ(clamp_utf16_offset(text, 2), 1u);
  EXPECT_EQ(clamp_utf16_offset(text, 3), 3u);
  EXPECT_EQ(clamp_utf16_offset(text, 99), 4u);
}

TEST(Spans, TheInnermostHoldingSpan) {
  std::vector<text::TextSpan> spans(3);
  spans[0].start = 0, spans[0].end = 20;
  spans[1].start = 5, spans[1].end = 10;
  spans[2].start = 6, spans[2].end = 11;  // as long as spans[1]
  EXPECT_EQ(find_range(spans, 7), &spans[1]);
  EXPECT_EQ(find_range(spans, 2), &spans[0]);
  EXPECT_EQ(find_range(spans, 20), nullptr);
}

}  // namespace
}  // namespace qel_core::selection
