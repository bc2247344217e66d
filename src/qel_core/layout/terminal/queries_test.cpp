/*
 * Builds small layout trees by hand and checks what the terminal layout queries answer about them:
 * which nodes are dropped, which draw as blocks or lines, and how many cells of border, padding
 * and bleed a node gets. Nodes enter the fixture's tree through add, and the keys it returns are
 * handed to the queries. Several tests change hints or append children between checks, so later
 * expectations rest on the statements before them. Table-driven loops start each round with a
 * fresh LayoutTree, so a key belongs to its own round. The bleed tests derive from the same
 * fixture and share one fixed chain of nodes.
 */
#include "qel_core/layout/terminal/queries.h"

#include <gtest/gtest.h>

namespace qel_core::layout::terminal {
namespace {

using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LayoutStyle;

// Colours carry alpha in the lowest byte, then red, green and blue going up. 0x000000FF is
// therefore opaque black, and 0xFFFFFF80, used further down, is white at 128/255, about half.
constexpr std::uint32_t kQueriesBlack = 0x000000FFu;
constexpr std::uint32_t kQueriesWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kRed = 0x0000FFFFu;   // alpha, then red
constexpr std::uint32_t kBlue = 0xFF0000FFu;  // alpha, then blue in the top byte

// Fixes the size in pixels and leaves the rest at its defaults; tests that need growth, a border
// or a margin set it on the returned copy.
LayoutStyle queries_sized(float w, float h) {
  LayoutStyle s;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

struct QueriesFixture : ::testing::Test {
  LayoutTree tree;
  // Without a parent the node becomes a root. One tree may hold several roots, which some tests
  // use to get independent nodes without rebuilding. The node has no measure context, so tests
  // that need a measured leaf call new_node themselves.
  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt,
              TerminalHints hints = {}) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style, false));
    if (parent) tree.append_child(*parent, k);
    tree.set_terminal_hints(k, hints);
    return k;
  }
  // Sets flag 5 along with flag 13. The two are not interchangeable: TrailingText shows flag 5
  // alone being accepted where both together are refused.
  static TerminalHints text_13() {
    TerminalHints h;
    h.flags[5] = 1;
    h.flags[13] = 1;
    return h;
  }
  // The shape is a circle only if the caller passes half the side as radius, such as 6 for a 12 x
  // 12 box. With radius 0 this is just a plain fill.
  static TerminalHints disc(float radius, std::uint32_t fill) {
    TerminalHints h;
    h.radius = radius;
    h.fill = fill;
    return h;
  }
  static LayoutStyle flex(FlexDirection direction) {
    LayoutStyle s;
    s.display = Display::flex;
    s.flex_direction = direction;
    return s;
  }
};

// Dot and text are the same in both rounds, so the direction of their parent is the one thing that
// can change the answer.
TEST_F(QueriesFixture, StatusDotNeedsARowBesideText) {
  for (auto direction : {FlexDirection::row, FlexDirection::column}) {
    tree = LayoutTree();
    NodeKey row = add(flex(direction));
    NodeKey dot = add(queries_sized(12, 12), row, disc(6, kRed));
    add(LayoutStyle{}, row, text_13());
    EXPECT_EQ(is_status_dot(tree, dot), direction == FlexDirection::row);
  }
}

TEST_F(QueriesFixture, DullDotCountsOnlyBeforeTextAndWhenItContrasts) {
  // Half-transparent grey: not saturated, so the backdrop decides.
  constexpr std::uint32_t kGrey = 0x80808080u;
  NodeKey row = add(flex(FlexDirection::row));
  NodeKey before = add(queries_sized(12, 12), row, disc(6, kGrey));
  // Stands before the text just like the first dot, so its position cannot be what rejects it. Its
  // channels are 16 of 255 on the default black backdrop.
  NodeKey dark = add(queries_sized(12, 12), row, disc(6, 0x101010FFu));  // too close to black
  add(LayoutStyle{}, row, text_13());
  // Same size and fill as the first dot; only the place among the siblings differs.
  NodeKey after = add(queries_sized(12, 12), row, disc(6, kGrey));
  EXPECT_TRUE(is_status_dot(tree, before));
  EXPECT_FALSE(is_status_dot(tree, after));  // text comes before it
  EXPECT_FALSE(is_status_dot(tree, dark));
}

// The chain is root, half, leaf. The backdrop is looked up through the ancestors and falls back to
// the terminal's background, which is black until set_terminal changes it.
TEST_F(QueriesFixture, BackdropAndContrast) {
  NodeKey root = add(LayoutStyle{});
  NodeKey half = add(LayoutStyle{}, root, disc(0, 0xFFFFFF80u));
  NodeKey leaf = add(LayoutStyle{}, half);
  EXPECT_EQ(backdrop_of(tree, leaf), kQueriesBlack);  // half-transparent fills are looked through
  EXPECT_FALSE(fill_contrasts(tree, leaf, kQueriesBlack));
  // The leaf has no fill of its own, so the answer follows what shows behind it. It contrasts with
  // white while the terminal is black, and stops doing so once the terminal itself is white.
  EXPECT_TRUE(fill_contrasts(tree, leaf, kQueriesWhite));
  tree.set_terminal(TerminalSettings{8, 16, kQueriesWhite});
  EXPECT_EQ(backdrop_of(tree, leaf), kQueriesWhite);
  EXPECT_FALSE(fill_contrasts(tree, leaf, kQueriesWhite));
  tree.set_terminal_hints(root, disc(0, kBlue));
  EXPECT_EQ(backdrop_of(tree, leaf), kBlue);
  // The root is filled blue by now, yet its own backdrop is still the terminal's white: a node's
  // own fill is not part of what lies behind it.
  EXPECT_EQ(backdrop_of(tree, root), kQueriesWhite);
}

