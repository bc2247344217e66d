/*
 * Builds small node trees, lays them out through the tree and compares the stored pixel results
 * after turning them back into whole cells. The fixture holds the settings, the tree and a text
 * measurer of fixed character size. A test adds a parent before its children, then calls `pass`
 * for the whole viewport or `lay_out` for one node at a known size, and reads the outcome with
 * `cells`. Where a loop replaces the tree, the terminal settings must be set again before nodes
 * are added, and keys from the former tree are void. A derived fixture adds grids, and two plain
 * tests check helper functions without a tree.
 */
#include "qel_core/layout/terminal/layout.h"

#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/terminal/queries.h"
#include "qel_core/layout/text_measure_fixture.h"

namespace qel_core::layout::terminal {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::LayoutInputs;
using qel_layout::LayoutStyle;
using qel_layout::Length;
using qel_layout::Position;

// The low byte is alpha and the next one red, so both constants are opaque, while a fill of
// 0x00000000 has no alpha and does not show.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0x000000FFu;

// A stored layout in cells.
struct Cells {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Cells&, const Cells&) = default;
  // gtest prints a failed comparison through this operator; without it the message would show only
  // the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const Cells& c) {
    return os << "(" << c.x << ", " << c.y << ") " << c.width << " x " << c.height;
  }
};

LayoutStyle flex(FlexDirection direction = FlexDirection::row) {
  LayoutStyle s;
  s.display = Display::flex;
  s.flex_direction = direction;
  return s;
}

// Takes pixels, not cells: at 10 x 20 px per cell, sized(40, 8) asks for 4 columns and 0.4 of a
// row.
LayoutStyle sized(float width, float height) {
  LayoutStyle s;
  s.size = {Length::px(width), Length::px(height)};
  return s;
}

// Wraps one breadth as an entry with a single track, so a list of breadths turns into the same
// number of columns.
qel_layout::TemplateEntry track(qel_layout::TrackBreadth b) {
  qel_layout::TemplateEntry e;
  e.tracks.push_back(qel_layout::TrackSize::of(b));
  return e;
}

struct TerminalLayoutFixture : ::testing::Test {
  TerminalSettings settings{10.0f, 20.0f, kBlack};
  LayoutTree tree;
  // One character is one cell and one line one row at 10 x 20 cells.
  FixedWidthTextMeasure services{10, 20};

  // A new tree gets its terminal settings only through this call, which is why a test that assigns
  // a fresh `LayoutTree` repeats it.
  void SetUp() override { tree.set_terminal(settings); }
  // Changes the fixture's copy and the tree's together, because `cells` and `lay_out` convert with
  // the copy. The text measurer is not touched: a character stays 10 px wide even when a cell
  // becomes 8 px.
  void use(TerminalSettings s) {
    settings = s;
    tree.set_terminal(s);
  }

  // Appends at the end of the parent, so the order of the calls is the order of the children.
  // Without a parent the node stands alone and serves as a root.
  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt,
              TerminalHints hints = {}) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style));
    if (parent) tree.append_child(*parent, k);
    tree.set_terminal_hints(k, hints);
    return k;
  }
  // Adds a leaf that is measured instead of having children. `chars` is its length in characters,
  // so five of them measure 50 px, or 5 cells at the default settings.
  NodeKey text(std::uint32_t chars, NodeKey parent, TerminalHints hints = {},
               LayoutStyle style = {}) {
    auto m = std::make_unique<MeasureContext>();
    m->detail = chars;
    NodeKey k = tree.new_node(LayoutStyleRecord(style), std::move(m));
    tree.append_child(parent, k);
    // Set on the by-value copy on top of what the caller passed, so text(3, root, flagged(13))
    // carries both flags 5 and 13.
    hints.flags[5] = 1;
    tree.set_terminal_hints(k, hints);
    return k;
  }
  static TerminalHints filled(std::uint32_t colour) {
    TerminalHints h;
    h.fill = colour;
    return h;
  }
  static TerminalHints flagged(std::size_t index, std::uint8_t value = 1) {
    TerminalHints h;
    // `at` checks the index and throws on a wrong one, where plain indexing would write past the
    // flags.
    h.flags.at(index) = value;
    return h;
  }

  // A pass over the viewport (80 x 30 cells at 10 x 20).
  qel_layout::LayoutOutput pass(NodeKey root) {
    return tree.layout_root(&services, root, AvailableSpace::definite(800),
                            AvailableSpace::definite(600));
  }
  // A full layout of one node at a known size in cells.
  qel_layout::LayoutOutput lay_out(NodeKey key, int width, std::optional<int> height) {
    // This lays out a single node, so what gets stored is its children's layouts and its own
    // placement record. Its own size comes back in the return value, and tests check that or the
    // children.
    LayoutContext context(tree, &services);
    LayoutInputs in;
    in.known_width = width * settings.cell_width;
    in.parent_width = in.known_width;
    // Without a height both the known and the parent height stay unset and the space is
    // max-content, so the node's height follows from its content.
    if (height) {
      in.known_height = *height * settings.cell_height;
      in.parent_height = in.known_height;
    }
    in.available_width = AvailableSpace::definite(*in.known_width);
    in.available_height = height ? AvailableSpace::definite(*in.known_height)
                                 : AvailableSpace::max_content();
    return tree.dispatch_layout(context, key, in, nullptr);
  }
  Cells cells(NodeKey key) const {
    const qel_layout::LayoutResult r = tree.node(key).result();
    // Rounds instead of truncating: a quotient such as 2.9999998 from float division has to count
    // as 3 cells, not 2.
    return {static_cast<int>(std::lround(r.x / settings.cell_width)),
            static_cast<int>(std::lround(r.y / settings.cell_height)),
            static_cast<int>(std::lround(r.size.width / settings.cell_width)),
            static_cast<int>(std::lround(r.size.height / settings.cell_height))};
  }
};

