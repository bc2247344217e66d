/*
 * Checks how a computed style becomes the engine's LayoutStyle, from single fields up to finished
 * boxes. Declarations get into a style by two routes: Built::put applies them as style object
 * properties, and declare parses and applies them one by one. The tests then convert with
 * to_layout_style and compare the result with hand-written engine values, often asking
 * layout_style_gaps whether something was lost on the way. Styles with start or end edges go
 * through resolve_logical_edges first, because the conversion reads physical sides. The last test
 * goes further and runs the engine on converted styles, comparing the boxes with a recorded
 * fixture.
 */
#include "qel_core/style/layout_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/property.h"
#include "qel_core/style/style_object.h"
#include "qel_layout/standalone_tree.h"

namespace qel_core::style {
namespace {

namespace L = qel_layout;

// Collects declarations into one style. Both members live across calls to put, so a later property
// is applied on top of the earlier ones. A property that is not Handled is reported with its name,
// but the chain carries on, since EXPECT does not stop the test.
struct Built {
  ComputedStyle style = make_computed_style();
  StyleEntries entries;
  Built& put(std::string_view k, StyleInput v) {
    EXPECT_EQ(apply_object_property(entries, style, k, v), StyleObjectOutcome::Handled) << k;
    return *this;
  }
};

// The undeclared style is the baseline that the grid cases below start from, so a changed default
// shows up here first.
TEST(LayoutStyle, DefaultsAreAColumnFlexBox) {
  L::LayoutStyle l = to_layout_style(make_computed_style());
  EXPECT_EQ(l.display, L::Display::flex);
  EXPECT_EQ(l.flex_direction, L::FlexDirection::column);
  EXPECT_EQ(l.position, L::Position::relative);
  EXPECT_TRUE(layout_style_gaps(make_computed_style()).empty());
}

// One style carries many properties at once, so a value written to a neighbouring field also
// shows.
TEST(LayoutStyle, LengthsAndKeywordsReachTheEngine) {
  Built b;
  b.put("display", StyleInput::str("flex"))
      .put("width", StyleInput::str("50%"))
      .put("paddingHorizontal", StyleInput::num(12))
      .put("marginTop", StyleInput::str("auto"))
      .put("borderLeftWidth", StyleInput::num(2))
      .put("rowGap", StyleInput::num(3))
      .put("justifyContent", StyleInput::str("space-around"))
      .put("alignContent", StyleInput::str("space-evenly"))
      .put("alignItems", StyleInput::str("center"))
      .put("alignSelf", StyleInput::str("flex-end"))
      .put("position", StyleInput::str("absolute"))
      .put("boxSizing", StyleInput::str("content-box"))
      .put("flex", StyleInput::num(1));
  L::LayoutStyle l = to_layout_style(b.style);
  // No direction is declared here. Declaring display flex is enough to give row, while the
  // untouched default in the test above is column.
  EXPECT_EQ(l.flex_direction, L::FlexDirection::row);
  // Percentages travel as fractions, so 50% must arrive as 0.5 and not as 50.
  EXPECT_EQ(l.size.width, L::Length::percent(0.5f));
  EXPECT_EQ(l.padding.left, L::Length::px(12));
  EXPECT_EQ(l.padding.right, L::Length::px(12));
  // The horizontal shorthand fills left and right only, so top keeps its zero.
  EXPECT_EQ(l.padding.top, L::Length::px(0));
  EXPECT_EQ(l.margin.top, L::Length::automatic());
  EXPECT_EQ(l.border.left, L::Length::px(2));
  // The gap is a size: the space between rows is its height, the space between columns its width.
  EXPECT_EQ(l.gap.height, L::Length::px(3));
  EXPECT_EQ(l.justify_content, L::AlignContent::space_around);
  EXPECT_EQ(l.align_content, L::AlignContent::space_evenly);
  EXPECT_EQ(l.align_items, L::AlignItems::center);
  EXPECT_EQ(l.align_self, L::AlignItems::flex_end);
  EXPECT_EQ(l.position, L::Position::absolute);
  EXPECT_EQ(l.box_sizing, L::BoxSizing::content_box);
  // Compared with the style's own number, so the check holds whatever grow factor the flex
  // shorthand expands to.
  EXPECT_EQ(l.flex_grow, b.style.flex_grow);
}

TEST(LayoutStyle, ValuesTheEngineLacksAreNamed) {
  Built b;
  b.put("display", StyleInput::str("grid"))
      .put("width", StyleInput::str("min-content"))
      .put("position", StyleInput::str("sticky"))
      .put("marginStart", StyleInput::num(4));
  // The start margin is deliberately left unresolved here. The whole list is compared, so a name
  // too many fails just as a missing one does: grid and min-content must not appear.
  auto gaps = layout_style_gaps(b.style);
  // The engine keeps sticky as relative with no mark, so sticky stays named;
  // a start margin reaches it through resolve_logical_edges.
  EXPECT_EQ(gaps, (std::vector<std::string_view>{"position"}));
  L::LayoutStyle l = to_layout_style(b.style);
  EXPECT_EQ(l.size.width, L::Length::min_content());
  EXPECT_EQ(l.position, L::Position::relative);
  EXPECT_EQ(l.display, L::Display::grid);
}

// Declares marginLeft beside marginStart so that the two compete for the left side in one
// direction and stay apart in the other.
TEST(LayoutStyle, LogicalEdgesLandOnTheSidesOfTheDirection) {
  Built b;
  b.put("marginStart", StyleInput::num(4))
      .put("end", StyleInput::num(7))
      .put("paddingEnd", StyleInput::num(3))
      .put("borderStartWidth", StyleInput::num(2))
      .put("borderStartColor", StyleInput::str("red"))
      .put("borderTopStartRadius", StyleInput::num(5))
      .put("borderBottomEndRadius", StyleInput::num(9))
      .put("marginLeft", StyleInput::num(1));
  for (uint8_t direction : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(direction ? "rtl" : "ltr");
    const bool rtl = direction == 1;
    // resolve_logical_edges writes into the style it is given, so each direction needs a fresh
    // copy. Reusing one style would carry the left to right sides into the right to left pass.
    ComputedStyle s = b.style;
    EXPECT_TRUE(resolve_logical_edges(s, direction));
    L::LayoutStyle l = to_layout_style(s);
    // The start margin wins over marginLeft when it lands there.
    EXPECT_EQ(l.margin.left, L::Length::px(rtl ? 1 : 4));
    // Right to left, the start margin of 4 lands here and marginLeft keeps its 1 on the other
    // side. Left to right, nothing is declared for the right side, so it stays 0.
    EXPECT_EQ(l.margin.right, L::Length::px(rtl ? 4 : 0));
    // The plain end property is an inset: 7 goes to the right side left to right and to the left
    // side right to left.
    EXPECT_EQ(rtl ? l.inset.left : l.inset.right, L::Length::px(7));
    EXPECT_EQ(rtl ? l.padding.left : l.padding.right, L::Length::px(3));
    EXPECT_EQ(rtl ? l.border.right : l.border.left, L::Length::px(2));
    // The border arrays hold the right side at index 1 and the left side at index 3.
    EXPECT_EQ(s.border_widths[rtl ? 1 : 3], 2.0f);
    // Colours are packed with red in the highest byte and alpha in the lowest, so opaque red is
    // 0xFF0000FF.
    EXPECT_EQ(s.border_colors[rtl ? 1 : 3], 0xFF0000FFu);
    // The opposite side must keep its default, opaque black, which shows that the start colour was
    // not written to both sides.
    EXPECT_EQ(s.border_colors[rtl ? 3 : 1], 0x000000FFu);
    // Only the left or right half of a corner's name depends on the direction. Top and bottom stay
    // as declared, so top start is top left or top right.
    const OptionalFloat& top_start = rtl ? s.border_top_right_radius : s.border_top_left_radius;
    const OptionalFloat& bottom_end = rtl ? s.border_bottom_left_radius : s.border_bottom_right_radius;
    EXPECT_EQ(top_start, (OptionalFloat{1, 5}));
    EXPECT_EQ(bottom_end, (OptionalFloat{1, 9}));
  }
  // With no logical edge declared the answer is false, even for right to left.
  ComputedStyle plain = make_computed_style();
  EXPECT_FALSE(resolve_logical_edges(plain, 1));
}

// has_logical_edges answers what resolve_logical_edges would, for each
// logical edge alone and for physical sides only.
TEST(LayoutStyle, HasLogicalEdgesAgreesWithTheResolution) {
  // The first fourteen entries are logical edges. The last four are physical sides, for which both
  // functions should answer false.
  const std::vector<std::pair<std::string_view, StyleInput>> cases = {
      {"marginStart", StyleInput::num(1)},         {"marginEnd", StyleInput::num(1)},
      {"start", StyleInput::num(1)},               {"end", StyleInput::num(1)},
      {"paddingStart", StyleInput::num(1)},        {"paddingEnd", StyleInput::num(1)},
      {"borderStartWidth", StyleInput::num(1)},    {"borderEndWidth", StyleInput::num(1)},
      {"borderStartColor", StyleInput::str("red")}, {"borderEndColor", StyleInput::str("red")},
      {"borderTopStartRadius", StyleInput::num(1)}, {"borderTopEndRadius", StyleInput::num(1)},
      {"borderBottomStartRadius", StyleInput::num(1)}, {"borderBottomEndRadius", StyleInput::num(1)},
      {"marginLeft", StyleInput::num(1)},          {"paddingRight", StyleInput::num(1)},
      {"borderTopLeftRadius", StyleInput::num(1)}, {"left", StyleInput::num(1)},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    Built b;
    b.put(name, value);
    // The resolution runs on a copy, so has_logical_edges below still sees the style as it was
    // declared.
    ComputedStyle resolved = b.style;
    // One direction is enough, because the answer depends on what is declared and not on where it
    // lands.
    const bool any = resolve_logical_edges(resolved, 0);
    EXPECT_EQ(has_logical_edges(b.style), any);
  }
}

// Declarations as the style system reads them: parse_declaration, then
// apply_declaration.
void declare(ComputedStyle& s, std::string_view name, StyleInput value) {
  std::optional<PropertyId> id = property_from_name(name);
  // A failed ASSERT returns from this function only. The calling test goes on with the style as it
  // was before this declaration, so later checks may fail as a consequence.
  ASSERT_TRUE(id.has_value()) << name;
  DeclaredValue v = parse_declaration(*id, value);
  ASSERT_TRUE(v.ok()) << name << ": " << value.text;
  ASSERT_EQ(apply_declaration(s, *id, v), ApplyResult::Applied) << name;
}

L::TrackSize px(float v) { return L::TrackSize::of(L::TrackBreadth::px(v)); }
L::TrackSize fr(float v) { return L::TrackSize::of(L::TrackBreadth::fr(v)); }
// A template entry outside repeat(): the flag is false, the repeat part stays at its default and
// the list holds exactly one track.
L::TemplateEntry single(L::TrackSize t) { return {false, {}, {t}, {}}; }
// A template entry for repeat(). The names are those written inside the parentheses, and the list
// stays empty when there are none. For auto-fill and auto-fit the cases below pass 1 as the count.
L::TemplateEntry repeat(L::RepeatKind kind, uint16_t n, std::vector<L::TrackSize> tracks,
                        std::vector<L::LineNames> names = {}) {
  return {true, {kind, n}, std::move(tracks), std::move(names)};
}
// A placement by line. Number 0 with a name means that the name was given alone, as for a grid
// area.
L::GridLine line(int32_t n, std::string name = {}) { return {L::GridLineKind::line, n, std::move(name)}; }
// A placement by span. A name without a number counts as a span of 1, so "span edge" is span(1,
// "edge").
L::GridLine span(int32_t n, std::string name = {}) { return {L::GridLineKind::span, n, std::move(name)}; }

// One declaration and the difference it should make to the default conversion.
struct GridCase {
  const char* property;
  const char* value;
  // Writes what the engine should receive into the default conversion.
  std::function<void(L::LayoutStyle&)> expect;
};

// Each case changes one property; the whole record is compared, so a value
// that lands in the wrong field or leaks into another fails as well.
TEST(LayoutStyle, GridPropertiesArriveAsTheEngineTakesThem) {
  const GridCase cases[] = {
      {"display", "grid", [](L::LayoutStyle& l) { l.display = L::Display::grid; }},
      {"gridTemplateColumns", "[full-start] 100px [main] 1fr [full-end]",
       [](L::LayoutStyle& l) {
         // Two tracks have three lines around them, so the names come as three lists, one for each
         // line in order.
         l.grid_template.width = {{single(px(100)), single(fr(1))},
                                  {{"full-start"}, {"main"}, {"full-end"}}};
       }},
      {"gridTemplateRows", "repeat(2, 50px 10%)",
       [](L::LayoutStyle& l) {
         // A template without line names leaves the outer list empty instead of holding an empty
         // list for each line.
         l.grid_template.height = {
             {repeat(L::RepeatKind::count, 2, {px(50), L::TrackSize::of(L::TrackBreadth::percent(0.1f))})},
             {}};
       }},
      {"gridTemplateColumns", "repeat(auto-fill, minmax(100px, 1fr))",
       [](L::LayoutStyle& l) {
         l.grid_template.width = {
             {repeat(L::RepeatKind::auto_fill, 1, {{L::TrackBreadth::px(100), L::TrackBreadth::fr(1)}})},
             {}};
       }},
      {"gridTemplateColumns", "[a] repeat(auto-fit, [x] 80px [y]) 2fr",
       [](L::LayoutStyle& l) {
         // The whole repeat() counts as one entry, so two entries give three outer lists and only
         // the first has a name. The names x and y belong to the repeat and are kept inside its
         // entry.
         l.grid_template.width = {
             {repeat(L::RepeatKind::auto_fit, 1, {px(80)}, {{"x"}, {"y"}}), single(fr(2))},
             {{"a"}, {}, {}}};
       }},
      {"gridTemplateRows", "fit-content(40%) fit-content(30px) min-content max-content auto",
       [](L::LayoutStyle& l) {
         // fit-content() sets only the maximum, and the minimum is auto. The flag tells a fraction
         // from pixels: 40% is 0.4 with true, 30px is 30 without it.
         L::TrackSize fit_pct{L::TrackBreadth::automatic(), L::TrackBreadth::fit_content(0.4f, true)};
         L::TrackSize fit_px{L::TrackBreadth::automatic(), L::TrackBreadth::fit_content(30)};
         l.grid_template.height = {{single(fit_pct), single(fit_px),
                                    single(L::TrackSize::of(L::TrackBreadth::min_content())),
                                    single(L::TrackSize::of(L::TrackBreadth::max_content())),
                                    single(L::TrackSize::of(L::TrackBreadth::automatic()))},
                                   {}};
       }},
      {"gridAutoColumns", "100px minmax(20%, auto)",
       [](L::LayoutStyle& l) {
         l.grid_auto_tracks.width = {px(100), {L::TrackBreadth::percent(0.2f), L::TrackBreadth::automatic()}};
       }},
      {"gridAutoRows", "1fr",
       [](L::LayoutStyle& l) { l.grid_auto_tracks.height = {fr(1)}; }},
      {"gridAutoFlow", "column", [](L::LayoutStyle& l) { l.grid_auto_flow = L::GridAutoFlow::column; }},
      {"gridAutoFlow", "dense", [](L::LayoutStyle& l) { l.grid_auto_flow = L::GridAutoFlow::row_dense; }},
      {"gridAutoFlow", "column dense",
       [](L::LayoutStyle& l) { l.grid_auto_flow = L::GridAutoFlow::column_dense; }},
      {"gridColumn", "2 / span 3",
       [](L::LayoutStyle& l) { l.grid_placement.width = {line(2), span(3)}; }},
      {"gridColumn", "span 2 side / -1",
       [](L::LayoutStyle& l) { l.grid_placement.width = {span(2, "side"), line(-1)}; }},
      // An area's name alone is its start line and its end line.
      {"gridRow", "header", [](L::LayoutStyle& l) { l.grid_placement.height = {line(0, "header"), line(0, "header")}; }},
      {"gridRowStart", "3 edge", [](L::LayoutStyle& l) { l.grid_placement.height.start = line(3, "edge"); }},
      {"gridRowEnd", "span edge", [](L::LayoutStyle& l) { l.grid_placement.height.end = span(1, "edge"); }},
      {"gridColumnEnd", "-2", [](L::LayoutStyle& l) { l.grid_placement.width.end = line(-2); }},
      {"justifyItems", "center", [](L::LayoutStyle& l) { l.justify_items = L::AlignItems::center; }},
      {"justifyItems", "self-end", [](L::LayoutStyle& l) { l.justify_items = L::AlignItems::self_end; }},
      {"justifySelf", "stretch", [](L::LayoutStyle& l) { l.justify_self = L::AlignItems::stretch; }},
      {"justifySelf", "end", [](L::LayoutStyle& l) { l.justify_self = L::AlignItems::end; }},
      {"justifySelf", "auto", [](L::LayoutStyle&) {}},
  };
  // Each case edits its own copy of this conversion. The case for justifySelf auto edits nothing,
  // since auto has to equal the default.
  const L::LayoutStyle base = to_layout_style(make_computed_style());
  for (const GridCase& c : cases) {
    SCOPED_TRACE(std::string(c.property) + ": " + c.value);
    ComputedStyle s = make_computed_style();
    declare(s, c.property, StyleInput::str(c.value));
    L::LayoutStyle want = base;
    c.expect(want);
    L::LayoutStyle got = to_layout_style(s);
    // The single fields are compared first so that a failure points at the field. The comparison
    // of the whole record after them catches a change anywhere else.
    EXPECT_EQ(got.display, want.display);
    EXPECT_EQ(got.grid_template.width, want.grid_template.width);
    EXPECT_EQ(got.grid_template.height, want.grid_template.height);
    EXPECT_EQ(got.grid_auto_tracks, want.grid_auto_tracks);
    EXPECT_EQ(got.grid_auto_flow, want.grid_auto_flow);
    EXPECT_EQ(got.grid_placement.width, want.grid_placement.width);
    EXPECT_EQ(got.grid_placement.height, want.grid_placement.height);
    EXPECT_EQ(got.justify_items, want.justify_items);
    EXPECT_EQ(got.justify_self, want.justify_self);
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(layout_style_gaps(s).empty());
  }
}

// A numeric placement (a JavaScript number) is a line number.
TEST(LayoutStyle, NumericGridLineIsALine) {
  ComputedStyle s = make_computed_style();
  // Negative numbers must keep their sign, as grid lines are counted back from the end with them.
  declare(s, "gridColumnStart", StyleInput::num(-3));
  declare(s, "gridRow", StyleInput::num(2));
  L::LayoutStyle l = to_layout_style(s);
  EXPECT_EQ(l.grid_placement.width, (L::GridPlacement{line(-3), {}}));
  // A number in the shorthand sets the start only and leaves the end at its default, unlike the
  // name in the header case above, which fills both.
  EXPECT_EQ(l.grid_placement.height, (L::GridPlacement{line(2), {}}));
}

// A file that cannot be opened gives an empty text. read_boxes then finds no boxes, and the size
// check in the test below reports it.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The [x, y, width, height] lists of an .expected.json file.
std::vector<std::vector<float>> read_boxes(const std::string& text) {
  std::vector<std::vector<float>> boxes;
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '[') {
      // Only brackets count towards the depth. The outer list is depth 1 and a box is depth 2, so
      // "[[0, 1], [2, 3]]" gives two boxes of two numbers.
      if (++depth == 2) boxes.emplace_back();
      ++i;
    } else if (c == ']') {
      --depth;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t used = 0;
      // Numbers are parsed at every depth so that their characters are skipped as a whole, but
      // only those at depth 2 are kept. A minus sign must begin a number, since std::stof throws
      // otherwise.
      float v = std::stof(text.substr(i), &used);
      if (depth == 2) boxes.back().push_back(v);
      i += used;
    } else {
      ++i;
    }
  }
  return boxes;
}