TEST_F(QueriesFixture, WhichNodesAreDropped) {
  struct Case {
    const char* name;
    LayoutStyle style;
    TerminalHints hints;
    bool dropped;
  };
  // Flag 1 holds a class number, not just on or off. Class 1 is dropped at 20 x 20 but kept at 24
  // x 24, while class 2 is still dropped at 40 x 40.
  TerminalHints icon_small;
  icon_small.flags[1] = 1;
  TerminalHints icon_large;
  icon_large.flags[1] = 2;
  TerminalHints rule;
  rule.flags[0] = 1;
  LayoutStyle hidden;
  hidden.display = Display::none;
  // Same 10 x 10 size as the tiny square that is dropped. With flex_grow that size is only a
  // starting point, so the node stays.
  LayoutStyle growing = queries_sized(10, 10);
  growing.flex_grow = 1;
  const Case cases[] = {
      {"display none", hidden, {}, true},
      {"40 x 40 circle", queries_sized(40, 40), disc(20, kRed), true},
      {"60 x 60 circle", queries_sized(60, 60), disc(30, kRed), false},
      {"icon class 1 at 20 x 20", queries_sized(20, 20), icon_small, true},
      {"icon class 1 at 24 x 24", queries_sized(24, 24), icon_small, false},
      {"icon class 2 at 40 x 40", queries_sized(40, 40), icon_large, true},
      {"tiny square", queries_sized(10, 10), {}, true},
      {"16 x 16 square", queries_sized(16, 16), {}, false},
      {"tiny rule stays", queries_sized(10, 10), rule, false},
      {"growing tiny square", growing, {}, false},
      {"box of no fixed size", LayoutStyle{}, {}, false},
  };
  for (const Case& c : cases) {
    tree = LayoutTree();
    NodeKey n = add(c.style, std::nullopt, c.hints);
    EXPECT_EQ(terminal_skips(tree, n), c.dropped) << c.name;
  }
}

TEST_F(QueriesFixture, ContainersOfDroppedChildren) {
  // A plain 16 x 16 box is already kept, so 30 x 30 is not dropped for its own size. What drops
  // this holder is that both of its children are dropped.
  NodeKey holder = add(queries_sized(30, 30));
  add(queries_sized(10, 10), holder);
  add(queries_sized(8, 8), holder);
  EXPECT_TRUE(terminal_skips(tree, holder));
  EXPECT_TRUE(is_decorative(tree, holder));
  NodeKey big = add(LayoutStyle{});
  add(queries_sized(10, 10), big);
  // One kept child is enough to keep the container, even though its 10 x 10 sibling is still
  // dropped.
  NodeKey text = add(LayoutStyle{}, big, text_13());
  EXPECT_FALSE(terminal_skips(tree, big));
  EXPECT_FALSE(is_decorative(tree, big));
  EXPECT_FALSE(only_dropped_or_empty_absolute(tree, big));
  EXPECT_EQ(first_text_13(tree, big), text);
}

// The chain is root, mid, low, deep, with the flags on deep alone, so each positive answer has to
// come from a search down the subtree.
TEST_F(QueriesFixture, SubtreeSearchesAndMarks) {
  NodeKey root = add(LayoutStyle{});
  NodeKey mid = add(LayoutStyle{}, root);
  NodeKey low = add(LayoutStyle{}, mid);
  TerminalHints marked;
  marked.flags[12] = 1;
  marked.flags[19] = 1;
  NodeKey deep = add(LayoutStyle{}, low, marked);
  EXPECT_TRUE(subtree_has_flag_19(tree, root));
  EXPECT_FALSE(subtree_has_flag_0(tree, root));
  EXPECT_FALSE(subtree_has_text_13(tree, root));
  // The last argument limits the depth. From root, deep lies three levels down, so 3 finds it and
  // 2 does not; from low it is one level down and 1 is enough.
  EXPECT_TRUE(marked_within(tree, root, 3));
  EXPECT_FALSE(marked_within(tree, root, 2));
  EXPECT_TRUE(marked_within(tree, low, 1));
  TerminalHints text14 = text_13();
  text14.flags[14] = 1;
  tree.set_terminal_hints(deep, text14);
  EXPECT_TRUE(subtree_has_text_14(tree, root));
  EXPECT_TRUE(subtree_has_text_13(tree, mid));
  EXPECT_FALSE(has_parent(tree, root));
  EXPECT_TRUE(has_parent(tree, deep));
  EXPECT_FALSE(has_origin(tree, root));
}