TEST_F(TerminalLayoutFixture, AThinBarKeepsOneRowOnlyWhenItShows) {
  for (const std::uint32_t fill : {kWhite, 0x00000000u}) {
    SCOPED_TRACE(fill);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(LayoutStyle{});
    NodeKey bar = add(sized(40, 8), root, filled(fill));
    pass(root);
    // 8 px is under half a row; a fill that shows keeps the bar visible.
    EXPECT_EQ(cells(bar), (Cells{0, 0, 4, fill == kWhite ? 1 : 0}));
  }
}

TEST_F(TerminalLayoutFixture, AVerticalRuleTakesOneColumnAndTheContainersHeight) {
  NodeKey row = add(flex());
  // Flag 0 with value 1 makes an upright rule; value 2, used further down, makes one along an
  // edge. The node has no size of its own, so its 5 rows can only come from the container.
  NodeKey rule = add(LayoutStyle{}, row, flagged(0, 1));
  const auto out = lay_out(row, 20, 5);
  EXPECT_FLOAT_EQ(out.size.width, 200.0f);
  EXPECT_EQ(cells(rule), (Cells{0, 0, 1, 5}));
}

TEST_F(TerminalLayoutFixture, TextLeavesRoundWidthsUpAndBoxesToTheNearestCell) {
  use({8.0f, 20.0f, kBlack});
  NodeKey root = add(LayoutStyle{});
  LayoutStyle wide;
  wide.size.width = Length::px(83);  // 10.375 cells
  NodeKey leaf = text(4, root, {}, wide);
  NodeKey box = add(wide, root);
  // The child makes this a box and no text leaf, so its 83 px go to the nearest count, 10. The
  // leaf above must round up to 11, since 10 cells are 80 px and would be 3 px short.
  text(4, box);
  pass(root);
  EXPECT_EQ(cells(leaf).width, 11);
  EXPECT_EQ(cells(box).width, 10);
}

TEST_F(TerminalLayoutFixture, AFilledBoxWithPixelBordersButNoDrawnBorderKeepsThreeRows) {
  struct Case {
    std::optional<float> max_height;
    int rows;
  };
  // 48 px are 2.4 rows, which would round to 2, yet the filled box keeps 3. A maximum of 32 px is
  // 1.6 rows, rounds to 2 and wins over that minimum.
  for (const Case c : {Case{std::nullopt, 3}, Case{32.0f, 2}}) {
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(LayoutStyle{});
    LayoutStyle framed;
    framed.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    framed.size.height = Length::px(48);
    if (c.max_height) framed.max_size.height = Length::px(*c.max_height);
    NodeKey box = add(framed, root, filled(kWhite));
    text(3, box);
    pass(root);
    EXPECT_EQ(cells(box).height, c.rows);
    // The style still asks for 1 px, but the stored border tells what is drawn, and here no frame
    // is.
    EXPECT_EQ(tree.node(box).result().border.top, 0.0f);
  }
}

TEST_F(TerminalLayoutFixture, AnEdgeRuleOnTopMovesTheContentDownARow) {
  NodeKey root = add(LayoutStyle{});
  NodeKey words = text(4, root);
  LayoutStyle pinned;
  pinned.position = Position::absolute;
  pinned.inset.top = Length::px(0);
  // The rule is out of flow and would normally take no room from the text. Being a rule pinned to
  // the top edge, it claims row 0, so the text begins on row 1.
  NodeKey rule = add(pinned, root, flagged(0, 2));
  pass(root);
  EXPECT_EQ(cells(words), (Cells{0, 1, 80, 1}));
  EXPECT_EQ(cells(rule).height, 1);
  // Without the rule the text starts at the top.
  tree.remove_child(root, rule);
  // Drops the stored layouts so that the second pass works out the text's place afresh.
  tree.clear_layouts(root);
  pass(root);
  EXPECT_EQ(cells(words).y, 0);
}

