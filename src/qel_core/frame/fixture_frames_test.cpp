// The outside check: layout fixtures whose boxes were recorded in a browser,
// built as element commands with style objects, give those boxes as the
// frames the watch step sends, within half a pixel per edge.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qel_core/frame/frame_test_support.h"
#include "qel_util/json.h"

namespace qel_core::frame {
namespace {

// Scans a fixture's HTML for its divs, turns each style attribute into longhand entries and
// replays the tree through the core as create, style and insert calls followed by one step. The
// resulting window rectangles are then compared, relative to the root div, with boxes read from
// JSON. One index ties a div, its node id and its recorded box together, so the scan's document
// order must match the order of the JSON array.
const std::filesystem::path kFixtureDir = std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_layout/testdata";

// A file that cannot be opened gives an empty string rather than an error; for the HTML this
// leaves no divs, which the test's first assertion catches.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Div {
  std::string style;
  // Index into the vector that read_divs returns, lower than the div's own index; -1 marks the
  // root div.
  int parent = -1;
};

// The divs from the root div on, in document order, with their parents.
std::vector<Div> read_divs(const std::string& html) {
  std::vector<Div> divs;
  // Stack of indices of divs whose end tag has not been met. Its top is the parent of the next
  // div: a root holding two sibling divs gives parents -1, 0, 0.
  std::vector<int> open;
  std::size_t at = html.find("<div id=\"root\"");
  while (at != std::string::npos && at < html.size()) {
    const std::size_t tag = html.find('<', at);
    if (tag == std::string::npos) break;
    if (html.compare(tag, 4, "<div") == 0) {
      const std::size_t end = html.find('>', tag);
      const std::string head = html.substr(tag, end - tag);
      Div d;
      // Only a double-quoted attribute is read; the 7 skips style=" itself. A div without one
      // keeps an empty style and so yields no longhands.
      if (const std::size_t s = head.find("style=\""); s != std::string::npos) {
        d.style = head.substr(s + 7, head.find('"', s + 7) - s - 7);
      }
      d.parent = open.empty() ? -1 : open.back();
      divs.push_back(d);
      open.push_back(static_cast<int>(divs.size()) - 1);
      at = end + 1;
    } else if (html.compare(tag, 6, "</div>") == 0) {
      if (open.empty()) break;
      open.pop_back();
      // The root div has just closed, so markup after it is not read.
      if (open.empty()) break;
      at = tag + 6;
    } else {
      // Other tags are stepped over by one character, so the next search finds the following '<'.
      // They never become a parent.
      at = tag + 1;
    }
  }
  return divs;
}

std::string camel_case(std::string_view css) {
  std::string out;
  bool upper = false;
  for (char c : css) {
    if (c == '-') {
      upper = true;
    } else {
      // The cast to unsigned char is needed because std::toupper is undefined for negative char
      // values.
      out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      upper = false;
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\n");
  // Blank text returns here, since the length computed below needs at least one character that is
  // not white space.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\n") - b + 1));
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::stringstream in{std::string(text)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A length as a style object holds it: pixels and bare numbers as numbers,
// anything else as text.
style::StyleInput input_of(const std::string& value) {
  std::string_view digits = value;
  if (digits.ends_with("px")) digits.remove_suffix(2);
  float number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars accepts a numeric prefix, so the end check decides: "10px" and "10" become the
  // number 10, while "50%" stops at the percent sign and stays text, as does "auto".
  if (error == std::errc() && end == digits.data() + digits.size()) return style::StyleInput::num(number);
  return style::StyleInput::str(value);
}

// The declarations of a style attribute as style-object longhands: the
// box shorthands (one to four sides), `border` and two-value `gap`
// expanded, names in camelCase.
std::vector<std::pair<std::string, std::string>> longhands(const std::string& attribute) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream declarations(attribute);
  std::string declaration;
  while (std::getline(declarations, declaration, ';')) {
    const std::size_t colon = declaration.find(':');
    // Skips pieces without a colon, such as the white space after a final semicolon.
    if (colon == std::string::npos) continue;
    const std::string property = camel_case(trim(declaration.substr(0, colon)));
    const std::string value = trim(declaration.substr(colon + 1));
    const std::vector<std::string> parts = words(value);
    if ((property == "margin" || property == "padding" || property == "inset") && !parts.empty()) {
      const std::string& top = parts[0];
      // Missing sides follow the CSS rule: "1px 2px 3px" gives top 1px, right 2px, bottom 3px, and
      // left copies right, 2px.
      const std::string& right = parts.size() > 1 ? parts[1] : top;
      const std::string& bottom = parts.size() > 2 ? parts[2] : top;
      const std::string& left = parts.size() > 3 ? parts[3] : right;
      const bool inset = property == "inset";
      // The longhands of inset are the bare side names, without a prefix.
      out.emplace_back(inset ? "top" : property + "Top", top);
      out.emplace_back(inset ? "right" : property + "Right", right);
      out.emplace_back(inset ? "bottom" : property + "Bottom", bottom);
      out.emplace_back(inset ? "left" : property + "Left", left);
    } else if (property == "border" && !parts.empty()) {
      out.emplace_back("borderWidth", parts[0]);
      if (parts.size() > 1) out.emplace_back("borderStyle", parts[1]);
      if (parts.size() > 2) out.emplace_back("borderColor", parts[2]);
    } else if (property == "gap" && parts.size() == 2) {
      out.emplace_back("rowGap", parts[0]);
      out.emplace_back("columnGap", parts[1]);
    } else {
      // Everything else passes through whole, including a gap with a single value.
      out.emplace_back(property, value);
    }
  }
  return out;
}

class FixtureFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureFrames, TheWatchStepSendsTheRecordedBoxes) {
  const std::string name = GetParam();
  const std::vector<Div> divs = read_divs(read_text(kFixtureDir / (name + ".html")));
  ASSERT_FALSE(divs.empty());
  auto expected = qel_util::json::parse(read_text(kFixtureDir / (name + ".expected.json")));
  ASSERT_TRUE(expected);
  const qel_util::json::JsonArray& boxes = *expected->as_array();
  // The comparison loop indexes both arrays with one counter, so their lengths must agree first.
  ASSERT_EQ(boxes.size(), divs.size());

  testing::CoreFixture f;
  {
    // The page's body is a block container; the window root is a flex
    // column by default, which keeps its children's margins apart.
    style::StyleEntries entries;
    style::ComputedStyle scratch = style::make_computed_style();
    (void)style::apply_object_property(entries, scratch, "display", style::StyleInput::str("block"));
    messages::SetStyle command;
    command.node = 1;
    command.declarations = std::move(entries);
    f.apply({std::move(command)});
  }
  std::vector<records::NodeId> ids;
  for (std::size_t i = 0; i < divs.size(); ++i) {
    // Ids run 3, 5, 7 and so on, clear of node 1, which is styled above and receives the root div
    // below.
    const records::NodeId id = static_cast<records::NodeId>(3 + 2 * i);
    ids.push_back(id);
    f.create(id);
    // The CSS initial values where the element defaults differ, then the
    // fixture's declarations.
    style::StyleEntries entries;
    style::ComputedStyle scratch = style::make_computed_style();
    const std::pair<const char*, const char*> initial[] = {
        {"display", "block"}, {"flexDirection", "row"}, {"position", "static"}, {"boxSizing", "content-box"}};
    for (const auto& [property, value] : initial) {
      (void)style::apply_object_property(entries, scratch, property, style::StyleInput::str(value));
    }
    for (const auto& [property, value] : longhands(divs[i].style)) {
      // A declaration the style code does not handle ends the test here, naming the property,
      // instead of surfacing later as a misplaced box.
      ASSERT_EQ(style::apply_object_property(entries, scratch, property, input_of(value)),
                style::StyleObjectOutcome::Handled)
          << name << ": " << property << ": " << value;
    }
    messages::SetStyle command;
    command.node = id;
    command.declarations = std::move(entries);
    f.apply({std::move(command)});
  }
  // Starts at 1 because the root div's parent is -1, which must not be used as an index. The
  // finished subtree is attached to node 1 before the step runs.
  for (std::size_t i = 1; i < divs.size(); ++i) f.insert(ids[static_cast<std::size_t>(divs[i].parent)], ids[i]);
  f.insert(1, ids[0]);
  (void)f.step();

  const std::array<float, 4> root = f.core.tree().element(f.key(ids[0])).window_rect;
  for (std::size_t i = 0; i < divs.size(); ++i) {
    const std::array<float, 4> r = f.core.tree().element(f.key(ids[i])).window_rect;
    const qel_util::json::JsonArray& box = *boxes[i].as_array();
    const double x = box[0].as_number()->as_f64(), y = box[1].as_number()->as_f64();
    const double w = box[2].as_number()->as_f64(), h = box[3].as_number()->as_f64();
    // Moves the origin to the root div's corner, so box 0 has left and top 0.
    const float left = r[0] - root[0], top = r[1] - root[1];
    EXPECT_NEAR(left, x, 0.5) << name << " box " << i;
    EXPECT_NEAR(top, y, 0.5) << name << " box " << i;
    // Compares the far edge, not the width: left 10.4 and width 50.4 against 10 and 50 are each
    // within 0.5, but the right edge is 0.8 off and fails.
    EXPECT_NEAR(left + r[2], x + w, 0.5) << name << " box " << i;
    EXPECT_NEAR(top + r[3], y + h, 0.5) << name << " box " << i;
  }
}

// Each name needs both an .html and an .expected.json file in the fixture directory.
INSTANTIATE_TEST_SUITE_P(Sample, FixtureFrames,
                         ::testing::Values("app-shell", "block-basic", "block-margin-collapse-siblings",
                                           "flex-row-grow", "flex-justify-content", "flex-wrap-align-content",
                                           "flex-column-grow", "grid-fr-tracks",
                                           "card-grid", "block-relative-with-absolute", "dialog-overlay"),
                         [](const auto& info) {
                           // GoogleTest names may not contain hyphens, so "app-shell" is shown as
                           // "app_shell"; the parameter used for the file paths keeps its hyphens.
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace qel_core::frame