// A node can qualify by its own flags 6 and 9 or through its children. An empty holder without the
// flags does not qualify, one inline child makes it qualify, and adding a single plain child
// undoes that.
TEST_F(QueriesFixture, InlineOnly) {
  TerminalHints inline_hints;
  inline_hints.flags[6] = 1;
  inline_hints.flags[9] = 1;
  NodeKey self = add(LayoutStyle{}, std::nullopt, inline_hints);
  EXPECT_TRUE(inline_only(tree, self));
  NodeKey holder = add(LayoutStyle{});
  EXPECT_FALSE(inline_only(tree, holder));
  add(LayoutStyle{}, holder, inline_hints);
  EXPECT_TRUE(inline_only(tree, holder));
  add(LayoutStyle{}, holder);
  EXPECT_FALSE(inline_only(tree, holder));
}

TEST_F(QueriesFixture, Classification) {
  // block and line are small numbers rather than booleans, so the table compares their exact
  // values.
  struct Expected {
    bool leaf, decorative, empty;
    std::uint8_t block, line;
  };
  struct Case {
    const char* name;
    // Builds the node under test in a fresh tree.
    NodeKey (*build)(QueriesFixture&);
    Expected expected;
  };
  const Case cases[] = {
      {"measured leaf",
       [](QueriesFixture& f) {
         // Calls new_node directly because the measure context is what makes this node a leaf, and
         // add does not supply one.
         return f.tree.new_node(LayoutStyleRecord(LayoutStyle{}, false),
                                std::make_unique<MeasureContext>());
       },
       {true, false, false, 0, 0}},
      {"empty box", [](QueriesFixture& f) { return f.add(LayoutStyle{}); },
       {false, false, true, 0, 1}},
      {"box around a measured child",
       [](QueriesFixture& f) {
         NodeKey n = f.add(LayoutStyle{});
         f.tree.append_child(n, f.tree.new_node(LayoutStyleRecord(LayoutStyle{}, false),
                                                std::make_unique<MeasureContext>()));
         return n;
       },
       {false, false, false, 1, 0}},
      {"row of inline text",
       [](QueriesFixture& f) {
         NodeKey n = f.add(LayoutStyle{});
         TerminalHints t = text_13();
         // Flag 9 on the text is what this case adds; the box around it then counts as a line and
         // not as a block.
         t.flags[9] = 1;
         f.add(LayoutStyle{}, n, t);
         return n;
       },
       {false, false, false, 0, 1}},
      {"bordered box 48 pixels high around text",
       [](QueriesFixture& f) {
         LayoutStyle s = queries_sized(100, 48);
         s.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
         NodeKey n = f.add(s);
         f.add(LayoutStyle{}, n, text_13());
         return n;
       },
       {false, false, false, 1, 0}},
      {"counted mark over dropped children",
       [](QueriesFixture& f) {
         // The only child is 10 x 10 and so dropped. The node is then decorative, with neither
         // block nor line set, yet it is not reported as empty.
         TerminalHints mark;
         mark.count_a = 3;
         mark.flags[3] = 1;
         NodeKey n = f.add(LayoutStyle{}, std::nullopt, mark);
         f.add(queries_sized(10, 10), n);
         return n;
       },
       {false, true, false, 0, 0}},
  };
  for (const Case& c : cases) {
    tree = LayoutTree();
    // Has to follow the reset of the tree, since build adds its nodes to that tree and the key is
    // valid only there.
    const NodeKey n = c.build(*this);
    const Classification got = classify(tree, n);
    EXPECT_EQ(got.leaf, c.expected.leaf) << c.name;
    EXPECT_EQ(got.decorative, c.expected.decorative) << c.name;
    EXPECT_EQ(got.empty, c.expected.empty) << c.name;
    EXPECT_EQ(got.block, c.expected.block) << c.name;
    EXPECT_EQ(got.line, c.expected.line) << c.name;
  }
}

TEST(TerminalClassification, PackedLayout) {
  Classification c;
  c.leaf = true;
  c.empty = true;
  c.block = 1;
  c.line = 2;
  EXPECT_EQ(c.packed(), 0x0201010001ull);
  EXPECT_TRUE(c.block_like());
  EXPECT_TRUE(c.line_like());
  EXPECT_FALSE(Classification{}.block_like());
}

TEST_F(QueriesFixture, OutOfFlowChildrenAndLineItems) {
  // The answer is followed as children arrive: false for an empty holder, still false with just a
  // dropped child, true once an absolute child is there, and false again when a child in the flow
  // joins it.
  LayoutStyle absolute;
  absolute.position = qel_layout::Position::absolute;
  NodeKey holder = add(LayoutStyle{});
  EXPECT_FALSE(only_out_of_flow(tree, holder));
  add(queries_sized(10, 10), holder);  // dropped: not counted
  EXPECT_FALSE(only_out_of_flow(tree, holder));
  add(absolute, holder);
  EXPECT_TRUE(only_out_of_flow(tree, holder));
  add(LayoutStyle{}, holder);
  EXPECT_FALSE(only_out_of_flow(tree, holder));

  // Two line-like children: counted in a flex row, not in a block.
  TerminalHints mark;
  mark.count_a = 1;
  mark.flags[3] = 1;
  for (bool row : {true, false}) {
    tree = LayoutTree();
    NodeKey parent = add(row ? flex(FlexDirection::row) : LayoutStyle{});
    for (int i = 0; i < 2; ++i) {
      NodeKey m = add(LayoutStyle{}, parent, mark);
      // The tiny child is dropped, which leaves the mark on its parent as the thing to be counted.
      add(queries_sized(10, 10), m);
    }
    EXPECT_EQ(line_items(tree, parent), row ? 2 : 0) << row;
  }
}