TEST_F(TerminalLayoutFixture, InsideBorderHoldsOnlyBelowABorderedBox) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle framed;
  framed.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
  NodeKey outer = add(framed, root);
  LayoutStyle spaced;
  spaced.margin.top = Length::px(12);  // a row inside a border, none outside
  NodeKey inner = add(spaced, outer);
  text(3, inner);
  NodeKey sibling = add(spaced, root);
  text(3, sibling);
  LayoutContext context(tree, &services);
  LayoutInputs in;
  in.known_width = 800.0f;
  in.available_width = AvailableSpace::definite(800.0f);
  // The flag lives in the context shared by the whole walk. The bordered box has to put it back to
  // what it found, whether that was true or false, or nodes laid out after it would count as
  // inside a border.
  for (const bool before : {false, true}) {
    tree.clear_layouts(root);
    context.set_inside_border(before);
    tree.dispatch_layout(context, outer, in, nullptr);
    EXPECT_EQ(context.inside_border(), before);
  }
  // The last round ran with the flag preset to true, so its layouts must not be reused by the real
  // pass.
  tree.clear_layouts(root);
  pass(root);
  ASSERT_NE(tree.node(outer).terminal_placement(), nullptr);
  EXPECT_EQ(tree.node(outer).terminal_placement()->border_left, 1);
  // The border's row, then the inner box's margin row.
  EXPECT_EQ(cells(inner), (Cells{1, 2, 78, 1}));
  // Four rows: top border, the inner box's margin, its text and bottom border. The two side
  // borders leave the inner box 78 of the 80 columns.
  EXPECT_EQ(cells(outer), (Cells{0, 0, 80, 4}));
  // The same 12 px margin gives no row here. Had the flag leaked out of the bordered box, the
  // sibling would start on row 5.
  EXPECT_EQ(cells(sibling), (Cells{0, 4, 80, 1}));
}

TEST_F(TerminalLayoutFixture, MarginsBetweenBlocksCollapseToOneRow) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle first;
  first.margin.bottom = Length::px(20);
  LayoutStyle second;
  second.margin.top = Length::px(20);
  NodeKey a = add(first, root);
  text(2, a);
  NodeKey b = add(second, root);
  text(2, b);
  pass(root);
  EXPECT_EQ(cells(a), (Cells{0, 0, 80, 1}));
  // Box a fills row 0 and the two margins of one row each share row 1. Added up, they would push b
  // down to row 3.
  EXPECT_EQ(cells(b), (Cells{0, 2, 80, 1}));
}

TEST_F(TerminalLayoutFixture, ARowWrapsOrShrinksItsItems) {
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    tree = LayoutTree();
    tree.set_terminal(settings);
    LayoutStyle row = flex();
    row.size.width = Length::px(100);
    if (wrap) row.flex_wrap = qel_layout::FlexWrap::wrap;
    NodeKey root = add(row);
    NodeKey a = add(sized(60, 20), root);
    NodeKey b = add(sized(60, 20), root);
    pass(root);
    // Two items of 6 cells do not fit in 10. Wrapping puts the second on its own row at full
    // width; otherwise the 2 cells too many are taken off evenly, leaving 5 and 5.
    if (wrap) {
      EXPECT_EQ(cells(a), (Cells{0, 0, 6, 1}));
      EXPECT_EQ(cells(b), (Cells{0, 1, 6, 1}));
    } else {
      EXPECT_EQ(cells(a), (Cells{0, 0, 5, 1}));
      EXPECT_EQ(cells(b), (Cells{5, 0, 5, 1}));
    }
  }
}

TEST_F(TerminalLayoutFixture, BoxedOneCellItemsTouchInPairsAndKeepACellApartOtherwise) {
  for (const int count : {2, 3}) {
    SCOPED_TRACE(count);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(flex());
    std::vector<NodeKey> items;
    for (int i = 0; i < count; ++i) {
      items.push_back(add(LayoutStyle{}, root, flagged(3)));
      // A marked text is no trailing text, which would take a cell back.
      text(1, items.back(), flagged(13));
    }
    pass(root);
    for (int i = 0; i < count; ++i) {
      // A pair sits at 0 and 1. Three items sit at 0, 2 and 4, with an empty cell between
      // neighbours although the style sets no gap.
      EXPECT_EQ(cells(items[static_cast<std::size_t>(i)]),
                (Cells{count == 2 ? i : 2 * i, 0, 1, 1}))
          << i;
    }
  }
}

TEST_F(TerminalLayoutFixture, GrowingItemsShareTheFreeCellsByFactor) {
  LayoutStyle row = flex();
  row.size.width = Length::px(100);
  NodeKey root = add(row);
  LayoutStyle one;
  one.size.height = Length::px(20);
  one.flex_grow = 1;
  LayoutStyle two = one;
  two.flex_grow = 2;
  NodeKey a = add(one, root);
  NodeKey b = add(two, root);
  pass(root);
  // Shares of 10 cells at 1 to 2 are 3.33 and 6.67. Whole cells give 3 and 6, and the one left
  // over ends up with the first item, so the result is 4 and 6, not the nearest values 3 and 7.
  EXPECT_EQ(cells(a), (Cells{0, 0, 4, 1}));
  EXPECT_EQ(cells(b), (Cells{4, 0, 6, 1}));
}

