// The `tailwindTheme` prop: the object read over the defaults, its warnings,
// and the whole tree compiled again against the new theme.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_util/json_depth.h"
#include "testing/capturing_logger.h"

namespace qel_core::tree::classes {
namespace {

using commands::testing::pv;
using commands::testing::shared;
using frame::testing::CoreFixture;
using messages::PropKind;

// Captured lines are compared whole, so the level and the module path count as part of each
// expected warning.
constexpr std::string_view kWarn = "WARN qel_core::tree::classes: tailwind theme: ";

// Sets the theme as a property of node 1, the node the tests also insert their children under. The
// tests then read the result back from the compiler's theme and from the tree.
struct TailwindTheme : CoreFixture, ::testing::Test {
  // Fetches the theme from the compiler on each call, so an expectation placed after set_theme
  // sees the theme installed by then.
  const style::utility::UtilityTheme& theme() { return core.tree().class_context().compiler.theme(); }
  void set_theme(const std::string& text) {
    apply({messages::SetNativeProp{1, pv(PropKind::TailwindTheme, std::make_shared<const std::string>(text))}});
  }
  void cls(records::NodeId id, const char* text) {
    apply({messages::SetNativeProp{id, pv(PropKind::Class, shared(text))}});
  }
  // A node without a computed style stops the test here with a message instead of going on to
  // dereference a null pointer.
  const style::ComputedStyle& computed(records::NodeId id) {
    const auto& s = core.tree().element(key(id)).computed_style;
    if (!s) qel_util::invariant_stop("a styled node");
    return *s;
  }
  // The logger exists before the theme is set and goes away on return, so the result holds the
  // lines of this one change. The theme itself stays installed, and callers go on to check its
  // values.
  std::vector<std::string> warnings(const std::string& text) {
    qel_testing::CapturingLogger log;
    set_theme(text);
    return log.lines;
  }
  static std::string warn(std::string_view message) { return std::string(kWarn) + std::string(message); }
};

// `md` exists in the defaults, so its entry is replaced: it becomes 700 and loses its rem base.
// `tablet` is new and lands between 700 and 1024. The untouched defaults stay rem-based.
TEST_F(TailwindTheme, BreakpointsJoinTheDefaultsInPixelsSortedByWidth) {
  EXPECT_TRUE(warnings(R"({"breakpoints": {"md": 700, "tablet": 900}})").empty());
  struct Expected {
    std::string name;
    float width;
    bool rem_based;
  };
  const std::vector<Expected> expected = {{"sm", 640, true},   {"md", 700, false},  {"tablet", 900, false},
                                          {"lg", 1024, true},  {"xl", 1280, true},  {"2xl", 1536, true}};
  // Stops on a size mismatch, because the loop below indexes the theme's list by the expected
  // length.
  ASSERT_EQ(theme().breakpoints.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(theme().breakpoints[i].name, expected[i].name);
    EXPECT_EQ(theme().breakpoints[i].width, expected[i].width) << expected[i].name;
    EXPECT_EQ(theme().breakpoints[i].rem_based, expected[i].rem_based) << expected[i].name;
  }
}

// Covers three outcomes. A font weight out of range is taken without a warning, a wrong type is
// refused with one line, and a text that is no object is refused as a whole. The two bad shades of
// `brand` give a single line, which names `600`.
TEST_F(TailwindTheme, EntriesAreStoredOrRefusedOneWarningEach) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // The lines are expected in the sorted order of the keys, not in the order of the text: in the
  // last case `rem` is written second but reported fifth, after `radius`.
  const Case cases[] = {
      {R"({"fontWeight": {"huge": 5000, "faint": 0.5}})", {}},
      {R"({"colors": {"brand": {"500": 1, "600": 2}}})",
       {warn("color `brand-600` must be a CSS color, ignored")}},
      {R"([1, 2])", {warn("`tailwind` is not an object, ignored")}},
      {R"({"colours": {"a": "red"}, "rem": "x", "radius": {"r": "big"}, "ease": {"e": [0, 1]},
          "shadow": 3, "fontFamily": {"f": 1}})",
       {warn("unknown key `colours`, ignored"), warn("ease `e` must be [x1, y1, x2, y2], ignored"),
        warn("font family `f` must be a string, ignored"), warn("radius `r` must be a number, ignored"),
        warn("`rem` must be a number, ignored"), warn("`shadow` must be an object, ignored")}},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings(c.text), c.lines) << c.text;
}

