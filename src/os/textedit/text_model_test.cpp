// The text model's paragraphs and language runs through edits.
#include "os/textedit/text_model.h"

#include <gtest/gtest.h>

#include "os/text/layout.h"  // the paragraphs hold their layouts

namespace os::textedit {
namespace {

std::vector<uint32_t> lengths(const TextModel& m) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < m.paragraph_count(); ++i) out.push_back(m.paragraph(i).length);
  return out;
}

// Each case loads its initial text through `replace`, makes one edit, then checks the text, the
// paragraph lengths and that the starts still add up.
TEST(TextModel, EditsSplitAndJoinParagraphs) {
  struct Case {
    const char* name;
    bool rich;
    std::u16string initial;
    uint32_t start, end;
    std::u16string inserted;
    std::u16string text;
    std::vector<uint32_t> paragraphs;
  };
  // Lengths count the CR. In the three-paragraph case "\rb\r" goes from "a\rb\rc\r" and "x\ry"
  // comes in, which leaves "ax\r" and "yc\r", three units each.
  const Case cases[] = {
      {"rich: empty", true, u"", 0, 0, u"", u"\r", {1}},
      {"rich: a paragraph split", true, u"abcd", 2, 2, u"\r", u"ab\rcd\r", {3, 3}},
      {"rich: a mark removed joins", true, u"ab\rcd", 2, 3, u"", u"abcd\r", {5}},
      {"rich: the final mark stays", true, u"ab", 0, 3, u"", u"\r", {1}},
      {"rich: across three paragraphs", true, u"a\rb\rc", 1, 4, u"x\ry", u"ax\ryc\r", {3, 3}},
      {"plain: empty", false, u"", 0, 0, u"", u"", {0}},
      {"plain: a last empty paragraph", false, u"ab", 2, 2, u"\r", u"ab\r", {3, 0}},
      {"plain: joined at the end", false, u"ab\r", 2, 3, u"", u"ab", {2}},
      {"plain: many", false, u"x", 0, 1, u"\r\r\r", u"\r\r\r", {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    TextModel m(c.rich);
    m.replace(0, 0, c.initial);
    m.replace(c.start, c.end, c.inserted);
    EXPECT_EQ(m.text(), c.text) << c.name;
    EXPECT_EQ(lengths(m), c.paragraphs) << c.name;
    uint32_t at = 0;
    for (uint32_t i = 0; i < m.paragraph_count(); ++i) {
      EXPECT_EQ(m.paragraph_start(i), at) << c.name;
      // An empty last paragraph has no last unit, and length - 1 would wrap.
      if (m.paragraph(i).length > 0) {
        EXPECT_EQ(m.paragraph_of(at + m.paragraph(i).length - 1), i) << c.name;
      }
      at += m.paragraph(i).length;
    }
    EXPECT_EQ(at, m.size()) << c.name;
  }
}

TEST(TextModel, LanguagesMoveWithTheText) {
  TextModel m(false);
  // Plain mode adds no CR, so positions match the literal strings.
  m.replace(0, 0, u"hello world");
  m.set_language(6, 11, 0x407);
  EXPECT_EQ(m.language_runs(), (std::vector<LanguageRun>{{0, 0}, {6, 0x407}}));
  // Inserted text takes the language of the unit before it.
  m.replace(8, 8, u"XY");
  EXPECT_EQ(m.language_at(8), 0x407u);
  // Position 13 is the size here, one past the last unit; the last run answers for it.
  EXPECT_EQ(m.language_at(13), 0x407u);
  m.replace(0, 0, u">>");
  // The first unit's language covers ">>", so the second run only moves from 6 to 8.
  EXPECT_EQ(m.language_runs(), (std::vector<LanguageRun>{{0, 0}, {8, 0x407}}));
  // A deletion across the boundary keeps the language after it.
  m.replace(5, 10, u"");
  // The run that began at 8, inside the removed 5 to 10, now begins at the cut.
  EXPECT_EQ(m.language_runs(), (std::vector<LanguageRun>{{0, 0}, {5, 0x407}}));
  EXPECT_EQ(m.text(), u">>helXYrld");
  // Runs are clipped to the asked range.
  EXPECT_EQ(m.languages(3, 7), (std::vector<LanguageRun>{{3, 0}, {5, 0x407}}));
  m.set_language(0, m.size(), 0);
  EXPECT_EQ(m.language_runs(), (std::vector<LanguageRun>{{0, 0}}));
}

TEST(TextModel, TheGapMovesWithoutLosingUnits) {
  TextModel m(false);
  std::u16string expected;
  // Edits far apart move the gap back and forth and grow it.
  for (int i = 0; i < 200; ++i) {
    // The + 1 lets an insertion fall at the very end as well, and keeps the divisor from being
    // zero for the first one.
    const auto at = static_cast<uint32_t>((i * 37) % (expected.size() + 1));
    const std::u16string piece(static_cast<size_t>(i % 5 + 1), static_cast<char16_t>(u'a' + i % 26));
    m.replace(at, at, piece);
    expected.insert(at, piece);
    if (i % 3 == 0 && expected.size() > 4) {
      // `replace` takes an end and `erase` a count, so both remove the units at 1 and 2.
      m.replace(1, 3, u"");
      expected.erase(1, 2);
    }
  }
  EXPECT_EQ(m.text(), expected);
}

}  // namespace
}  // namespace os::textedit