TEST_F(TerminalLayoutFixture, JustificationAndReversedRows) {
  struct Case {
    const char* name;
    qel_layout::AlignContent justify;
    FlexDirection direction;
    int container;
    std::vector<int> widths;
    // Left edges in the order the items were added, which in a reversed row runs from right to
    // left.
    std::vector<int> xs;
  };
  // Space-between has 8 - 3 = 5 free cells for two gaps, split 3 and 2, hence 0, 4 and 7. Centring
  // 5 in 10 leaves 2.5 on the left, cut to 2. At the end the 5 free cells come first, and in
  // reverse the first item ends at column 10 and starts at 8.
  const std::vector<Case> cases = {
      {"space-between", qel_layout::AlignContent::space_between, FlexDirection::row, 8,
       {1, 1, 1}, {0, 4, 7}},
      {"center", qel_layout::AlignContent::center, FlexDirection::row, 10, {5}, {2}},
      {"end", qel_layout::AlignContent::flex_end, FlexDirection::row, 10, {2, 3}, {5, 7}},
      {"row-reverse", qel_layout::AlignContent::normal, FlexDirection::row_reverse, 10,
       {2, 3}, {8, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = LayoutTree();
    tree.set_terminal(settings);
    LayoutStyle row = flex(c.direction);
    row.size.width = Length::px(10.0f * static_cast<float>(c.container));
    row.justify_content = c.justify;
    NodeKey root = add(row);
    std::vector<NodeKey> items;
    for (int w : c.widths) items.push_back(add(sized(10.0f * static_cast<float>(w), 20), root));
    pass(root);
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(cells(items[i]), (Cells{c.xs[i], 0, c.widths[i], 1})) << i;
    }
  }
}

TEST_F(TerminalLayoutFixture, ABorderAroundOneLineIsDropped) {
  // A bordered block whose content is a single row shows it without frame;
  // with two rows the frame stays. (A box of bare texts is no block and
  // draws no frame at all.)
  for (const int lines : {1, 2}) {
    SCOPED_TRACE(lines);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(LayoutStyle{});
    LayoutStyle framed;
    framed.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    NodeKey box = add(framed, root);
    // Each text gets a block of its own, so the framed box holds blocks and not bare texts, and
    // the number of lines alone decides about the frame.
    for (int i = 0; i < lines; ++i) text(3, add(LayoutStyle{}, box));
    pass(root);
    const bool frame = lines == 2;
    EXPECT_EQ(cells(box).height, lines + (frame ? 2 : 0));
    // A kept frame is stored as one full cell, 10 px, not as the 1 px of the style; a dropped one
    // is stored as 0 so that nothing reserves room for it.
    EXPECT_FLOAT_EQ(tree.node(box).result().border.left, frame ? 10.0f : 0.0f);
  }
}

TEST_F(TerminalLayoutFixture, ChildrenThatDrawTheirOwnBoxesNeedNoFrame) {
  for (const bool boxed : {false, true}) {
    SCOPED_TRACE(boxed);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(LayoutStyle{});
    LayoutStyle framed;
    framed.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    NodeKey box = add(framed, root);
    for (int i = 0; i < 2; ++i) {
      // Flag 3 marks a child that draws its own box. The outer frame then goes and only the 2
      // content rows remain; with plain children its two border rows make 4.
      NodeKey child = add(LayoutStyle{}, box, boxed ? flagged(3) : TerminalHints{});
      text(3, child);
    }
    pass(root);
    EXPECT_EQ(cells(box).height, boxed ? 2 : 4);
  }
}

TEST_F(TerminalLayoutFixture, AKeptBoxTakesOneExtraColumnWhenItsTextOverflows) {
  for (const std::uint8_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    tree = LayoutTree();
    tree.set_terminal(settings);
    LayoutStyle padded;
    padded.padding.top = Length::px(12);  // tall padding keeps the box
    NodeKey box = add(padded, std::nullopt, flagged(2, extra));
    // 25 characters cannot fit the 10 x 2 cells given below, which is the overflow that triggers
    // the extra column. Only the hint's value differs between the rounds.
    NodeKey words = text(25, box);
    lay_out(box, 10, 2);
    EXPECT_EQ(cells(words).width, extra ? 9 : 10);
    if (extra) {
      ASSERT_NE(tree.node(box).terminal_placement(), nullptr);
      // The column is taken on the right as padding in the placement record, which is why the text
      // is left with 9 of 10 cells.
      EXPECT_EQ(tree.node(box).terminal_placement()->padding_right, 1);
    }
  }
}

TEST_F(TerminalLayoutFixture, PinnedTextBelowTheContentMakesTheBoxTaller) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(LayoutStyle{});
    text(4, root);
    LayoutStyle pinned;
    pinned.position = Position::absolute;
    pinned.inset.top = Length::px(20);
    NodeKey note = add(pinned, root);
    text(6, note, marked ? flagged(13) : TerminalHints{});
    pass(root);
    // The note lands on row 1 in both rounds, as 20 px are one row. Only marked text makes the
    // root grow to hold it; otherwise the note hangs below a root of one row.
    EXPECT_EQ(cells(root).height, marked ? 2 : 1);
    EXPECT_EQ(cells(note), (Cells{0, 1, 6, 1}));
  }
}

