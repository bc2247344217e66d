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
  m.measure = [&seen](const qel_core::text::TextStyle& s, std::string_view text) {
    seen.push_back(s);
    const auto end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? 0.0f : static_cast<float>(end + 1) * s.size / 2;
  };
  m.ascent_descent = [](const qel_core::text::TextStyle& s, std::string_view) { return std::pair{s.size, 2.0f}; };
  m.metrics = [](const qel_core::text::TextStyle&, std::string_view) { return qel_core::text::TextMetrics{}; };
  return m;
}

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
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size, 20);
  EXPECT_EQ(seen[0].weight, 700);
  EXPECT_EQ(seen[0].italic, 1);
  EXPECT_EQ(seen[0].variant, 9);
  EXPECT_EQ(*seen[0].family, "serif");
  EXPECT_EQ(services.metrics(font, "a"), (std::pair{20.0f, 2.0f}));
}

TEST(CanvasTextServices, NoMeasurerLeavesBothUnset) {
  const host::CanvasTextServices services = text_services(qel_core::text::TextMeasurer{});
  EXPECT_FALSE(services.width);
  EXPECT_FALSE(services.metrics);
}

}  // namespace
}  // namespace qel_js::canvas
