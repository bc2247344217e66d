// The measuring callables on the fake font (advance 0.5 em, ascent 0.8 em,
// descent 0.2 em, made the custom collection) and on DejaVu Sans, whose
// line metrics are not the fallback's fractions.
#include "qel_platform_windows/text_measure/text_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os/testing/fault.h"
#include "qel_platform_windows/testing/fake_font_text.h"

namespace qel_platform_windows::text_measure {
namespace {

using qel_core::text::TextMetrics;
using qel_core::text::TextStyle;

TextStyle fake(float size) {
  TextStyle s;
  s.family = std::make_shared<const std::string>("Fake");
  s.size = size;
  return s;
}

TextStyle dejavu(float size) {
  TextStyle s;  // no family: the default family
  s.size = size;
  return s;
}

using TextMeasureTest = testing::FakeFontText;

// At size 20 every character of the fake font is 10 wide. Trailing white
// space keeps its width; a trailing line break (which ends the line) does
// not add one.
TEST_F(TextMeasureTest, TrailingWhiteSpaceKeepsItsWidthAndLineBreaksDoNot) {
  struct Case {
    const char* name;
    std::string text;
    float width;
  };
  const Case cases[] = {
      {"plain", "ab", 20},
      {"space", "ab ", 30},
      {"two spaces", "ab  ", 40},
      {"line feed", "ab\n", 20},
      {"no-break space", "ab\u00A0", 30},
      {"ideographic space", "ab\u3000", 30},
      {"line separator", "ab\u2028", 20},
      {"paragraph separator", "ab\u2029", 20},
      {"only a space", " ", 10},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(measure(*system, fake(20), c.text), c.width);
    EXPECT_FLOAT_EQ(metrics(*system, fake(20), c.text).width, c.width);
  }
}

TEST_F(TextMeasureTest, TrailingSpaceIsWhiteSpaceWithoutTheLineBreaks) {
  for (char32_t c : {U'\t', U' ', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_trailing_space(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029', U'x', U'\u200B', U'\uFEFF'}) {
    EXPECT_FALSE(is_trailing_space(c)) << static_cast<uint32_t>(c);
  }
}

// The same text ending in a space, in a real font: one space wider.
TEST_F(TextMeasureTest, ASpaceAtTheEndAddsTheWidthOfASpace) {
  const float word = measure(*system, dejavu(16), "Hello");
  const float space = measure(*system, dejavu(16), " ");
  EXPECT_GT(space, 0);
  EXPECT_NEAR(measure(*system, dejavu(16), "Hello "), word + space, 1.0f) << "widths are whole pixels";
  EXPECT_GT(measure(*system, dejavu(16), "Hello "), word);
}

// An empty text has the ascent, descent and height of a single space, and
// no width.
TEST_F(TextMeasureTest, AnEmptyTextHasTheMetricsOfASpace) {
  const auto space = ascent_descent(*system, dejavu(20), " ");
  EXPECT_NE(space.first, 16.0f) << "DejaVu's ascent is not the fallback's";
  EXPECT_GT(space.second, 0);
  EXPECT_EQ(ascent_descent(*system, dejavu(20), ""), space);
  const TextMetrics spaced = metrics(*system, dejavu(20), " ");
  const TextMetrics empty = metrics(*system, dejavu(20), "");
  EXPECT_EQ(empty.width, 0);
  EXPECT_GT(spaced.width, 0);
  EXPECT_EQ(empty.ascent, space.first);
  EXPECT_EQ(empty.descent, space.second);
  EXPECT_EQ(empty.height, spaced.height);
  EXPECT_GT(empty.height, 0);

  EXPECT_EQ(metrics(*system, fake(20), ""), (TextMetrics{0, 16, 4, 20}));
  EXPECT_EQ(ascent_descent(*system, fake(20), "ab"), std::make_pair(16.0f, 4.0f));
}

// The first line's metrics, not those of a taller later line.
TEST_F(TextMeasureTest, MetricsAreTheFirstLines) {
  const TextMetrics m = metrics(*system, fake(20), "ab\ncd");
  EXPECT_EQ(m.ascent, 16);
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.height, 20) << "one line's height, not both lines'";
  EXPECT_EQ(m.width, 20);
}

// A layout that cannot be made has no line: the fallback fractions of the
// font size.
TEST_F(TextMeasureTest, WithoutALineTheFallbackFractionsOfTheSize) {
  os::testing::fail_next(os::text::kFaultCreateTextLayout, 100, 0x80004005u);
  EXPECT_EQ(ascent_descent(*system, dejavu(20), "ab"), std::make_pair(16.0f, 4.0f));
  const TextMetrics m = metrics(*system, dejavu(20), "ab");
  EXPECT_EQ(m.ascent, 16);
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.width, 0) << "nothing laid out measures 0";
}

// The style reaches the run: weight, italic and the family change widths.
TEST_F(TextMeasureTest, TheStyleReachesTheRun) {
  TextStyle bold = dejavu(16);
  bold.weight = 700;
  EXPECT_GT(measure(*system, bold, "Wide words"), measure(*system, dejavu(16), "Wide words"));
  EXPECT_NE(measure(*system, fake(16), "Wide words"), measure(*system, dejavu(16), "Wide words"));
}

// Each call lays out afresh and leaves nothing in the text system's queue
// of remembered layouts.
TEST_F(TextMeasureTest, NothingIsKept) {
  qel_core::text::TextMeasurer measurer = make_measurer(system);
  ASSERT_TRUE(measurer);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(measurer.measure(fake(20), "ab "), 30);
    EXPECT_EQ(measurer.ascent_descent(fake(20), "ab"), std::make_pair(16.0f, 4.0f));
    EXPECT_EQ(measurer.metrics(fake(20), "ab ").width, 30);
  }
  EXPECT_TRUE(system->layout_queue.empty());
}

// Forwards to the fixture's text system and counts the layouts built and
// the texts they hold.
class CountingTextSystem final : public qel_core::text::TextSystem {
 public:
  explicit CountingTextSystem(std::shared_ptr<qel_core::text::TextSystem> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<qel_core::text::TextLayout> build_layout(const qel_core::text::SharedTextParams& params,
                                                           const qel_core::text::BuildOptions& options) override {
    texts.push_back(params->styled.text);
    return inner_->build_layout(params, options);
  }
  qel_core::text::TextSize measure_text(qel_core::text::TextLayout& layout, std::uint32_t mode, float width) override {
    return inner_->measure_text(layout, mode, width);
  }
  qel_core::text::SharedLaidOutText layout_lines(qel_core::text::TextLayout& layout, float width,
                                                 bool remember) override {
    return inner_->layout_lines(layout, width, remember);
  }
  float min_content_width(qel_core::text::TextLayout& layout) override { return inner_->min_content_width(layout); }
  std::optional<float> first_baseline(qel_core::text::TextLayout& layout, float width) override {
    return inner_->first_baseline(layout, width);
  }
  float zero_width(const qel_core::text::TextRunStyle& style) override { return inner_->zero_width(style); }

  std::vector<std::string> texts;

 private:
  std::shared_ptr<qel_core::text::TextSystem> inner_;
};

// The measurer lays a style's "x" out once and takes it from its samples
// after; another style lays its own out. Widths stay those of a fresh
// measure.
TEST_F(TextMeasureTest, TheMeasurerLaysEachStylesLetterOutOnce) {
  auto counting = std::make_shared<CountingTextSystem>(system);
  qel_core::text::TextMeasurer measurer = make_measurer(counting);
  auto letters = [&] { return std::ranges::count(counting->texts, std::string(kProbeLetter)); };
  EXPECT_FLOAT_EQ(measurer.measure(fake(20), "ab "), 30);
  EXPECT_EQ(letters(), 1);
  EXPECT_FLOAT_EQ(measurer.measure(fake(20), "abc "), 40);
  EXPECT_FLOAT_EQ(measurer.metrics(fake(20), "a ").width, 20);
  EXPECT_EQ(letters(), 1) << "the second and third measure read the sample";
  EXPECT_FLOAT_EQ(measurer.measure(fake(10), "ab "), 15);
  EXPECT_EQ(letters(), 2) << "a new size is a new style";
  EXPECT_FLOAT_EQ(measure(*counting, fake(10), "ab "), 15);
  EXPECT_EQ(letters(), 3) << "without samples the letter is laid out each time";
}

}  // namespace
}  // namespace qel_platform_windows::text_measure