TEST_F(TerminalLayoutFixture, AStretchedOverlayWidensItsBoxALittle) {
  struct Case {
    std::uint32_t overlay_chars;
    int width;
  };
  // The content is 8 wide; an overlay may widen it by a quarter (to 10).
  for (const Case c : {Case{9, 9}, Case{10, 10}, Case{12, 8}}) {
    SCOPED_TRACE(c.overlay_chars);
    tree = LayoutTree();
    tree.set_terminal(settings);
    // A flex row lets the box take its content's width. In a block parent it would stretch to the
    // 80 columns and the overlay could not widen it.
    NodeKey root = add(flex());
    NodeKey box = add(LayoutStyle{}, root);
    text(8, box);
    LayoutStyle across;
    across.position = Position::absolute;
    across.inset.left = Length::px(0);
    across.inset.right = Length::px(0);
    NodeKey overlay = add(across, box);
    text(c.overlay_chars, overlay);
    pass(root);
    // The limit is 8 + 8 / 4 = 10. An overlay of 12 goes beyond it and gets nothing at all: the
    // box stays at 8 and is not widened to 10.
    EXPECT_EQ(cells(box).width, c.width);
  }
}

struct TerminalGridFixture : TerminalLayoutFixture {
  // The grid is 100 px, that is 10 cells, wide. `row_gap` is in pixels, so 20 means one empty row.
  NodeKey grid(std::vector<qel_layout::TrackBreadth> columns, float row_gap = 0.0f) {
    LayoutStyle g;
    g.display = Display::grid;
    g.size.width = Length::px(100);
    g.gap.height = Length::px(row_gap);
    for (const auto& b : columns) g.grid_template.width.entries.push_back(track(b));
    return add(g);
  }
  // `rows` counts cells and is turned into pixels here. Default placements leave the position to
  // automatic placement, so items fill the grid in the order they are added.
  NodeKey item(NodeKey parent, int rows = 1, qel_layout::GridPlacement column = {},
               qel_layout::GridPlacement row = {}) {
    LayoutStyle s;
    s.size.height = Length::px(20.0f * static_cast<float>(rows));
    s.grid_placement = {column, row};
    return add(s, parent);
  }
  static qel_layout::GridPlacement span(int n) {
    qel_layout::GridPlacement p;
    p.start = {qel_layout::GridLineKind::span, n, {}};
    return p;
  }
};

TEST_F(TerminalGridFixture, FlexibleColumnsShareTheWidthByFactor) {
  NodeKey g = grid({qel_layout::TrackBreadth::fr(1), qel_layout::TrackBreadth::fr(2)});
  NodeKey a = item(g);
  NodeKey b = item(g);
  pass(g);
  EXPECT_EQ(cells(a), (Cells{0, 0, 4, 1}));
  EXPECT_EQ(cells(b), (Cells{4, 0, 6, 1}));
}

TEST_F(TerminalGridFixture, SpansAreBoundedAndPlacedAutomatically) {
  NodeKey g = grid({qel_layout::TrackBreadth::fr(1), qel_layout::TrackBreadth::fr(1)});
  NodeKey a = item(g, 1, span(3));  // three columns of two
  NodeKey b = item(g);
  NodeKey c = item(g);
  pass(g);
  EXPECT_EQ(cells(a), (Cells{0, 0, 10, 1}));
  // The span of 3 is cut to the two columns there are and fills the first row alone, which sends
  // both other items to the second.
  EXPECT_EQ(cells(b), (Cells{0, 1, 5, 1}));
  EXPECT_EQ(cells(c), (Cells{5, 1, 5, 1}));
}

TEST_F(TerminalGridFixture, ATallItemOverTwoRowsGrowsTheLastOne) {
  NodeKey g = grid({qel_layout::TrackBreadth::px(50), qel_layout::TrackBreadth::px(50)}, 20);
  NodeKey a = item(g, 5, {}, span(2));
  NodeKey b = item(g);
  NodeKey c = item(g);
  pass(g);
  // Rows of 1 and 1 with a gap of 1 cannot hold 5: the second row is 3.
  EXPECT_EQ(cells(a), (Cells{0, 0, 5, 5}));
  EXPECT_EQ(cells(b), (Cells{5, 0, 5, 1}));
  // Its style height is one row, but the item fills its track, so it shows the full 3 rows the
  // last track has grown to. It starts on row 2, after row 0 and the gap.
  EXPECT_EQ(cells(c), (Cells{5, 2, 5, 3}));
}

