// Ellipsis truncation on the fake font (made the custom collection): at
// size 10 every character, U+2026 included, is 5 wide.
#include "qel_platform_windows/text/truncation.h"

#include <gtest/gtest.h>

#include "os/text/testing.h"
#include "qel_core/style/text_values.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"

namespace qel_platform_windows::text {
namespace {

using qel_core::text::TextOverflow;

qel_core::text::TextRun fake_run(uint32_t start, uint32_t end, float size) {
  qel_core::text::TextRun r;
  r.start = start;
  r.end = end;
  r.style.family = qel_core::style::intern_family_name("Fake");
  r.style.size = size;
  return r;
}

class Truncation : public ::testing::Test {
 protected:
  void SetUp() override {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    set_custom_collection(os::text::testing::fake_font_collection());
    system = new_text_system(u"DejaVu Sans");
  }
  void TearDown() override { set_custom_collection(nullptr); }

  std::unique_ptr<Utf16Block> block(std::string text, uint32_t limit, TextOverflow overflow,
                                    std::vector<qel_core::text::TextRun> runs = {}) {
    auto p = std::make_shared<qel_core::text::TextParams>();
    p->styled.text = text;
    p->styled.runs = runs.empty() ? std::vector{fake_run(0, qel_core::text::utf16_len(text), 10)} : runs;
    p->styled.line_limit = limit;
    p->styled.text_overflow = overflow;
    return build_block(*system, p, {});
  }

  // Every placed glyph in drawing order, with its source position.
  static std::vector<std::pair<uint16_t, uint32_t>> glyphs(const TextLines& lines) {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (const auto& run : lines.runs) {
      for (size_t g = 0; g < run.glyphs.size(); ++g) out.push_back({run.glyphs[g], run.positions[g]});
    }
    return out;
  }

  std::shared_ptr<TextSystem> system;
};

TEST_F(Truncation, ALineLimitAtAHardBreakGetsAnEllipsisInTheLastKeptStyle) {
  auto b = block("a\nb\nc", 2, TextOverflow::Ellipsis,
                 {fake_run(0, 2, 10), fake_run(2, 3, 20), fake_run(3, 5, 10)});
  auto size = measure_text(*system, *b, qel_core::text::kUnconstrained, 0);
  EXPECT_FLOAT_EQ(size.width, 15);  // "b" at 20 px (10) and one U+2026 of the base font (5)
  // Laid out wide enough for the 20 px ellipsis (measuring counted the base
  // font's).
  auto lines = layout_lines(*system, *b, 100, false);
  ASSERT_EQ(lines->lines().size(), 2u);
  EXPECT_EQ(lines->lines()[1].start, 2u);
  EXPECT_EQ(lines->lines()[1].end, 3u);
  auto placed = glyphs(*lines);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[2], (std::pair<uint16_t, uint32_t>{0x2026, 3}));
  const PlacedRun& last = lines->runs.back();
  EXPECT_FALSE(last.ellipsis);  // a character of the truncated text, not a trimming sign
  EXPECT_FLOAT_EQ(last.font->em_size, 20);  // in the second letter's style
}

TEST_F(Truncation, ALineLimitEndingByWrappingKeepsTheLayoutsOwnTrimming) {
  auto b = block("aaa bbb ccc", 2, TextOverflow::Ellipsis);
  auto lines = layout_lines(*system, *b, 22, false);
  ASSERT_EQ(lines->lines().size(), 2u);
  ASSERT_FALSE(lines->runs.empty());
  EXPECT_TRUE(lines->runs.back().ellipsis);
  EXPECT_FLOAT_EQ(lines->runs.back().baseline_y, 18);
}

TEST_F(Truncation, SingleLineModesKeepTheCharactersThatFitAroundTheEllipsis) {
  struct Case {
    TextOverflow mode;
    float width;
    std::vector<std::pair<uint16_t, uint32_t>> want;
  };
  const Case cases[] = {
      // k = 5 fits in 30 (five letters and the ellipsis), 6 does not.
      {TextOverflow::EllipsisMiddle, 30, {{'a', 0}, {'b', 1}, {'c', 2}, {0x2026, 3}, {'i', 8}, {'j', 9}}},
      {TextOverflow::EllipsisMiddle, 10, {{'a', 0}, {0x2026, 1}}},  // k = 1: the first character only
      // At the start the ellipsis lies before the first segment: position 0.
      {TextOverflow::EllipsisStart, 20, {{0x2026, 0}, {'h', 7}, {'i', 8}, {'j', 9}}},
      {TextOverflow::EllipsisStart, 2, {{0x2026, 0}}},  // nothing fits: the ellipsis alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto b = block("abcdefghij", 1, c.mode);
    ASSERT_TRUE(b->single_line_ellipsis);
    (void)measure_text(*system, *b, qel_core::text::kAtWidth, c.width);
    auto lines = layout_lines(*system, *b, c.width, false);
    EXPECT_EQ(glyphs(*lines), c.want);
  }
}

TEST_F(Truncation, AShortTextIsNotTruncated) {
  auto b = block("abc", 1, TextOverflow::EllipsisMiddle);
  auto lines = layout_lines(*system, *b, 100, false);
  EXPECT_EQ(glyphs(*lines).size(), 3u);
  EXPECT_FALSE(lines->runs.front().ellipsis);
}

}  // namespace
}  // namespace qel_platform_windows::text
