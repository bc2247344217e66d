/*
 * Checks the style-attribute parser on short declaration strings, then the path from an HTML
 * string through reading and layout to the JSON dump. Parser tests compare fields of the returned
 * LayoutStyle, or only that the result holds no value when the input must be refused. Where many
 * inputs share one check, a local table drives a loop and the failing input is streamed into the
 * message. Results are std::expected, so the tests that go on to read several fields assert
 * success first, which stops the test before an empty result is dereferenced.
 */
#include "qel_layout/html_fixture.h"

#include <gtest/gtest.h>

namespace qel_layout {
namespace {

TEST(InlineStyle, ShorthandsExpandAsCssDefines) {
  auto s = parse_inline_style("flex: 2; margin: 1px 2px 3px; border: 4px solid red; "
                              "max-width: none; aspect-ratio: 16 / 8; position: sticky; "
                              "gap: 5px 10%; overflow: hidden visible; flex-flow: column wrap");
  ASSERT_TRUE(s.has_value()) << s.error();
  // A lone flex number sets only the grow factor; shrink becomes 1 and the basis becomes zero
  // percent, not auto.
  EXPECT_EQ(s->flex_grow, 2);
  EXPECT_EQ(s->flex_shrink, 1);
  EXPECT_EQ(s->flex_basis, Length::percent(0));
  // Edges lists left, right, top, bottom, while the CSS shorthand runs top, sides, bottom. So 1px
  // 2px 3px is expected as 2, 2, 1, 3.
  EXPECT_EQ(s->margin, (Edges<Length>{Length::px(2), Length::px(2), Length::px(1), Length::px(3)}));
  EXPECT_EQ(s->border.left, Length::px(4));
  EXPECT_TRUE(s->max_size.width.is_auto());
  EXPECT_EQ(s->aspect_ratio, 2.0f);
  EXPECT_EQ(s->position, Position::relative);
  // The offset comes before the position here, so the parser cannot settle insets while it reads
  // them: a later sticky must still clear a top already seen.
  EXPECT_EQ(parse_inline_style("top: 5px; position: sticky")->inset.top, Length::automatic())
      << "sticky offsets are not layout's";
  // The first gap value is the row gap and lands in height; the second is the column gap and lands
  // in width. Percentages are kept as fractions, so 10% is 0.1.
  EXPECT_EQ(s->gap.height, Length::px(5));
  EXPECT_EQ(s->gap.width, Length::percent(0.1f));
  EXPECT_EQ(s->overflow.width, Overflow::hidden);
  EXPECT_EQ(s->overflow.height, Overflow::scroll) << "visible beside a scrollable axis computes to auto";
  EXPECT_EQ(s->flex_direction, FlexDirection::column);
  EXPECT_EQ(s->flex_wrap, FlexWrap::wrap);
}

TEST(InlineStyle, IntrinsicSizeKeywordsOnSizePropertiesOnly) {
  auto s = parse_inline_style("width: min-content; min-width: max-content; "
                              "max-width: fit-content; height: max-content; "
                              "flex-basis: min-content");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->size.width, Length::min_content());
  EXPECT_EQ(s->min_size.width, Length::max_content());
  EXPECT_EQ(s->max_size.width, Length::fit_content());
  EXPECT_EQ(s->size.height, Length::max_content());
  EXPECT_EQ(s->flex_basis, Length::min_content());
  EXPECT_FALSE(s->size.height.resolve(100.0f)) << "a keyword height behaves as auto";
  // The sizing keywords are refused for margins and padding, as an error and not as a fallback to
  // auto.
  EXPECT_FALSE(parse_inline_style("margin-left: min-content").has_value());
  EXPECT_FALSE(parse_inline_style("padding: fit-content").has_value());
}

TEST(InlineStyle, FlexKeywords) {
  // The rows differ in which parts a value leaves out. A lone 40px basis brings grow 1 and shrink
  // 1, whereas initial keeps grow at 0 and none sets both factors to 0.
  struct Case {
    const char* value;
    float grow, shrink;
    Length basis;
  } cases[] = {
      {"flex: none", 0, 0, Length::automatic()},
      {"flex: auto", 1, 1, Length::automatic()},
      {"flex: initial", 0, 1, Length::automatic()},
      {"flex: 1 0 30px", 1, 0, Length::px(30)},
      {"flex: 1 1 fit-content", 1, 1, Length::fit_content()},
      {"flex: 40px", 1, 1, Length::px(40)},
  };
  for (const Case& c : cases) {
    auto s = parse_inline_style(c.value);
    ASSERT_TRUE(s.has_value()) << c.value;
    EXPECT_EQ(s->flex_grow, c.grow) << c.value;
    EXPECT_EQ(s->flex_shrink, c.shrink) << c.value;
    EXPECT_EQ(s->flex_basis, c.basis) << c.value;
  }
}

// A border's used width needs a visible style; a percentage is no border
// width, so its declaration is dropped as the browser drops it.
TEST(InlineStyle, BorderWidthsFollowStylesAndDropPercentages) {
  struct Case {
    const char* value;
    Edges<float> border;  // left, right, top, bottom
  } cases[] = {
      {"border: 4px solid", {4, 4, 4, 4}},
      {"border: 4px", {0, 0, 0, 0}},
      {"border: solid", {3, 3, 3, 3}},
      {"border: thin dashed blue", {1, 1, 1, 1}},
      {"border: 5px hidden", {0, 0, 0, 0}},
      {"border-style: solid", {3, 3, 3, 3}},
      {"border-width: 2px; border-style: solid none", {0, 0, 2, 2}},
      {"border: 10% solid", {0, 0, 0, 0}},
      {"border: 4px solid; border-left-width: 10%", {4, 4, 4, 4}},
      {"border: 4px solid; border-width: 1px 10%", {4, 4, 4, 4}},
      {"border: 4px solid; border-top: 10% solid", {4, 4, 4, 4}},
      {"border-left: 6px solid; border-right-width: 2px", {6, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto s = parse_inline_style(c.value);
    // Dropping a percentage must not fail the parse, and it takes the whole declaration with it:
    // in "border-width: 1px 10%" the valid 1px is lost too, so all four sides stay at the earlier
    // 4px.
    ASSERT_TRUE(s.has_value()) << c.value << ": " << s.error();
    EXPECT_EQ(s->border, (Edges<Length>{Length::px(c.border.left), Length::px(c.border.right),
                                       Length::px(c.border.top), Length::px(c.border.bottom)}))
        << c.value;
  }
  // Unlike percentages, a negative width, an unlisted style keyword and an em length are errors
  // for the whole attribute.
  EXPECT_FALSE(parse_inline_style("border-width: -1px").has_value());
  EXPECT_FALSE(parse_inline_style("border-style: wavy").has_value());
  EXPECT_FALSE(parse_inline_style("border-top-width: 2em").has_value());
}

TEST(InlineStyle, RejectsWhatTheEngineWouldIgnore) {
  auto s = parse_inline_style("width: 10px; float: left");
  ASSERT_FALSE(s.has_value());
  // The message quotes the offending declaration alone; the valid width before it does not appear.
  EXPECT_EQ(s.error(), "unsupported declaration \"float: left\"");
  EXPECT_FALSE(parse_inline_style("width: 10em").has_value());
  EXPECT_FALSE(parse_inline_style("width 10px").has_value());
  EXPECT_FALSE(parse_inline_style("padding: auto").has_value());
}

TEST(HtmlFixtureReader, ReadsNestedBoxesInDocumentOrder) {
  auto fx = read_html_fixture(R"(<!DOCTYPE html><html><body style="margin: 0">
    <div id="root" style="display: flex; width: 100px">
      <div style='width: 10px'><div></div></div>
      <!-- a comment <div> -->
      <div style="width: 20px"></div>
    </div><script>const x = "<div>";</script></body></html>)");
  ASSERT_TRUE(fx.has_value()) << fx.error();
  // The root and three nested boxes make four. The div spelled inside the comment and the one
  // inside the script string must not be counted.
  ASSERT_EQ(fx->elements.size(), 4u);
  EXPECT_EQ(fx->tree.parent_of(fx->elements[2]), fx->elements[1]);
  EXPECT_EQ(fx->tree.parent_of(fx->elements[3]), fx->root());
  lay_out_fixture(*fx);
  // The root is a flex row, so the 20px box starts at x = 10, after the 10px one. The empty inner
  // div fills its parent's 10px, and with no content every height is 0. The comparison is exact,
  // including the separators and the final newline.
  EXPECT_EQ(dump_boxes_json(*fx), "[[0, 0, 100, 0],\n [0, 0, 10, 0],\n [0, 0, 10, 0],\n [10, 0, 20, 0]]\n");
}

TEST(HtmlFixtureReader, RejectsMalformedFixtures) {
  struct Case {
    const char* html;
    const char* error;
  } cases[] = {
      {"<div style=\"width: 1px\"></div>", "the first div is not <div id=\"root\">"},
      {"<body></body>", "no <div id=\"root\">"},
      {"<div id=\"root\"><div></div>", "unclosed div"},
      {"<div id=\"root\">text</div>", "text content inside the root"},
      {"<div id=\"root\"></div></div>", "unbalanced </div>"},
      {"<div id=\"root\" style=\"color: red; float: left\"></div>",
       "unsupported declaration \"float: left\""},
  };
  for (const Case& c : cases) {
    auto fx = read_html_fixture(c.html);
    ASSERT_FALSE(fx.has_value()) << c.html;
    // Messages are matched word for word. In the last row color passes without complaint and only
    // float is named.
    EXPECT_EQ(fx.error(), c.error) << c.html;
  }
}

TEST(InlineStyle, GridTemplatesKeepNamesRepeatsAndTrackSizes) {
  auto s = parse_inline_style(
      "display: grid; grid-template-columns: [a] 100px [b c] repeat(2, [x] 1fr) "
      "minmax(10%, max-content) fit-content(40px); grid-template-rows: repeat(auto-fill, 20px); "
      "grid-auto-columns: min-content 2fr; grid-auto-flow: column dense");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->display, Display::grid);
  const GridTemplate& c = s->grid_template.width;
  ASSERT_EQ(c.entries.size(), 4u);
  EXPECT_EQ(c.entries[0].tracks[0], TrackSize::of(TrackBreadth::px(100)));
  EXPECT_TRUE(c.entries[1].repeat);
  EXPECT_EQ(c.entries[1].count, (RepeatCount{RepeatKind::count, 2}));
  // A bare 1fr is stored as a pair with an automatic minimum and the flexible size as maximum.
  EXPECT_EQ(c.entries[1].tracks[0], (TrackSize{TrackBreadth::automatic(), TrackBreadth::fr(1)}));
  // A repeat keeps its own name lists, one more than its tracks: [x] before the single track and
  // an empty list after it.
  EXPECT_EQ(c.entries[1].line_names, (std::vector<LineNames>{{"x"}, {}}));
  EXPECT_EQ(c.entries[2].tracks[0], (TrackSize{TrackBreadth::percent(0.1f), TrackBreadth::max_content()}));
  EXPECT_EQ(c.entries[3].tracks[0],
            (TrackSize{TrackBreadth::automatic(), TrackBreadth::fit_content(40)}));
  // The outer lists surround the entries, with the repeat counted as one, so four entries give
  // five lists. Names written just before the repeat stay here and are not merged with its [x].
  EXPECT_EQ(c.line_names, (std::vector<LineNames>{{"a"}, {"b", "c"}, {}, {}, {}}));
  EXPECT_EQ(s->grid_template.height.entries[0].count.kind, RepeatKind::auto_fill);
  EXPECT_TRUE(s->grid_template.height.line_names.empty()) << "no names anywhere keeps no lists";
  EXPECT_EQ(s->grid_auto_tracks.width.size(), 2u);
  EXPECT_EQ(s->grid_auto_flow, GridAutoFlow::column_dense);
}

TEST(InlineStyle, GridPlacementShorthandsAndAreas) {
  auto s = parse_inline_style("grid-template-areas: 'a a b' 'a a c'; grid-area: a; "
                              "grid-row: span 2 / -1; justify-self: end; justify-items: center");
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_EQ(s->grid_template_areas.areas.size(), 3u);
  // Bounds count from zero and exclude the end: a covers the first two columns of both rows,
  // giving 0 to 2 on each axis.
  EXPECT_EQ(s->grid_template_areas.areas[0], (GridNamedArea{"a", 0, 2, 0, 2}));
  EXPECT_EQ(s->grid_template_areas.columns, 3u);
  EXPECT_EQ(s->grid_placement.width.start.name, "a");
  EXPECT_EQ(s->grid_placement.width.end.name, "a") << "a name alone repeats into the end";
  // grid-area: a fills all four placement lines first, then the later grid-row replaces the two in
  // height. The column lines in width keep the name.
  EXPECT_EQ(s->grid_placement.height.start, (GridLine{GridLineKind::span, 2, {}}));
  EXPECT_EQ(s->grid_placement.height.end, (GridLine{GridLineKind::line, -1, {}}));
  EXPECT_EQ(s->justify_self, AlignItems::end);
  EXPECT_EQ(s->justify_items, AlignItems::center);
  // A number, unlike a name, does not repeat into the end line, which stays automatic.
  EXPECT_EQ(parse_inline_style("grid-column: 2")->grid_placement.width.end.kind,
            GridLineKind::automatic);
}

TEST(InlineStyle, InvalidGridValuesAreRefused) {
  // Each string breaks one rule. Among them, 'a b' over 'b a' makes areas that are not rectangles,
  // 'a b' over 'c' has rows of unequal length, and an auto-fill repeat may not stand beside a
  // flexible track.
  for (const char* v : {"grid-template-columns: repeat(0, 1fr)", "grid-template-columns: repeat(3 1fr)",
                        "grid-template-columns: repeat(65536, 1fr)", "grid-template-columns: minmax(1fr, 2fr)",
                        "grid-template-columns: repeat(auto-fill, 10px) 1fr",
                        "grid-template-columns: repeat(auto-fit, auto)",
                        "grid-template-columns: [a 10px", "grid-template-areas: 'a b' 'b a'",
                        "grid-template-areas: 'a b' 'c'", "grid-column: 0", "grid-row: span -1",
                        "grid-auto-flow: sideways"}) {
    EXPECT_FALSE(parse_inline_style(v).has_value()) << v;
  }
}

}  // namespace
}  // namespace qel_layout