TEST_F(TerminalGridFixture, AutomaticColumnsTakeTheirWidestSingleColumnItem) {
  NodeKey g = grid({qel_layout::TrackBreadth::automatic(), qel_layout::TrackBreadth::automatic(),
                    qel_layout::TrackBreadth::px(20)});
  NodeKey a = text(3, g);
  NodeKey b = text(5, g);
  NodeKey c = text(1, g);
  NodeKey d = text(4, g);  // second row, first column
  // The fourth text has opened the second row, so the two columns left there, 5 and 2 cells wide,
  // are the ones spanned.
  NodeKey wide = item(g, 1, span(2));
  pass(g);
  EXPECT_EQ(cells(a), (Cells{0, 0, 4, 1}));
  EXPECT_EQ(cells(b), (Cells{4, 0, 5, 1}));
  // The tracks add up to 4 + 5 + 2 = 11 cells in a grid of 10. They keep their sizes and the last
  // column runs over by one.
  EXPECT_EQ(cells(c), (Cells{9, 0, 2, 1}));
  EXPECT_EQ(cells(d), (Cells{0, 1, 4, 1}));
  // A spanning item does not size automatic tracks; it spans them.
  EXPECT_EQ(cells(wide), (Cells{4, 1, 7, 1}));
}

TEST_F(TerminalGridFixture, AFixedHeightSpreadsOverTheRows) {
  NodeKey g = grid({qel_layout::TrackBreadth::fr(1)}, 20);
  NodeKey a = item(g, 2);
  NodeKey b = item(g, 2);
  // One of the 10 rows is the gap. The other 9 are split 5 and 4 with the odd row going first, so
  // the second item starts on row 6 whatever heights the items ask for.
  lay_out(g, 10, 10);
  EXPECT_EQ(cells(a), (Cells{0, 0, 10, 5}));
  EXPECT_EQ(cells(b), (Cells{0, 6, 10, 4}));
}

TEST_F(TerminalLayoutFixture, SmallIconsAreHiddenByTheDispatch) {
  struct Case {
    std::uint8_t icon;
    float width, height;
    bool hidden;
  };
  for (const Case c : {Case{1, 16, 16, true}, Case{1, 16, 24, false}, Case{2, 40, 40, true}}) {
    SCOPED_TRACE(c.width);
    NodeKey icon = add(sized(c.width, c.height), std::nullopt, flagged(1, c.icon));
    LayoutContext context(tree, &services);
    LayoutInputs in;
    // Only the size is asked for, so the test reads the returned output and not a stored layout.
    in.run_mode = qel_layout::RunMode::size_only;
    const auto out = tree.dispatch_layout(context, icon, in, nullptr);
    if (c.hidden) {
      EXPECT_EQ(out.size, (AxisPair<float>{0, 0}));
    } else {
      // 16 x 24 px are 1.6 x 1.2 cells, nearest 2 x 1, which is 20 x 20 px. The third case shows
      // that icon value 2 hides even a node of 4 x 2 cells.
      EXPECT_EQ(out.size, (AxisPair<float>{20, 20}));
    }
  }
}

TEST_F(TerminalLayoutFixture, HitTestsFindMarkedTextInStoredLayouts) {
  NodeKey root = add(flex());
  NodeKey marked = text(3, root, flagged(13));
  NodeKey plain_box = add(LayoutStyle{}, root);
  text(4, plain_box);
  // The queries read stored layouts, so a pass has to come before them.
  pass(root);
  ASSERT_EQ(cells(marked), (Cells{0, 0, 3, 1}));
  ASSERT_EQ(cells(plain_box), (Cells{3, 0, 4, 1}));
  using layout::terminal::CellPoint;
  EXPECT_TRUE(layout::terminal::row_hits_text(tree, root, settings, {0, 0}, 0));
  EXPECT_FALSE(layout::terminal::row_hits_text(tree, root, settings, {0, 0}, 1));
  // The origin moves the whole subtree.
  EXPECT_TRUE(layout::terminal::row_hits_text(tree, root, settings, {0, 5}, 5));
  EXPECT_TRUE(layout::terminal::cell_hits_text(tree, root, settings, {0, 0}, CellPoint{2, 0}));
  // Column 4 does hold text, but that of the unmarked leaf, which spans columns 3 to 6 and does
  // not count as a hit.
  EXPECT_FALSE(layout::terminal::cell_hits_text(tree, root, settings, {0, 0}, CellPoint{4, 0}));
  EXPECT_FALSE(layout::terminal::row_hits_text(tree, plain_box, settings, {3, 0}, 0));
}

TEST_F(TerminalLayoutFixture, AnOverlayGivesWayToMarkedTextOnItsRow) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(flex());
    text(5, root, marked ? flagged(13) : TerminalHints{});
    LayoutStyle pinned;
    pinned.position = Position::absolute;
    pinned.inset.top = Length::px(0);
    pinned.inset.right = Length::px(0);
    NodeKey badge = add(pinned, root);
    text(3, badge);
    // The row is just as wide as its text, 5 cells, so a badge of 3 pinned to the right starts at
    // 5 - 3 = 2 and is bound to cover text.
    lay_out(root, 5, std::nullopt);
    if (marked) {
      // Covering marked text costs the badge its whole size; it is not moved or cut to fit.
      EXPECT_EQ(cells(badge), (Cells{0, 0, 0, 0}));
    } else {
      EXPECT_EQ(cells(badge), (Cells{2, 0, 3, 1}));
    }
  }
}

