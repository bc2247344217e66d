// Text in DejaVu Sans at 16 px measured against a browser's layout of the
// same text and font, recorded once by testdata/record_dejavu_text.py from
// Debian's headless Chromium: single-line widths agree within half a
// pixel, min-content widths too before they are rounded up to whole
// points, and a paragraph breaks into the same lines at three widths.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/text/testing.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/min_content.h"

namespace qel_platform_windows::text {
namespace {

constexpr float kSize = 16;
constexpr float kTolerance = 0.5f;

// One recorded line: its kind, its subject and its figures.
struct Recorded {
  std::string kind, subject, figures;
};

std::vector<Recorded> read_recorded() {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_platform_windows/text/testdata/dejavu_text_chromium.txt");
  std::vector<Recorded> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find(" | ");
    const std::size_t b = line.find(" | ", a + 3);
    out.push_back({line.substr(0, a), line.substr(a + 3, b == std::string::npos ? std::string::npos : b - a - 3),
                   b == std::string::npos ? "" : line.substr(b + 3)});
  }
  return out;
}

class DejaVuReference : public ::testing::Test {
 protected:
  void SetUp() override {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    system = new_text_system(u"DejaVu Sans");
    recorded = read_recorded();
    ASSERT_FALSE(recorded.empty()) << "the recorded figures";
  }
  // A block of the text in the default family at 16 px.
  std::unique_ptr<Utf16Block> block(const std::string& text) {
    auto p = std::make_shared<qel_core::text::TextParams>();
    p->styled.text = text;
    qel_core::text::TextRun run;
    run.end = qel_core::text::utf16_len(text);
    run.style.size = kSize;
    p->styled.runs.push_back(std::move(run));
    return build_block(*system, p, {});
  }
  std::vector<const Recorded*> of_kind(const char* kind) const {
    std::vector<const Recorded*> out;
    for (const Recorded& r : recorded) {
      if (r.kind == kind) out.push_back(&r);
    }
    return out;
  }
  std::shared_ptr<TextSystem> system;
  std::vector<Recorded> recorded;
};

TEST_F(DejaVuReference, SingleLineWidthsAgree) {
  const std::vector<const Recorded*> spans = of_kind("span");
  ASSERT_FALSE(spans.empty());
  for (const Recorded* r : spans) {
    SCOPED_TRACE(r->subject);
    auto b = block(r->subject);
    const auto lines = layout_lines(*system, *b, 100'000, false);
    ASSERT_EQ(lines->lines().size(), 1u);
    EXPECT_NEAR(lines->lines()[0].width, std::stof(r->figures), kTolerance);
  }
}

TEST_F(DejaVuReference, MinContentWidthsAgree) {
  const std::vector<const Recorded*> texts = of_kind("min");
  ASSERT_FALSE(texts.empty());
  for (const Recorded* r : texts) {
    SCOPED_TRACE(r->subject);
    auto b = block(r->subject);
    // Text sizes go out rounded up to whole points, so that the text fits
    // the box laid out for it: the answer is the browser's width within
    // the tolerance, rounded up.
    const float browser = std::stof(r->figures);
    const float ours = min_content_width(*system, *b);
    EXPECT_GE(ours, browser - kTolerance);
    EXPECT_LE(ours, std::ceil(browser + kTolerance));
    EXPECT_EQ(ours, std::ceil(ours)) << "rounded up";
  }
}

TEST_F(DejaVuReference, AParagraphBreaksIntoTheSameLinesAtThreeWidths) {
  const std::vector<const Recorded*> paragraph = of_kind("paragraph");
  const std::vector<const Recorded*> widths = of_kind("lines");
  ASSERT_EQ(paragraph.size(), 1u);
  ASSERT_EQ(widths.size(), 3u);
  for (const Recorded* r : widths) {
    SCOPED_TRACE("at width " + r->subject);
    auto b = block(paragraph[0]->subject);
    const auto lines = layout_lines(*system, *b, std::stof(r->subject), false);
    std::vector<std::uint32_t> starts;
    for (const auto& line : lines->lines()) starts.push_back(line.start);
    std::vector<std::uint32_t> want;
    std::istringstream figures(r->figures);
    for (std::uint32_t s; figures >> s;) want.push_back(s);
    EXPECT_EQ(starts, want);
  }
}

}  // namespace
}  // namespace qel_platform_windows::text
