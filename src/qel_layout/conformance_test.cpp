// Every HTML fixture in testdata/ laid out and compared, box by box, with
// the border boxes recorded from a browser beside it (NAME.expected.json).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qel_layout/html_fixture.h"

namespace qel_layout {
namespace {

// Browsers position in 1/64 px; exact floats differ from them by a little.
constexpr float kTolerance = 0.05f;
const std::filesystem::path kFixtureDir = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_layout/testdata";

// A file that can't be opened yields an empty string, which parse_boxes turns into zero boxes.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The recorded format only: an array of arrays of four numbers.
std::vector<std::vector<float>> parse_boxes(const std::string& text) {
  std::vector<std::vector<float>> boxes;
  std::vector<float>* current = nullptr;
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '[') {
      // Depth 2 is one box's array. Growing the outer vector can move its elements, so the pointer
      // is taken afresh from each new box.
      if (++depth == 2) current = &boxes.emplace_back();
      ++i;
    } else if (c == ']') {
      --depth;
      ++i;
    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      std::size_t used = 0;
      // stof reports how many characters it consumed, so signs, fractions and exponents are
      // skipped as one number: "-12.5," advances by 5.
      float v = std::stof(text.substr(i), &used);
      if (current) current->push_back(v);
      i += used;
    } else {
      ++i;
    }
  }
  return boxes;
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kFixtureDir))
    if (e.path().extension() == ".html") names.push_back(e.path().stem().string());
  // Directory iteration order is unspecified; sorting keeps the test order stable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, MatchesRecordedBorderBoxes) {
  const std::string name = GetParam();
  auto fixture = read_html_fixture(read_text(kFixtureDir / (name + ".html")));
  // Stops the test here on a parse error, since the lines below dereference the fixture.
  ASSERT_TRUE(fixture.has_value()) << fixture.error();
  auto expected = parse_boxes(read_text(kFixtureDir / (name + ".expected.json")));
  // Boxes are paired with elements by index alone, so the counts must match before the loop can
  // compare them.
  ASSERT_EQ(expected.size(), fixture->elements.size()) << "boxes recorded for " << name;
  lay_out_fixture(*fixture);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 4u);
    Edges<float> b = fixture->tree.absolute_box(fixture->elements[i]);
    // The tree gives edge positions while the recording holds sizes: left 8 and right 108 become x
    // 8 and width 100.
    float got[4] = {b.left, b.top, b.right - b.left, b.bottom - b.top};
    static const char* kWhat[4] = {"x", "y", "width", "height"};
    for (int k = 0; k < 4; ++k) {
      // A mismatch doesn't end the test, so one run reports each differing coordinate of the
      // fixture.
      EXPECT_NEAR(got[k], expected[i][k], kTolerance) << name << ": box " << i << " " << kWhat[k];
    }
  }
}

// A size-only request for the root answers the size its full layout gives
// (the two runs take different paths through every algorithm).
TEST_P(Conformance, SizeOnlyAgreesWithFullLayout) {
  const std::string name = GetParam();
  auto full = read_html_fixture(read_text(kFixtureDir / (name + ".html")));
  // The fixture is read twice so that the measured tree holds no results from the full layout that
  // could answer the request.
  auto measured = read_html_fixture(read_text(kFixtureDir / (name + ".html")));
  ASSERT_TRUE(full.has_value() && measured.has_value());
  lay_out_fixture(*full);
  LayoutInputs in;
  in.parent_width = kFixtureViewportWidth;
  in.parent_height = kFixtureViewportHeight;
  in.available_width = AvailableSpace::definite(kFixtureViewportWidth);
  in.available_height = AvailableSpace::definite(kFixtureViewportHeight);
  // The root joins the context passed below with both of its vertical margins open to collapsing.
  in.top_margin_collapsible = in.bottom_margin_collapsible = true;
  in.run_mode = RunMode::size_only;
  BlockContext context{measured->root()};
  LayoutOutput o = measured->tree.layout_child(measured->root(), in, &context);
  const LayoutResult& r = full->tree.layout_of(full->root());
  // Only the size is compared, as the size-only run is asked for nothing else.
  EXPECT_NEAR(o.size.width, r.size.width, kTolerance);
  EXPECT_NEAR(o.size.height, r.size.height, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names. Fixture names must therefore still differ once dashes become
                           // underscores: "a-b" and "a_b" would clash.
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(ConformanceFixtures, EveryFixtureHasRecordedExpectations) {
  auto names = fixture_names();
  // An empty directory would give the parameterized tests no cases and so nothing to fail; this
  // check catches that.
  EXPECT_FALSE(names.empty());
  // Names each fixture that lacks its recording, which is clearer than the box count mismatch it
  // causes above.
  for (const std::string& n : names)
    EXPECT_TRUE(std::filesystem::exists(kFixtureDir / (n + ".expected.json"))) << n;
}

}  // namespace
}  // namespace qel_layout