TEST_F(QueriesFixture, UnboxedToMarker) {
  TerminalHints marker;
  marker.flags[18] = 1;
  NodeKey list = add(LayoutStyle{}, std::nullopt, marker);
  NodeKey plain = add(LayoutStyle{}, list);
  NodeKey item = add(LayoutStyle{}, plain);
  EXPECT_TRUE(unboxed_to_marker(tree, list));
  // The search climbs from item through plain, which draws no box, and succeeds at the marked
  // list.
  EXPECT_TRUE(unboxed_to_marker(tree, item));
  // A filled box between them decides first.
  tree.set_terminal_hints(plain, disc(0, kQueriesWhite));
  EXPECT_FALSE(unboxed_to_marker(tree, item));
  // A fill of at most 3% does not count as a box.
  tree.set_terminal_hints(plain, disc(0, 0xFFFFFF07u));
  // The alpha byte is 0x07, and 7/255 is about 2.7%, so the climb passes plain and reaches the
  // marker again.
  EXPECT_TRUE(unboxed_to_marker(tree, item));
  NodeKey lone = add(LayoutStyle{});
  // No ancestor carries the marker, so running out of parents answers false.
  EXPECT_FALSE(unboxed_to_marker(tree, lone));
}

TEST_F(QueriesFixture, LabelKind) {
  // Flag 10 makes the node a label. The answer is 2 with no text or with text lacking flag 11, and
  // 0 once that text has flag 11. Without flag 10 it is 0 as well.
  TerminalHints label;
  label.flags[10] = 1;
  NodeKey n = add(LayoutStyle{}, std::nullopt, label);
  EXPECT_EQ(label_kind(tree, n), 2);  // no text at all
  NodeKey text = add(LayoutStyle{}, n, text_13());
  EXPECT_EQ(label_kind(tree, n), 2);
  TerminalHints quiet = text_13();
  quiet.flags[11] = 1;
  tree.set_terminal_hints(text, quiet);
  EXPECT_EQ(label_kind(tree, n), 0);
  NodeKey not_label = add(LayoutStyle{});
  add(LayoutStyle{}, not_label, text_13());
  EXPECT_EQ(label_kind(tree, not_label), 0);
  // A wide leaf in front ends it.
  NodeKey iconic = add(LayoutStyle{}, std::nullopt, label);
  // Order matters here: the 20 x 20 leaf is added before the text, so it is the first thing met.
  add(queries_sized(20, 20), iconic);
  add(LayoutStyle{}, iconic, text_13());
  EXPECT_EQ(label_kind(tree, iconic), 0);
}

TEST_F(QueriesFixture, TrailingText) {
  TerminalHints text;
  text.flags[5] = 1;
  NodeKey row = add(flex(FlexDirection::row));
  add(LayoutStyle{}, row);
  NodeKey inner = add(flex(FlexDirection::row), row);
  // The leaf sits at the end of a row that is itself the last child of a row, so the query has to
  // follow last children through both levels to find it.
  NodeKey leaf = tree.new_node(LayoutStyleRecord(LayoutStyle{}, false),
                               std::make_unique<MeasureContext>());
  tree.append_child(inner, leaf);
  tree.set_terminal_hints(leaf, text);
  EXPECT_TRUE(trailing_text(tree, row));
  text.flags[13] = 1;
  tree.set_terminal_hints(leaf, text);
  EXPECT_FALSE(trailing_text(tree, row));
  NodeKey column = add(flex(FlexDirection::column));
  NodeKey t = tree.new_node(LayoutStyleRecord(LayoutStyle{}, false),
                            std::make_unique<MeasureContext>());
  tree.append_child(column, t);
  // The sixth entry is flags[5], so this is text without flag 13, the same kind the row accepted.
  // The column is what makes the difference, since the leaf asked about directly still answers
  // true.
  tree.set_terminal_hints(t, TerminalHints{.flags = {0, 0, 0, 0, 0, 1}});
  EXPECT_FALSE(trailing_text(tree, column));
  EXPECT_TRUE(trailing_text(tree, t));
}

TEST_F(QueriesFixture, CircularBadge) {
  // The bit at which a packed Classification keeps empty, that is, the lowest bit of its third
  // byte. The badge is refused when it is missing.
  constexpr std::uint64_t kEmptyBit = 1ull << 16;
  LayoutStyle ring = queries_sized(60, 60);
  ring.border = {Length::px(2), Length::px(2), Length::px(2), Length::px(2)};
  // Radius 30 is half of the 60 pixel side and the fill is zero, so the ring consists of its
  // border alone.
  TerminalHints painted = disc(30, 0);
  painted.border_mark = 1;
  NodeKey badge = add(ring, std::nullopt, painted);
  EXPECT_TRUE(is_circular_badge(tree, badge, kEmptyBit, false, std::nullopt));
  EXPECT_FALSE(is_circular_badge(tree, badge, 0, false, std::nullopt));
  LayoutStyle small = ring;
  small.size = {Length::px(40), Length::px(40)};
  NodeKey little = add(small, std::nullopt, painted);
  EXPECT_FALSE(is_circular_badge(tree, little, kEmptyBit, false, std::nullopt));
  // A percentage width needs the axis flag and a base.
  LayoutStyle wide = ring;
  wide.size = {Length::percent(0.5f), Length::automatic()};
  NodeKey pct = add(wide, std::nullopt, painted);
  // Half of 120 is 60 pixels, which fits radius 30 and passes. Half of 200 is 100, too wide for
  // that radius. With the axis flag off the base of 120 does not help.
  EXPECT_TRUE(is_circular_badge(tree, pct, kEmptyBit, true, 120.0f));
  EXPECT_FALSE(is_circular_badge(tree, pct, kEmptyBit, true, 200.0f));
  EXPECT_FALSE(is_circular_badge(tree, pct, kEmptyBit, false, 120.0f));
}