// A number outside f32's range would make every length infinite, and a rem
// of 0 or less leaves nothing to multiply by: both keep the default.
TEST_F(TailwindTheme, RemAndSpacingMustBeFiniteAndRemPositive) {
  // Read from the same function that supplies the defaults, so the refused cases hold whatever
  // those values are.
  const style::utility::UtilityTheme defaults = style::utility::default_utility_theme();
  struct Case {
    const char* text;
    float rem;
    float spacing;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"rem": 1e39, "spacing": -1e39})", defaults.rem, defaults.spacing,
       {warn("`rem` must be a number, ignored"), warn("`spacing` must be a number, ignored")}},
      {R"({"rem": 0})", defaults.rem, defaults.spacing, {warn("`rem` must be a number, ignored")}},
      {R"({"rem": -4})", defaults.rem, defaults.spacing, {warn("`rem` must be a number, ignored")}},
      {R"({"rem": 1e38, "spacing": 0})", 1e38f, 0.0f, {}},
      {R"({"rem": 12.5, "spacing": -2})", 12.5f, -2.0f, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(warnings(c.text), c.lines) << c.text;
    EXPECT_EQ(theme().rem, c.rem) << c.text;
    EXPECT_EQ(theme().spacing, c.spacing) << c.text;
  }
}

TEST_F(TailwindTheme, StoredValues) {
  set_theme(R"({"fontWeight": {"huge": 5000, "faint": 0.5},
                "colors": {"brand": {"DEFAULT": "#010203", "500": "#123456"}, "bad": {"500": 1, "600": 2}},
                "fontSize": {"hero": [40, 1.2], "one": [40]},
                "ease": {"snap": [0.2, "x", 0, 0, 1]},
                "rem": 20})");
  EXPECT_EQ(theme().font_weight.at("huge"), 1000);
  EXPECT_EQ(theme().font_weight.at("faint"), 1);
  EXPECT_EQ(theme().colors.at("brand"), 0x010203FFu);
  EXPECT_EQ(theme().colors.at("brand-500"), 0x123456FFu);
  // A refused shade leaves no entry behind, not even a placeholder colour.
  EXPECT_FALSE(theme().colors.contains("bad-500"));
  EXPECT_EQ(theme().font_size.at("hero"), (style::utility::FontSizeEntry{40, 1.2f}));
  // A font size needs both numbers of its pair; `[40]` alone is dropped.
  EXPECT_FALSE(theme().font_size.contains("one"));
  // The string in the list is skipped before the numbers are counted: 0.2, "x", 0, 0, 1 leaves
  // four numbers, which make a valid curve.
  EXPECT_EQ(theme().ease.at("snap"), (style::utility::CubicCurve{0.2f, 0, 0, 1}));
  EXPECT_EQ(theme().rem, 20.0f);
  // A later object starts again from the defaults.
  set_theme("{}");
  EXPECT_EQ(theme().rem, 16.0f);
  EXPECT_FALSE(theme().colors.contains("brand-500"));
  // The five default widths: sm, md, lg, xl and 2xl.
  EXPECT_EQ(theme().breakpoints.size(), 5u);
}

// The trailing comma makes the text invalid JSON. Unlike valid JSON that is no object, which
// installs the defaults, a parse error leaves the current theme alone.
TEST_F(TailwindTheme, TextThatIsNotJsonChangesNothing) {
  set_theme(R"({"rem": 20})");
  const std::string text = R"({"rem": 10,})";
  // The expected message comes from the parser itself, run with the theme's depth limit, so the
  // test does not depend on the parser's wording.
  auto expected = qel_util::json::parse(text, kThemeMaxDepth);
  ASSERT_FALSE(expected);
  EXPECT_EQ(warnings(text), (std::vector<std::string>{warn(expected.error().to_string())}));
  // 20 rather than 10 or the default 16: nothing was read from the text, and nothing was reset.
  EXPECT_EQ(theme().rem, 20.0f);
}