// The layout engine's named-lines fixture, written as declarations,
// converted and laid out, gives the boxes recorded for it.
TEST(LayoutStyle, GridFromDeclarationsLaysOutAsTheEngineFixture) {
  using Decls = std::vector<std::pair<const char*, const char*>>;
  // Boxes default to flex columns here; the fixture's divs are blocks.
  auto styled = [](const Decls& decls, std::optional<float> width = {}) {
    // Block is declared before the passed declarations, so the container's own display grid
    // replaces it while the items stay blocks.
    ComputedStyle s = make_computed_style();
    declare(s, "display", StyleInput::str("block"));
    if (width) declare(s, "width", StyleInput::num(*width));
    for (const auto& [k, v] : decls) declare(s, k, StyleInput::str(v));
    // EXPECT is used because the lambda returns a value, and an ASSERT can only return from a void
    // function.
    EXPECT_TRUE(layout_style_gaps(s).empty());
    return to_layout_style(s);
  };
  const Decls container = {
      {"display", "grid"},
      {"gridTemplateColumns", "[full-start] 100px [main-start] 1fr [main-end] 100px [full-end]"},
      {"gridTemplateRows", "[top] 50px [mid] 50px [bottom]"}};
  // The first item names no row, so its row is left to auto placement. The others name the lines
  // they sit on.
  const Decls items[] = {
      {{"gridColumn", "main-start / main-end"}},
      {{"gridColumn", "full-start / full-end"}, {"gridRow", "mid / bottom"}},
      {{"gridColumn", "main-end"}, {"gridRow", "top"}},
  };
  L::StandaloneTree tree;
  // The container comes first and the items follow in order. The boxes are matched to nodes by
  // index, so this order has to be that of the recorded file.
  std::vector<L::NodeKey> nodes{tree.add_node(styled(container, 600))};
  for (const Decls& item : items) nodes.push_back(tree.add_node(styled(item), nodes[0]));
  // The container keeps its declared width of 600 within the 800 available. Its fixed columns take
  // 200 of that, which leaves 400 for the 1fr track.
  tree.compute_layout(nodes[0], L::AxisSpace::definite(800), L::AxisSpace::definite(600));

  const auto expected = read_boxes(read_text(std::filesystem::path(QEL_SOURCE_DIR) /
                                             "src/qel_layout/testdata/grid-named-lines.expected.json"));
  // Stops before the loop if the counts differ, because the loop indexes both lists with the same
  // i.
  ASSERT_EQ(expected.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(expected[i].size(), 4u);
    L::Edges<float> b = tree.absolute_box(nodes[i]);
    EXPECT_NEAR(b.left, expected[i][0], 0.01f);
    EXPECT_NEAR(b.top, expected[i][1], 0.01f);
    // The engine answers with edges while the file records sizes, so width and height are taken as
    // differences.
    EXPECT_NEAR(b.right - b.left, expected[i][2], 0.01f);
    EXPECT_NEAR(b.bottom - b.top, expected[i][3], 0.01f);
  }
}

}  // namespace
}  // namespace qel_core::style