TEST_F(QueriesFixture, UnfilledChildren) {
  NodeKey parent = add(LayoutStyle{});
  TerminalHints boxed;
  boxed.flags[3] = 1;
  add(LayoutStyle{}, parent, boxed);
  // A block-like child: a box around a measured leaf, filled white.
  NodeKey block = add(LayoutStyle{}, parent, disc(0, kQueriesWhite));
  tree.append_child(block, tree.new_node(LayoutStyleRecord(LayoutStyle{}, false),
                                         std::make_unique<MeasureContext>()));
  // Against black neither child counts as unfilled: the first has flag 3, and the second is a
  // block whose white fill shows.
  EXPECT_FALSE(has_unfilled_child(tree, parent, 0, kQueriesBlack));
  EXPECT_TRUE(has_unfilled_child(tree, parent, 0, kQueriesWhite));  // white on white
  add(LayoutStyle{}, parent);  // not block-like
  // The child just added turns this from false to true against the same black backdrop.
  EXPECT_TRUE(has_unfilled_child(tree, parent, 0, kQueriesBlack));
  EXPECT_FALSE(has_unfilled_child(tree, parent, 3, kQueriesBlack));
}

TEST_F(QueriesFixture, NegativeMarginCells) {
  TerminalHints inline_hints;
  inline_hints.flags[6] = 1;
  inline_hints.flags[9] = 1;
  NodeKey outer = add(LayoutStyle{}, std::nullopt, inline_hints);
  NodeKey inner = add(LayoutStyle{}, outer, inline_hints);
  qel_layout::LayoutResult pulled;
  // Margins are ordered left, right, top, bottom. Only negative ones count: -16 pixels at 8 per
  // cell gives 2 on the left, and +3 on the right gives 0.
  pulled.margin = {-16.0f, 3.0f, 0.0f, 0.0f};
  tree.set_layout(outer, pulled);
  // The inner node's own margins are zero; its parent's left margin is two
  // cells of 8 pixels.
  EXPECT_EQ(negative_margin_cells(tree, inner, 8.0f), (std::pair<std::int32_t, std::int32_t>{2, 0}));
  qel_layout::LayoutResult slight;
  // 3/8 is 0.375 of a cell, which comes out as 0 on both sides.
  slight.margin = {-3.0f, -3.0f, 0.0f, 0.0f};  // under half a cell
  tree.set_layout(outer, slight);
  EXPECT_EQ(negative_margin_cells(tree, inner, 8.0f), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  // The walk stops at a node that is not inline-only.
  tree.set_layout(outer, pulled);
  // Clears flags 6 and 9 on the inner node, so the walk ends there and the outer node's -16 is not
  // reached.
  tree.set_terminal_hints(inner, TerminalHints{});
  EXPECT_EQ(negative_margin_cells(tree, inner, 8.0f), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

TEST_F(QueriesFixture, BesideTextAndRowSpan) {
  TerminalHints mark;
  // The two counts differ so that the result of row_span tells them apart: 1 when the mark stands
  // beside text, 3 when it does not.
  mark.count_a = 1;
  mark.count_b = 3;
  mark.flags[3] = 1;
  mark.flags[4] = 1;
  TerminalHints text14 = text_13();
  text14.flags[14] = 1;
  for (bool gapless : {true, false}) {
    tree = LayoutTree();
    LayoutStyle row = flex(FlexDirection::row);
    // The 8 pixel gap is the only difference between the rounds, and it is enough to separate the
    // mark from the text.
    if (!gapless) row.gap.width = Length::px(8);
    NodeKey parent = add(row);
    NodeKey m = add(LayoutStyle{}, parent, mark);
    add(queries_sized(10, 10), m);  // dropped: the mark is decorative
    NodeKey label = add(LayoutStyle{}, parent);
    add(LayoutStyle{}, label, text14);
    EXPECT_EQ(beside_text(tree, m), gapless) << gapless;
    EXPECT_EQ(row_span(tree, m), gapless ? 1 : 3) << gapless;
  }
  // Without flag_4 never beside text.
  tree = LayoutTree();
  NodeKey lone = add(LayoutStyle{}, std::nullopt, mark);
  // This node is a root, so it has no sibling it could stand beside.
  EXPECT_FALSE(beside_text(tree, lone));
  // Two line-like children in a row span their rows plus one between.
  NodeKey parent = add(flex(FlexDirection::row));
  TerminalHints plain_mark = mark;
  plain_mark.flags[4] = 0;
  for (int i = 0; i < 2; ++i) {
    NodeKey k = add(LayoutStyle{}, parent, plain_mark);
    add(queries_sized(10, 10), k);
  }
  // Each mark brings its count_b of 3, which makes 7 with the row between them.
  EXPECT_EQ(row_span(tree, parent), 3 + 3 + 1);
}

}  // namespace
}  // namespace qel_core::layout::terminal

namespace qel_core::layout::terminal {
namespace {

// root > parent (placement: border and padding on both sides) > [middle] >
// child, where the child draws as a block because it holds a boxed leaf.
struct BleedFixture : QueriesFixture {
  TerminalSettings settings{10.0f, 20.0f, 0x000000FFu};
  // Placeholders until build runs; it replaces the tree and assigns these keys anew.
  NodeKey root = 0, parent = 0, child = 0;

  // Call this before changing hints or adding nodes, because it starts a new tree and earlier
  // changes are lost. The placement goes on the parent alone; the optional middle node gets none.
  void build(const LayoutStyle& parent_style, std::uint32_t child_fill, bool middle,
             LayoutStyle child_style = {}, TerminalPlacement placement = framed()) {
    tree = LayoutTree();
    root = add(LayoutStyle{});
    parent = add(parent_style, root);
    tree.set_terminal_placement(parent, placement);
    NodeKey above = parent;
    if (middle) above = add(LayoutStyle{}, parent);
    TerminalHints h;
    h.fill = child_fill;
    child = add(child_style, above, h);
    TerminalHints boxed;
    // An icon of class 2 is dropped at 40 x 40 but kept at 100 x 100. The child has to hold kept
    // content, or it would not draw as a block.
    boxed.flags[1] = 2;
    boxed.flags[3] = 1;
    add(queries_sized(100, 100), child, boxed);
  }
  static TerminalPlacement framed() {
    TerminalPlacement p;
    p.border_left = p.border_right = 1;
    p.padding_left = p.padding_right = 2;
    return p;
  }
  // The last two arguments give percentages a base of 400 pixels, so a 10% margin is 40 pixels.
  BleedCells bleed(bool inside_border = true) {
    return bleed_cells(tree, child, settings, inside_border, true, 400.0f);
  }
};

TEST_F(BleedFixture, FilledBlockReachesOverABorderedParentsPadding) {
  build(LayoutStyle{}, kQueriesWhite, false);
  // Asserted first because the cells expected below mean nothing unless the child draws as a
  // block.
  ASSERT_TRUE(classify(tree, child).block_like());
  // The values are pairs per side: cells reached over on the left, padding kept on the left, then
  // the same for the right. The parent's 2 padding cells are taken on each side, while its border
  // cell is not.
  EXPECT_EQ(bleed(), (BleedCells{2, 0, 2, 0}));
  // Outside a border nothing bleeds.
  EXPECT_EQ(bleed(false), BleedCells{});
}

TEST_F(BleedFixture, UnfilledBlockTakesNothing) {
  // The fill is black on a black backdrop, so it does not show and has no reason to spread.
  build(LayoutStyle{}, kQueriesBlack, false);
  EXPECT_EQ(bleed(), BleedCells{});
}

TEST_F(BleedFixture, WalksUpThroughAnUnfilledSpanningAncestor) {
  build(LayoutStyle{}, kQueriesWhite, true);
  EXPECT_EQ(bleed(), (BleedCells{2, 0, 2, 0}));
}

TEST_F(BleedFixture, AFilledAncestorStopsTheWalk) {
  build(LayoutStyle{}, kQueriesWhite, true);
  TerminalHints h;
  h.fill = 0x808080FFu;
  // The child's parent is the middle node here. Its opaque grey ends the climb before the framed
  // parent, whose 2 cells are then not lent.
  tree.set_terminal_hints(tree.node(child).parent, h);
  EXPECT_EQ(bleed(), BleedCells{});
}

TEST_F(BleedFixture, OnlyParentsThatStretchTheChildLendTheirPadding) {
  struct Case {
    const char* name;
    LayoutStyle parent;
    bool bleeds;
  };
  LayoutStyle centred = flex(FlexDirection::column);
  // Centring leaves the child at its own width instead of stretching it, so it does not span the
  // column.
  centred.align_items = qel_layout::AlignItems::center;
  const Case cases[] = {
      {"block", LayoutStyle{}, true},
      {"column", flex(FlexDirection::column), true},
      {"row", flex(FlexDirection::row), false},
      {"centred column", centred, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.parent, kQueriesWhite, false);
    EXPECT_EQ(bleed(), c.bleeds ? (BleedCells{2, 0, 2, 0}) : BleedCells{});
  }
}

TEST_F(BleedFixture, AMarginKeepsItsOwnSideInPlace) {
  LayoutStyle s;
  s.margin.left = Length::px(8);
  build(LayoutStyle{}, kQueriesWhite, false, s);
  // The left margin holds that side at 0 while the right still takes its 2 cells; the sides are
  // decided separately.
  EXPECT_EQ(bleed(), (BleedCells{0, 0, 2, 0}));
  // A percentage margin counts only against a known base.
  s.margin.left = Length::percent(0.1f);
  build(LayoutStyle{}, kQueriesWhite, false, s);
  EXPECT_EQ(bleed(), (BleedCells{0, 0, 2, 0}));
  // With the percentage flag off the 10% margin is not resolved, so the left side reaches out
  // again.
  EXPECT_EQ(bleed_cells(tree, child, settings, true, false, 400.0f), (BleedCells{2, 0, 2, 0}));
}

TEST_F(BleedFixture, AnUnborderedMarkerParentLendsPaddingToItsChild) {
  TerminalPlacement padded;
  padded.padding_left = 3;
  build(LayoutStyle{}, kQueriesBlack, false, LayoutStyle{}, padded);
  TerminalHints marker;
  marker.flags[18] = 1;
  // Set after build, which would otherwise throw the hints away with the old tree.
  tree.set_terminal_hints(parent, marker);
  // The child itself is unboxed to the marker and its fill does not show.
  EXPECT_EQ(bleed(), BleedCells{});
  // A child whose content is all boxed keeps no padding of its own (quiet);
  // one holding loose text keeps its content in place.
  build(LayoutStyle{}, kQueriesWhite, false, LayoutStyle{}, padded);
  tree.set_terminal_hints(parent, marker);
  EXPECT_EQ(bleed(), (BleedCells{3, 0, 0, 0}));
  TerminalHints text;
  text.flags[5] = 1;
  add(LayoutStyle{}, child, text);
  // The fill still reaches 3 cells to the left, and the child now keeps 3 cells of padding, so its
  // loose text stays in the column where it was.
  EXPECT_EQ(bleed(), (BleedCells{3, 3, 0, 0}));
}

TEST_F(BleedFixture, AbsoluteNodesDoNotBleed) {
  LayoutStyle s;
  s.position = qel_layout::Position::absolute;
  // The same white block in the flow would take 2 cells on each side; its position alone rules
  // that out.
  build(LayoutStyle{}, kQueriesWhite, false, s);
  EXPECT_EQ(bleed(), BleedCells{});
}

}  // namespace
}  // namespace qel_core::layout::terminal

namespace qel_core::layout::terminal {
namespace {

// Block byte set to 1 in the packed classification. Passing it directly lets a test treat a node
// as a block without building the content that would make it one.
constexpr std::uint64_t kBlockFlags = 1ull << 24;

LayoutStyle boxed(float border, float padding_x, float padding_y) {
  LayoutStyle s;
  s.border = {Length::px(border), Length::px(border), Length::px(border), Length::px(border)};
  // Paddings are ordered left, right, top, bottom, so padding_x serves the sides and padding_y the
  // top and bottom.
  s.padding = {Length::px(padding_x), Length::px(padding_x), Length::px(padding_y),
               Length::px(padding_y)};
  return s;
}

TEST_F(QueriesFixture, BoxCellsByFillClassAndStyle) {
  // With cells of 10 x 20, a filled box turns 12 pixels at the side (1.2 columns) into 2 cells and
  // 5 pixels into 1. Vertically, 12 pixels (0.6 rows) give 1 and 5 pixels give 0. A framed block
  // turns 24 pixels (2.4 columns) into 2.
  const TerminalSettings settings{10.0f, 20.0f, kQueriesBlack};
  TerminalHints marked;
  marked.flags[12] = 1;
  TerminalHints white;
  white.fill = kQueriesWhite;
  TerminalHints rows;
  rows.flags[8] = 1;
  LayoutStyle round = boxed(1, 0, 0);
  // A radius of 50 on a 100 x 100 box makes a circle, whose 1 pixel border then takes no cells.
  round.size = {Length::px(100), Length::px(100)};
  TerminalHints disc_hints;
  disc_hints.radius = 50;
  struct Case {
    const char* name;
    LayoutStyle style;
    TerminalHints hints;
    // The classification and the filled state are handed to box_cells as arguments, so they need
    // not agree with the node's own content or hints.
    std::uint64_t flags;
    bool filled;
    // Four border cells come first, then the padding cells, both as left, right, top, bottom. An
    // empty pair of braces means no cells at all.
    BoxCells expected;
  };
  const Case cases[] = {
      {"filled wide paddings", boxed(0, 12, 12), {}, kBlockFlags, true, {0, 0, 0, 0, 2, 2, 1, 1}},
      {"filled thin paddings", boxed(0, 5, 5), {}, kBlockFlags, true, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"filled marked", boxed(0, 5, 5), marked, kBlockFlags, true, {0, 0, 0, 0, 1, 2, 0, 0}},
      // A filled box keeps its borders only around marked content.
      {"filled borders", boxed(1, 0, 0), {}, kBlockFlags, true, {}},
      {"framed block", boxed(1, 24, 12), {}, kBlockFlags, false, {1, 1, 1, 1, 2, 2, 1, 1}},
      {"framed block 8px", boxed(1, 8, 8), {}, kBlockFlags, false, {1, 1, 1, 1, 1, 1, 0, 0}},
      // Not framed: no borders, and paddings of a non-block are one cell.
      {"unframed", boxed(1, 24, 12), {}, 0, false, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"unframed fill", boxed(0, 5, 0), white, 0, false, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"unframed no fill", boxed(0, 5, 0), {}, 0, false, {}},
      {"circle", round, disc_hints, kBlockFlags, false, {}},
      {"rows of padding", boxed(0, 0, 40), rows, 0, false, {0, 0, 0, 0, 0, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = LayoutTree();
    NodeKey root = add(LayoutStyle{});
    NodeKey node = add(c.style, root, c.hints);
    EXPECT_EQ(box_cells(tree, node, c.flags, true, 400.0f, settings, false, c.filled),
              c.expected);
  }
}

TEST_F(QueriesFixture, ThinPaddingCountsBesideABareParentBorder) {
  const TerminalSettings settings{10.0f, 20.0f, kQueriesBlack};
  TerminalPlacement bare;
  // Border cells without any padding cells. Next to such a border the children's 5 pixel padding,
  // half a column, counts as a full cell.
  bare.border_left = bare.border_right = 1;
  for (auto direction : {FlexDirection::row, FlexDirection::row_reverse, FlexDirection::column}) {
    SCOPED_TRACE(static_cast<int>(direction));
    tree = LayoutTree();
    NodeKey parent = add(flex(direction));
    tree.set_terminal_placement(parent, bare);
    NodeKey first = add(boxed(0, 5, 0), parent);
    NodeKey last = add(boxed(0, 5, 0), parent);
    const auto box = [&](NodeKey k) { return box_cells(tree, k, 0, true, 400.0f, settings, false, false); };
    if (direction == FlexDirection::column) {
      EXPECT_EQ(box(first), (BoxCells{0, 0, 0, 0, 1, 1, 0, 0}));
      EXPECT_EQ(box(last), (BoxCells{0, 0, 0, 0, 1, 1, 0, 0}));
    } else {
      // Only the side that touches the parent's border gets the cell. In a row the first child
      // touches the left and the last the right; a reversed row swaps them, and in a column each
      // child touches both.
      const bool reverse = direction == FlexDirection::row_reverse;
      EXPECT_EQ(box(first), reverse ? (BoxCells{0, 0, 0, 0, 0, 1, 0, 0}) : (BoxCells{0, 0, 0, 0, 1, 0, 0, 0}));
      EXPECT_EQ(box(last), reverse ? (BoxCells{0, 0, 0, 0, 1, 0, 0, 0}) : (BoxCells{0, 0, 0, 0, 0, 1, 0, 0}));
    }
  }
}

TEST_F(QueriesFixture, BoxPaddingsRiseToTheBleedPaddings) {
  // A root standing for an origin with negative margins keeps that many
  // cells of padding on each side.
  const TerminalSettings settings{10.0f, 20.0f, kQueriesBlack};
  TerminalHints inline_hints;
  inline_hints.flags[6] = inline_hints.flags[9] = 1;
  NodeKey origin = add(LayoutStyle{}, std::nullopt, inline_hints);
  qel_layout::LayoutResult pulled;
  pulled.margin = {-30.0f, 0.0f, 0.0f, 0.0f};
  tree.set_layout(origin, pulled);
  NodeKey root = add(LayoutStyle{});
  // Links the root to a separate root of the same tree, whose margins are then read in its place:
  // -30 pixels at 10 per cell gives 3.
  tree.node_mut(root).set_origin(static_cast<std::uint32_t>(origin));
  EXPECT_EQ(bleed_cells(tree, root, settings, false, true, std::nullopt), (BleedCells{0, 3, 0, 0}));
  // The root's style has no padding at all, so the 3 cells on the left come entirely from the
  // bleed padding.
  EXPECT_EQ(box_cells(tree, root, 0, true, std::nullopt, settings, false, false),
            (BoxCells{0, 0, 0, 0, 3, 0, 0, 0}));
}

}  // namespace
}  // namespace qel_core::layout::terminal

namespace qel_core::layout::terminal {
namespace {

// outer > middle > inner > boxed leaf: the middle and inner nodes draw as
// blocks because each holds kept content.
TEST_F(QueriesFixture, SingleChildBoxFollowsOnlyChildren) {
  const TerminalSettings settings{10.0f, 20.0f, kQueriesBlack};
  TerminalHints leaf;
  leaf.flags[1] = 2;
  leaf.flags[3] = 1;
  struct Case {
    const char* name;
    LayoutStyle middle;
    LayoutStyle inner;
    bool second_child;
    bool expected;
  };
  // The walk goes down while there is exactly one child and nothing drawn on it, and succeeds at
  // the first border. Padding of 24 pixels on the middle node ends it before the bordered inner
  // one, and a second child under outer keeps it from starting.
  const Case cases[] = {
      {"border below a bare child", LayoutStyle{}, boxed(1, 0, 0), false, true},
      {"border on the only child", boxed(1, 0, 0), LayoutStyle{}, false, true},
      {"padding first", boxed(0, 24, 0), boxed(1, 0, 0), false, false},
      {"no box anywhere", LayoutStyle{}, LayoutStyle{}, false, false},
      {"two children", LayoutStyle{}, boxed(1, 0, 0), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = LayoutTree();
    NodeKey outer = add(LayoutStyle{});
    NodeKey middle = add(c.middle, outer);
    NodeKey inner = add(c.inner, middle);
    add(queries_sized(100, 100), inner, leaf);
    if (c.second_child) add(queries_sized(100, 100), outer, leaf);
    // Guards the setup: the middle node has to draw as a block, and block is a number whose lowest
    // bit is tested here.
    ASSERT_TRUE(classify(tree, middle).block & 1);
    EXPECT_EQ(single_child_box(tree, outer, settings, false, true, 400.0f), c.expected);
  }
}

}  // namespace
}  // namespace qel_core::layout::terminal
