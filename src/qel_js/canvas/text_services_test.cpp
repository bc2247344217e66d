/*
 * Checks the canvas text services against a fake measurer whose widths are easy to work out. It
 * gives half the font size per byte up to the last one that is not a space or tab, so "ab" at size
 * 10 is 10 wide. The tests look at the widths, at the styles that reached the measurer, and at how
 * often the probe letter was measured alone, which shows when a stored sample was used.
 */
#include "qel_js/canvas/text_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_js::canvas {
namespace {

// A measurer that, like many line layouts, drops trailing white space:
// each other byte is half the font size wide.
qel_core::text::TextMeasurer trimming_measurer(std::vector<qel_core::text::TextStyle>& seen) {
  qel_core::text::TextMeasurer m;
  // The vector is held by reference, so it must outlive the services built from this measurer.
  m.measure = [&seen](const qel_core::text::TextStyle& s, std::string_view text) {
    seen.push_back(s);
    const auto end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? 0.0f : static_cast<float>(end + 1) * s.size / 2;
  };
  m.ascent_descent = [](const qel_core::text::TextStyle& s, std::string_view) { return std::pair{s.size, 2.0f}; };
  m.metrics = [](const qel_core::text::TextStyle&, std::string_view) { return qel_core::text::TextMetrics{}; };
  return m;
}

// At size 10, "ab  " is measured as "ab  x", 5 bytes or 25, less 5 for the letter, which gives 20.
// Measured directly it would give 10.
TEST(CanvasTextServices, TrailingWhiteSpaceCountsThroughAnX) {
  std::vector<qel_core::text::TextStyle> seen;
  const host::CanvasTextServices services = text_services(trimming_measurer(seen));
  ASSERT_TRUE(services.width && services.metrics);
  qel_core::paint::CanvasFont font;
  font.size = 10;
  const struct {
    const char* text;
    float width;
  } cases[] = {{"", 0}, {"ab", 10}, {"ab  ", 20}, {" ", 5}, {"\t", 5}};
  for (const auto& c : cases) EXPECT_EQ(services.width(font, c.text), c.width) << '"' << c.text << '"';
}

TEST(CanvasTextServices, TheFontReachesTheMeasurer) {
  std::vector<qel_core::text::TextStyle> seen;
  const host::CanvasTextServices services = text_services(trimming_measurer(seen));
  qel_core::paint::CanvasFont font{20, 700, true, std::make_shared<const std::string>("serif"), 9};
  EXPECT_EQ(services.width(font, "a"), 10);
  // "a" does not end in white space, so it takes a single measurement and no probe letter.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size, 20);
  EXPECT_EQ(seen[0].weight, 700);
  EXPECT_EQ(seen[0].italic, 1);
  EXPECT_EQ(seen[0].variant, 9);
  EXPECT_EQ(*seen[0].family, "serif");
  EXPECT_EQ(services.metrics(font, "a"), (std::pair{20.0f, 2.0f}));
}

// A measurer that counts how often it measures the letter alone.
struct LetterCount {
  int letters = 0;
  qel_core::text::TextMeasurer measurer(std::vector<qel_core::text::TextStyle>& seen) {
    qel_core::text::TextMeasurer m = trimming_measurer(seen);
    // Captures this, so the LetterCount must outlive the services. Only the letter by itself
    // counts; "a x" does not.
    m.measure = [this, inner = m.measure](const qel_core::text::TextStyle& s, std::string_view text) {
      if (text == kProbeLetter) ++letters;
      return inner(s, text);
    };
    return m;
  }
};

// The letter's width is measured once per style and then read from the
// samples: another size, weight or family is another style.
TEST(CanvasTextServices, TheLetterIsMeasuredOncePerStyle) {
  std::vector<qel_core::text::TextStyle> seen;
  LetterCount count;
  const host::CanvasTextServices services = text_services(count.measurer(seen));
  qel_core::paint::CanvasFont font;
  font.size = 10;
  EXPECT_EQ(services.width(font, "ab "), 15);
  EXPECT_EQ(services.width(font, "abcd  "), 30);
  EXPECT_EQ(services.width(font, "ab"), 10);
  // Two of the texts needed the letter, but the second found its sample, and "ab" never asked for
  // it.
  EXPECT_EQ(count.letters, 1);
  qel_core::paint::CanvasFont bold = font, serif = font, larger = font;
  bold.weight = 700;
  serif.family = std::make_shared<const std::string>("serif");
  larger.size = 20;
  for (const auto& other : {bold, serif, larger}) {
    const int before = count.letters;
    // "a x" is 3 bytes, or 1.5 times the size, less half the size for the letter: exactly the
    // size.
    EXPECT_EQ(services.width(other, "a "), other.size);
    EXPECT_EQ(services.width(other, "b "), other.size);
    EXPECT_EQ(count.letters, before + 1);
  }
  EXPECT_EQ(services.width(font, " "), 5) << "the first style's sample still serves";
  // One for the first font and one for each of the three others.
  EXPECT_EQ(count.letters, 4);
}

// At most 32 styles keep their letter; a 33rd style's letter is measured
// every time, and the first 32 are still read from the samples.
TEST(CanvasTextServices, ThirtyTwoStylesKeepTheirLetter) {
  std::vector<qel_core::text::TextStyle> seen;
  LetterCount count;
  const host::CanvasTextServices services = text_services(count.measurer(seen));
  qel_core::paint::CanvasFont font;
  const auto width_at = [&](int size) {
    font.size = static_cast<float>(size);
    return services.width(font, "a ");
  };
  // The widths measured here are multiples of a half, which a float holds exactly, so plain
  // equality works.
  for (int size = 1; size <= 33; ++size) EXPECT_EQ(width_at(size), size);
  EXPECT_EQ(count.letters, 33);
  for (int size = 1; size <= 32; ++size) EXPECT_EQ(width_at(size), size);
  EXPECT_EQ(count.letters, 33) << "the 32 kept samples serve";
  EXPECT_EQ(width_at(33), 33);
  EXPECT_EQ(width_at(33), 33);
  // The 33 from the first pass, plus one for each of the two calls just made.
  EXPECT_EQ(count.letters, 35) << "the 33rd style is measured each time";
}

TEST(CanvasTextServices, NoMeasurerLeavesBothUnset) {
  const host::CanvasTextServices services = text_services(qel_core::text::TextMeasurer{});
  EXPECT_FALSE(services.width);
  EXPECT_FALSE(services.metrics);
}

}  // namespace
}  // namespace qel_js::canvas