TEST_F(TerminalLayoutFixture, ResultsAreCachedAndAChangeLaysOutAgain) {
  NodeKey root = add(LayoutStyle{});
  NodeKey box = add(LayoutStyle{}, root);
  NodeKey words = text(5, box);
  pass(root);
  const std::uint64_t first = tree.layouts_computed();
  pass(root);
  EXPECT_EQ(tree.layouts_computed(), first);  // every full layout answered from its last
  // The changed leaf lies two levels below the root. Its ancestors must lose their kept results
  // too, or the next pass would be answered at the root and never reach it.
  tree.set_style(words, LayoutStyleRecord(sized(30, 20)));
  pass(root);
  EXPECT_GT(tree.layouts_computed(), first);
  EXPECT_EQ(cells(words).width, 3);
}


TEST_F(TerminalLayoutFixture, DeepChainsDoNotMultiplyLayouts) {
  for (const FlexDirection direction : {FlexDirection::row, FlexDirection::column}) {
    for (const Display display : {Display::block, Display::flex}) {
      tree = LayoutTree();
      tree.set_terminal(settings);
      LayoutStyle s = flex(direction);
      s.display = display;
      NodeKey root = add(s);
      NodeKey at = root;
      constexpr int kDepth = 200;
      // If every level laid out its child twice, the work would double 200 times over. The bound
      // of 2000 layouts allows about ten for each node.
      for (int i = 0; i < kDepth; ++i) at = add(s, at);
      text(5, at);
      pass(root);
      // A handful of layouts per node, not a number that multiplies with
      // the depth.
      EXPECT_LT(tree.layouts_computed(), 10u * kDepth) << static_cast<int>(direction);
      // Blocks and columns stretch a child across the 80 cells; nested rows shrink to the 5
      // characters inside. Checking the innermost box shows that the width arrives through the
      // whole chain.
      const bool stretched = display == Display::block || direction == FlexDirection::column;
      EXPECT_EQ(cells(at).width, stretched ? 80 : 5);
    }
  }
}


TEST_F(TerminalLayoutFixture, ADroppedNodeComesBackWhenItsStyleChanges) {
  NodeKey root = add(flex());
  NodeKey words = text(3, root);
  NodeKey mark = add(sized(12, 12), root);  // too small for a cell: dropped
  pass(root);
  EXPECT_EQ(cells(mark), (Cells{0, 0, 0, 0}));
  EXPECT_TRUE(layout::terminal::terminal_skips(tree, mark));
  // The skip mark left by the first pass must not outlive the style that caused it, or the node
  // would stay out of layout for good. At 40 x 40 px it takes 4 x 2 cells after the 3 of the text.
  tree.set_style(mark, LayoutStyleRecord(sized(40, 40)));
  pass(root);
  EXPECT_FALSE(layout::terminal::terminal_skips(tree, mark));
  EXPECT_EQ(cells(mark), (Cells{3, 0, 4, 2}));
  EXPECT_EQ(cells(words).x, 0);
}


TEST_F(TerminalLayoutFixture, AStatusDotBesideTextTakesOneCell) {
  for (const bool row : {true, false}) {
    SCOPED_TRACE(row);
    tree = LayoutTree();
    tree.set_terminal(settings);
    NodeKey root = add(flex(row ? FlexDirection::row : FlexDirection::column));
    TerminalHints red = filled(0x0000FFFFu);  // opaque red (alpha, then red)
    // Half of 12 px, which makes the square a circle. A square of the same size without fill and
    // radius is dropped beside text in the test above.
    red.radius = 6;
    NodeKey dot = add(sized(12, 12), root, red);
    NodeKey words = text(4, root, flagged(13));
    pass(root);
    if (row) {
      EXPECT_EQ(cells(dot), (Cells{0, 0, 1, 1}));
      EXPECT_EQ(cells(words), (Cells{1, 0, 4, 1}));
    } else {
      // Not a dot in a column: a 12 px circle is dropped.
      EXPECT_EQ(cells(dot), (Cells{0, 0, 0, 0}));
      EXPECT_EQ(cells(words).y, 0);
    }
  }
}

TEST_F(TerminalLayoutFixture, DecorativeMarksTakeTheirCountOrOneCellBesideText) {
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside);
    tree = LayoutTree();
    tree.set_terminal(settings);
    LayoutStyle row = flex();
    row.align_items = qel_layout::AlignItems::start;  // no stretching to the row's 3 rows
    NodeKey root = add(row);
    TerminalHints mark_hints = flagged(3);
    mark_hints.count_a = 3;
    // Without this flag the mark is as wide as its count, 3 cells. With it, and flag 14 on the
    // neighbouring text, the count gives way to a single cell.
    if (beside) mark_hints.flags[4] = 1;
    NodeKey mark = add(LayoutStyle{}, root, mark_hints);
    add(sized(12, 12), mark);  // a dropped dot: the mark has only decoration inside
    NodeKey words = text(4, root, beside ? flagged(14) : TerminalHints{});
    lay_out(root, 20, 3);
    const int width = beside ? 1 : 3;
    EXPECT_EQ(cells(mark), (Cells{0, 0, width, 1}));
    EXPECT_EQ(cells(words).x, width);
    ASSERT_NE(tree.node(mark).terminal_placement(), nullptr);
    // The record tells the two forms apart: 1 for a mark drawn by its count, 2 for the one cell
    // beside text.
    EXPECT_EQ(tree.node(mark).terminal_placement()->mark, beside ? 2 : 1);
  }
}