TEST_F(TailwindTheme, TheObjectMayNestPastTheDefaultJsonDepth) {
  // 100 levels inside an unknown key: read (and refused as a key), where
  // the default limit of 64 would refuse the whole text.
  const std::string deep = std::string(99, '[') + std::string(99, ']');
  // The 99 arrays and the object around them make the 100 levels. The `rem` that follows them is
  // still read, so the unknown key costs nothing but its own value.
  EXPECT_EQ(warnings(R"({"x": )" + deep + R"(, "rem": 18})"),
            (std::vector<std::string>{warn("unknown key `x`, ignored")}));
  EXPECT_EQ(theme().rem, 18.0f);
  // 128 arrays inside the object make 129 levels, which is past the theme's own limit.
  const std::string deeper = std::string(128, '[') + std::string(128, ']');
  const std::vector<std::string> lines = warnings(R"({"x": )" + deeper + "}");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("recursion limit exceeded"), std::string::npos) << lines[0];
  // This text names no `rem`, so a theme rebuilt from the defaults would show 16 here.
  EXPECT_EQ(theme().rem, 18.0f) << "nothing changed";
}

// The tokens are not part of the object's text, so they are put in through the compiler. The
// checks compare shared pointers: the new theme must hold the very same token object, not an equal
// one.
TEST_F(TailwindTheme, TheTokenThemeIsCarriedOver) {
  auto tokens = std::make_shared<const style::utility::ThemeTokens>();
  style::utility::UtilityTheme with_tokens = style::utility::default_utility_theme();
  with_tokens.tokens = tokens;
  core.tree().class_context().compiler.set_theme(std::move(with_tokens));
  set_theme(R"({"rem": 12})");
  EXPECT_EQ(theme().tokens, tokens);
  // An array is valid JSON but no object, so this takes the path that falls back to the defaults.
  set_theme("[]");
  EXPECT_EQ(theme().tokens, tokens) << "also when the defaults are installed";
}

TEST_F(TailwindTheme, EveryNodeWithClassesIsCompiledAndAppliedOnceAgain) {
  // Nodes with classes (one unknown until the theme names it), one with only
  // a state style, one with a content part's classes, and plain nodes.
  for (records::NodeId id = 2; id <= 20; id += 2) {
    create(id);
    insert(1, id);
  }
  // The default theme has no such colour, so this class can take effect only if the node is
  // compiled again after the theme changes.
  cls(2, "bg-brand-500");
  cls(4, "p-4");
  cls(6, "p-4");
  create(22, 4 /* list */);
  insert(1, 22);
  apply({messages::SetNativeProp{22, pv(PropKind::ContentClass, shared("p-brand"))}});
  ClassContext& cx = core.tree().class_context();
  // Creating the nodes and setting their classes may have counted already, so the test measures
  // the difference.
  const std::uint64_t before = cx.restyles;
  set_theme(R"({"colors": {"brand-500": "#123456"}, "spacing": 8})");
  // The three are nodes 2, 4 and 6. Node 22 has classes for its content part but none of its own,
  // and does not count.
  EXPECT_EQ(cx.restyles - before, 3u) << "each node with classes once, no other";
  EXPECT_EQ(computed(2).background_color, 0x123456FFu);
  const layout::LayoutNode& layout = core.tree().layout_tree().node(*core.tree().element(key(4)).layout);
  EXPECT_EQ(layout.style->layout.padding.left, qel_layout::Length::px(32.0f)) << "p-4 at 8 px a step";
  // Nodes 4 and 6 have the same text, so three nodes need two entries.
  EXPECT_EQ(cx.shared_styles.size(), 2u) << "the caches were emptied, then refilled by two class strings";
  const NodeClasses& list = *core.tree().element(key(22)).class_state.record;
  EXPECT_EQ(list.part_texts.size(), 1u) << "the part's text stays with its part";
}

}  // namespace
}  // namespace qel_core::tree::classes