TEST_F(TerminalLayoutFixture, PassThroughWrappersAreInvisibleOnCells) {
  NodeKey root = add(flex());
  NodeKey first = text(2, root);
  NodeKey wrapper = add(default_layout_style(), root);
  NodeKey inner = text(3, wrapper);
  tree.set_pass_through(wrapper, true, false);
  // Child lookup already looks through the wrapper and finds the text as the root's second child;
  // the cell checks below build on that.
  ASSERT_EQ(tree.child_at(root, 1), inner);
  pass(root);
  EXPECT_EQ(cells(first), (Cells{0, 0, 2, 1}));
  // The wrapper takes the place and size of its child.
  EXPECT_EQ(cells(wrapper), (Cells{2, 0, 3, 1}));
  EXPECT_EQ(cells(inner).width, 3);
}

TEST(TerminalOfferedCells, FloorWithABiasSaturatingAndNeverNegative) {
  struct Case {
    float pixels;
    std::int32_t cells;
  };
  // 19.999 px are 1.9999 cells and the bias lifts them to 2, while 1.99 stays at 1. NaN and 1e30
  // need their own handling because converting them straight to an integer is undefined in C++.
  for (const Case c : {Case{20.0f, 2}, Case{19.999f, 2}, Case{19.9f, 1}, Case{-30.0f, 0},
                       Case{std::nanf(""), 0}, Case{1e30f, INT32_MAX}}) {
    EXPECT_EQ(layout::terminal::offered_cells(c.pixels, 10.0f), c.cells) << c.pixels;
  }
}

TEST(TerminalPaintedBorder, NeedsTheMarkAndAPositiveLength) {
  LayoutStyle s;
  EXPECT_FALSE(has_painted_border(true, s));
  // One side is enough: the other three keep their default, which paints nothing.
  s.border.bottom = Length::px(1);
  EXPECT_TRUE(has_painted_border(true, s));
  EXPECT_FALSE(has_painted_border(false, s));
  // A percentage does not count as a painted length, even though its value is positive.
  s.border.bottom = Length::percent(0.5f);
  EXPECT_FALSE(has_painted_border(true, s));
}

// A page under the window's root: the root's style height (the window's,
// 30 rows of 20 here) is its height, and the page's 100% of it is the
// page's, so a growing child takes the rows between a header and a footer
// of content height and the footer sits on the last row. A pixel height
// of a page that is no line still counts for nothing, and neither does a
// percentage in a window that follows its content (offered no height).
TEST_F(TerminalLayoutFixture, APageOfTheWindowsHeightFillsItsRows) {
  struct Case {
    const char* name;
    Length root_height, page_height;
    Cells page, footer;
  };
  // 600 px are 30 rows, so a full page puts its footer on row 29, and half of it, 15 rows, on row
  // 14. A height of 300 px would also be 15 rows but is passed over, leaving the three text rows
  // and a footer on row 2.
  const Case cases[] = {
      {"100% of the window's rows", Length::px(600), Length::percent(1), {0, 0, 80, 30}, {0, 29, 80, 1}},
      {"50% of them", Length::px(600), Length::percent(0.5f), {0, 0, 80, 15}, {0, 14, 80, 1}},
      {"a pixel height", Length::px(600), Length::px(300), {0, 0, 80, 3}, {0, 2, 80, 1}},
      {"a window that follows its content", Length::automatic(), Length::percent(1), {0, 0, 80, 3}, {0, 2, 80, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = LayoutTree();
    tree.set_terminal(settings);
    LayoutStyle root_style = flex(FlexDirection::column);
    root_style.size = {Length::px(800), c.root_height};
    const NodeKey root = add(root_style);
    LayoutStyle page_style = flex(FlexDirection::column);
    page_style.size = {Length::percent(1), c.page_height};
    const NodeKey page = add(page_style, root);
    text(4, add(LayoutStyle{}, page));
    LayoutStyle grow;
    // This middle child takes what header and footer leave: 28 rows in a page of 30, 13 in one of
    // 15 and its own single row where the page follows its content.
    grow.flex_grow = 1;
    text(4, add(grow, page));
    const NodeKey footer = add(LayoutStyle{}, page);
    text(4, footer);
    // Called directly and not through `pass`, because a window that follows its content has to be
    // offered max-content height instead of 600 px.
    tree.layout_root(&services, root, AvailableSpace::definite(800),
                     c.root_height.is_auto() ? AvailableSpace::max_content() : AvailableSpace::definite(600));
    EXPECT_EQ(cells(page), c.page);
    EXPECT_EQ(cells(footer), c.footer);
  }
}

}  // namespace
}  // namespace qel_core::layout::terminal
