#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qel_core/layout/layout_tree.h"
#include "qel_layout/leaf_layout.h"

namespace qel_core::layout {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::Length;
using qel_layout::LayoutInputs;
using qel_layout::LayoutStyle;
using qel_layout::Position;
using qel_layout::RunMode;

// Text-like content: 10 px per character on one line, wrapping at the
// available width in 20 px lines.
class TextMeasure final : public MeasureServices {
 public:
  int calls = 0;
  AxisPair<float> measure(NodeKey, const MeasureContext& context,
                          AxisPair<std::optional<float>> known,
                          AxisPair<AvailableSpace> available) override {
    ++calls;
    float full = 10.0f * static_cast<float>(context.detail);
    float width = known.width.value_or(
        available.width.is_definite() ? std::fmin(full, available.width.value) : full);
    float lines = width > 0 ? std::ceil(full / width) : 1;
    return {width, known.height.value_or(20.0f * lines)};
  }
};

std::unique_ptr<MeasureContext> text(std::uint32_t chars) {
  auto c = std::make_unique<MeasureContext>();
  c->kind = 1;
  c->detail = chars;
  return c;
}

// A leaf 8 px high and `fraction` of its container wide.
LayoutStyle leaf_8px_high(float fraction) {
  LayoutStyle style;
  style.size.width = Length::percent(fraction);
  style.size.height = Length::px(8);
  return style;
}

struct DispatchFixture : ::testing::Test {
  LayoutTree tree;
  TextMeasure services;
  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt,
              std::unique_ptr<MeasureContext> measure = {}) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style), std::move(measure));
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  void layout(NodeKey root, float w = 800, float h = 600) {
    tree.layout_root(&services, root, AvailableSpace::definite(w), AvailableSpace::definite(h));
  }
};

// Full-layout inputs in a containing block `parent` wide, and the same in
// one 200 wide with the width known.
LayoutInputs within(float parent) {
  LayoutInputs in;
  in.parent_width = parent;
  in.available_width = AvailableSpace::definite(parent);
  return in;
}
LayoutInputs known(float width) {
  LayoutInputs in = within(200);
  in.known_width = width;
  return in;
}

LayoutStyle card(float w, float h) {
  LayoutStyle s;
  s.position = Position::relative;
  s.size = {Length::px(w), Length::px(h)};
  s.flex_shrink = 0;
  return s;
}

// The flex wrapper in a 300 x 300 space: a row fills the space's width and
// its growing child the row's free space, whether or not the child's content
// fits (a child that cannot shrink keeps its size); a column takes its
// content's height, not the space's, and keeps the space's width when its
// child is wider.
TEST_F(DispatchFixture, TheFlexWrapperSizesContainersByTheirContentWithinTheSpace) {
  using qel_layout::FlexDirection;
  using qel_layout::FlexWrap;
  struct Case {
    const char* name;
    FlexDirection direction;
    FlexWrap wrap;
    float grow;
    float child_width;  // a fixed child this wide and 10 high; 0: text of 5 characters (50 x 20)
    AxisPair<float> container;
    AxisPair<float> child;
  };
  const Case cases[] = {
      {"row, growing child, content within the space", FlexDirection::row, FlexWrap::nowrap, 1, 0, {300, 20}, {300, 20}},
      {"row, growing child wider than the space", FlexDirection::row, FlexWrap::nowrap, 1, 500, {300, 10}, {500, 10}},
      {"row, no growing child", FlexDirection::row, FlexWrap::nowrap, 0, 0, {300, 20}, {50, 20}},
      {"row that wraps, growing child", FlexDirection::row, FlexWrap::wrap, 1, 500, {300, 10}, {500, 10}},
      {"column with a child wider than the space", FlexDirection::column, FlexWrap::nowrap, 0, 500, {300, 10},
       {500, 10}},
      {"column with a narrow child", FlexDirection::column, FlexWrap::nowrap, 0, 100, {300, 10}, {100, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = LayoutTree();
    LayoutStyle container;
    container.display = Display::flex;
    container.flex_direction = c.direction;
    container.flex_wrap = c.wrap;
    NodeKey root = add(container);
    LayoutStyle child;
    child.flex_grow = c.grow;
    child.flex_shrink = 0;
    if (c.child_width > 0) child.size = {Length::px(c.child_width), Length::px(10)};
    const NodeKey kid = add(child, root, c.child_width > 0 ? nullptr : text(5));
    LayoutContext context(tree, &services);
    LayoutInputs in = within(300);
    in.available_height = AvailableSpace::definite(300);
    const auto out = tree.dispatch_layout(context, root, in, nullptr);
    EXPECT_EQ(out.size.width, c.container.width);
    EXPECT_EQ(out.size.height, c.container.height);
    EXPECT_EQ(tree.node(kid).layout.size.width, c.child.width);
    EXPECT_EQ(tree.node(kid).layout.size.height, c.child.height);
  }
}

TEST_F(DispatchFixture, AnUnchangedTreeIsAnsweredFromTheCacheAndADirtyLeafRelaysOutItsBoundary) {
  LayoutStyle row;
  row.display = Display::flex;
  NodeKey root = add(row);
  std::vector<NodeKey> cards, leaves;
  for (int i = 0; i < 4; ++i) {
    cards.push_back(add(card(100, 100), root));
    leaves.push_back(add(LayoutStyle{}, cards.back(), text(5)));
  }
  layout(root);
  std::uint64_t first = tree.layouts_computed();
  EXPECT_GT(first, 0u);
  layout(root);
  EXPECT_EQ(tree.layouts_computed(), first);

  tree.node_mut(leaves[2]).measure()->detail = 30;  // the text grows
  tree.mark_dirty(leaves[2]);
  ASSERT_EQ(tree.relayout_roots(), (std::vector<NodeKey>{cards[2]}));
  EXPECT_TRUE(tree.relayout_queued_roots(&services));
  EXPECT_TRUE(tree.relayout_roots().empty());
  EXPECT_FALSE(tree.node(cards[2]).queued);
  // The card and its leaf (block layout may measure the leaf more than once).
  std::uint64_t relayout = tree.layouts_computed() - first;
  EXPECT_GE(relayout, 2u);
  EXPECT_LE(relayout, 4u);
  EXPECT_EQ(tree.node(leaves[2]).layout.size.height, 60);  // 300 px of text in 100 px
  EXPECT_EQ(tree.node(cards[2]).layout.x, 200);
}

TEST_F(DispatchFixture, ParentSizesOnlyKeyNodesWhoseSizesHavePercentages) {
  for (bool relative : {false, true}) {
    tree = LayoutTree();
    LayoutStyle s;
    s.size.width = relative ? Length::percent(0.5f) : Length::px(40);
    NodeKey n = add(s);
    LayoutContext context(tree, &services);
    LayoutInputs in;
    in.run_mode = RunMode::size_only;
    in.available_width = AvailableSpace::definite(600);
    in.parent_width = 300;
    tree.dispatch_layout(context, n, in, nullptr);
    in.parent_width = 500;
    std::uint64_t before = tree.layouts_computed();
    auto out = tree.dispatch_layout(context, n, in, nullptr);
    EXPECT_EQ(tree.layouts_computed() - before, relative ? 1u : 0u);
    EXPECT_EQ(out.size.width, relative ? 250 : 40);
  }
}

TEST_F(DispatchFixture, ADisplayNoneSubtreeIsLaidOutAsNothing) {
  NodeKey root = add(LayoutStyle{});
  NodeKey box = add(card(50, 50), root);
  NodeKey inner = add(card(20, 20), box);
  layout(root);
  ASSERT_EQ(tree.node(inner).layout.size.width, 20);
  LayoutStyle hidden = card(50, 50);
  hidden.display = Display::none;
  tree.set_style(box, LayoutStyleRecord(hidden));
  layout(root);
  EXPECT_EQ(tree.node(box).result(), qel_layout::LayoutResult{});
  EXPECT_EQ(tree.node(inner).result(), qel_layout::LayoutResult{});
  EXPECT_FALSE(tree.node(inner).has_last_layout);
}

TEST_F(DispatchFixture, AGridContainerPlacesItsItemsInTracks) {
  // Two 100 px columns with a 10 px gap: the third item starts the second row.
  LayoutStyle grid;
  grid.display = Display::grid;
  grid.size.width = Length::px(210);
  qel_layout::TemplateEntry column;
  column.tracks = {qel_layout::TrackSize::of(qel_layout::TrackBreadth::px(100))};
  grid.grid_template.width.entries = {column, column};
  grid.gap.width = Length::px(10);
  NodeKey root = add(grid);
  NodeKey a = add(card(30, 40), root);
  NodeKey b = add(card(30, 20), root);
  NodeKey c = add(card(30, 20), root);
  layout(root);
  EXPECT_EQ(tree.node(a).layout.x, 0);
  EXPECT_EQ(tree.node(b).layout.x, 110);
  EXPECT_EQ(tree.node(b).layout.y, 0);
  EXPECT_EQ(tree.node(c).layout.x, 0);
  EXPECT_EQ(tree.node(c).layout.y, 40);
  EXPECT_EQ(tree.node(root).layout.size.height, 60);
}

// Leaves without content of the same style record share the last one's
// layout only for inputs alike bit for bit: each step's output must be what
// the leaf algorithm answers for that leaf alone, whichever leaf came
// before (same style and inputs; other inputs; another style; a zero of the
// other sign), and a leaf with content after an empty one of the same style
// and inputs is measured.
TEST_F(DispatchFixture, EmptyLeavesOfOneStyleShareALayoutOnlyForTheSameInputs) {
  LayoutStyle half = leaf_8px_high(0.5f);
  LayoutStyle fifth = leaf_8px_high(0.2f);
  const NodeKey a = add(half), b = add(half), c = add(fifth);
  const NodeKey empty = add(LayoutStyle{}), content = add(LayoutStyle{}, std::nullopt, text(4));
  ASSERT_EQ(tree.node(a).style.get(), tree.node(b).style.get()) << "equal styles share one record";
  ASSERT_EQ(tree.node(empty).style.get(), tree.node(content).style.get());
  struct Step {
    const char* what;
    NodeKey leaf;
    LayoutInputs in;
    float width;
  };
  const Step steps[] = {
      {"the first leaf", a, within(200), 100},
      {"a second leaf of the style, the same inputs", b, within(200), 100},
      {"the same leaf in a wider parent", b, within(300), 150},
      {"another style, the same inputs", c, within(300), 60},
      {"the first style again", a, within(300), 150},
      {"a known width of zero", a, known(0.0f), 0},
      {"the same of the other sign", b, known(-0.0f), 0},
      {"and back", a, known(0.0f), 0},
  };
  LayoutContext context(tree, &services);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const qel_layout::LayoutOutput out = tree.leaf_layout(context, step.leaf, step.in, false);
    const qel_layout::LayoutOutput alone =
        qel_layout::compute_leaf_layout(step.in, tree.node(step.leaf).style->layout, nullptr);
    EXPECT_EQ(out.size.width, step.width);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out.size.width), std::bit_cast<std::uint32_t>(alone.size.width));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out.size.height), std::bit_cast<std::uint32_t>(alone.size.height));
    EXPECT_TRUE(out == alone);
  }
  EXPECT_EQ(tree.leaf_layout(context, empty, within(300), false).size.height, 0);
  EXPECT_EQ(tree.leaf_layout(context, content, within(300), false).size.height, 20) << "one line of text";
}

// A leaf laid out in full from its style alone repeats the last such leaf
// of its tree when its record and inputs are that leaf's bit for bit. The
// same steps run on two trees: on one each step follows the one before, on
// the other a leaf of another style is laid out between them, so that no
// step repeats the last leaf. Each step must answer the same output and
// leave its node (its last layout, its cache's final key, its leaf log) as
// the other tree's, whatever came before: fresh leaves of one style and
// inputs, other inputs, zeros of both signs, NaN, another style, a leaf
// laid out again with new inputs, a leaf with content. Laid out again
// afterwards, every node is answered as the other tree's is.
TEST(RepeatedLeaves, LayOutAsLeavesLaidOutApart) {
  LayoutStyle half = leaf_8px_high(0.5f);
  LayoutStyle fifth = leaf_8px_high(0.2f);
  fifth.margin.left = Length::px(3);
  LayoutStyle decoy;
  decoy.size.height = Length::px(5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Node { kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kText, kTextToo, kNodes };
  struct Step {
    const char* what;
    int node;
    LayoutInputs in;
  };
  const Step steps[] = {
      {"the first leaf", kA, within(200)},
      {"a fresh leaf of the style, the same inputs", kB, within(200)},
      {"a third", kC, within(200)},
      {"a known width of zero", kD, known(0.0f)},
      {"of the other sign", kE, known(-0.0f)},
      {"another style, the same inputs", kF, known(-0.0f)},
      {"the first style again", kG, known(-0.0f)},
      {"a leaf laid out before, in a wider parent", kB, within(300)},
      {"a fresh leaf in the wider parent", kH, within(300)},
      {"the first leaf in the wider parent", kA, within(300)},
      {"a NaN width", kI, known(nan)},
      {"a NaN width again", kJ, known(nan)},
      {"a leaf with content of the style", kText, within(300)},
      {"another", kTextToo, within(300)},
  };
  struct Side {
    LayoutTree tree;
    TextMeasure services;
    NodeKey nodes[kNodes] = {};
    NodeKey between = 0;
  };
  Side repeating, apart;
  for (Side* side : {&repeating, &apart}) {
    for (int i = 0; i < kNodes; ++i) {
      const bool content = i == kText || i == kTextToo;
      side->nodes[i] =
          side->tree.new_node(LayoutStyleRecord(i == kF ? fifth : half), content ? text(4) : nullptr);
    }
    side->between = side->tree.new_node(LayoutStyleRecord(decoy));
  }
  ASSERT_EQ(repeating.tree.node(repeating.nodes[kA]).style.get(), repeating.tree.node(repeating.nodes[kB]).style.get());
  LayoutContext repeating_context(repeating.tree, &repeating.services);
  LayoutContext apart_context(apart.tree, &apart.services);
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    apart.tree.dispatch_layout(apart_context, apart.between, within(100), nullptr);
    const std::uint64_t computed_before = apart.tree.layouts_computed();
    const std::uint64_t repeating_before = repeating.tree.layouts_computed();
    const qel_layout::LayoutOutput want =
        apart.tree.dispatch_layout(apart_context, apart.nodes[step.node], step.in, nullptr);
    const qel_layout::LayoutOutput got =
        repeating.tree.dispatch_layout(repeating_context, repeating.nodes[step.node], step.in, nullptr);
    EXPECT_EQ(bits(got.size.width), bits(want.size.width));
    EXPECT_EQ(bits(got.size.height), bits(want.size.height));
    EXPECT_TRUE(got == want || (std::isnan(got.size.width) && std::isnan(want.size.width)));
    EXPECT_EQ(repeating.tree.layouts_computed() - repeating_before, apart.tree.layouts_computed() - computed_before);
  }
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(testing::Message() << "node " << i);
    const LayoutNode& got = repeating.tree.node(repeating.nodes[i]);
    const LayoutNode& want = apart.tree.node(apart.nodes[i]);
    ASSERT_EQ(got.has_last_layout, want.has_last_layout);
    if (!got.has_last_layout) continue;
    EXPECT_TRUE(got.last_layout->inputs == want.last_layout->inputs || i == kI || i == kJ);
    EXPECT_EQ(bits(got.last_layout->output.size.width), bits(want.last_layout->output.size.width));
    EXPECT_EQ(bits(got.last_layout->output.size.height), bits(want.last_layout->output.size.height));
    EXPECT_EQ(got.cache.final_valid, want.cache.final_valid);
    EXPECT_EQ(got.cache.final_mode_key, want.cache.final_mode_key);
    ASSERT_EQ(got.cache.leaf_log.has_value(), want.cache.leaf_log.has_value());
    ASSERT_EQ(got.cache.leaf_log.size(), want.cache.leaf_log.size());
    for (std::size_t e = 0; e < got.cache.leaf_log.size(); ++e) {
      const LayoutInputs& g = *(got.cache.leaf_log.begin() + e);
      const LayoutInputs& w = *(want.cache.leaf_log.begin() + e);
      EXPECT_EQ(bits(g.known_width.value_or(1)), bits(w.known_width.value_or(1)));
      EXPECT_EQ(bits(g.parent_width.value_or(1)), bits(w.parent_width.value_or(1)));
    }
  }
  // Fresh leaves of one style and inputs hold one last layout between them.
  EXPECT_EQ(repeating.tree.node(repeating.nodes[kB]).last_layout.block(),
            repeating.tree.node(repeating.nodes[kH]).last_layout.block());
  // Each node laid out again as it last was is answered by its cache as
  // the other tree's is.
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(testing::Message() << "again, node " << i);
    const Step* last = nullptr;
    for (const Step& step : steps) {
      if (step.node == i) last = &step;
    }
    if (!last) continue;
    const std::uint64_t computed_before = apart.tree.layouts_computed();
    const std::uint64_t repeating_before = repeating.tree.layouts_computed();
    apart.tree.dispatch_layout(apart_context, apart.nodes[i], last->in, nullptr);
    repeating.tree.dispatch_layout(repeating_context, repeating.nodes[i], last->in, nullptr);
    EXPECT_EQ(repeating.tree.layouts_computed() - repeating_before, apart.tree.layouts_computed() - computed_before);
    // A last layout is shared by inputs equal as floats, so a leaf given a
    // negative zero may hold the block of a positive one, which its cache
    // key (the bits) then misses, on either tree; NaN never matches.
    const bool exact_key = i != kE && i != kF && i != kG && i != kI && i != kJ;
    if (exact_key) {
      EXPECT_EQ(repeating.tree.layouts_computed(), repeating_before) << "from the cache";
    }
  }
}

// A wrapping row of equal cells (each holding one box) laid out again at
// another width takes each cell's cache answer from the cell before it,
// which held the same last layout. Through resizes and changes to single
// cells (a new size, a border, its box grown, its cache cleared, hiding
// one, its old style back) every cell and box must be placed and sized as
// in a tree laid out once, at that width, with the same styles, and keep
// the same last layout.
TEST(RepeatedCacheAnswers, PlaceEveryCellAsAFreshLayoutDoes) {
  using qel_layout::FlexWrap;
  constexpr int kCells = 12;
  LayoutStyle row;
  row.display = Display::flex;
  row.flex_wrap = FlexWrap::wrap;
  struct Cell {
    float width = 8;
    bool hidden = false;
    float border = 0;
    float content = 4;  // the box's width
  };
  auto cell_style = [](const Cell& c) {
    LayoutStyle style;
    style.display = c.hidden ? Display::none : Display::flex;
    style.size.width = Length::px(c.width);
    style.size.height = Length::px(8);
    style.margin = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    style.border = {Length::px(c.border), Length::px(c.border), Length::px(c.border), Length::px(c.border)};
    return style;
  };
  auto box_style = [](const Cell& c) {
    LayoutStyle style;
    style.size.width = Length::px(c.content);
    style.size.height = Length::px(4);
    style.flex_shrink = 0;
    return style;
  };
  struct Step {
    const char* what;
    float width;
    int cell;  // -1: no cell changes
    Cell change;
    bool clear = false;  // the cell's cache cleared instead
  };
  const Step steps[] = {
      {"the first layout", 60, -1, {}},
      {"wider", 100, -1, {}},
      {"narrower again", 60, -1, {}},
      {"one cell wider", 60, 5, {14}},
      {"a resize with it", 100, -1, {}},
      {"its old style back", 100, 5, {}},
      {"a resize after that", 60, -1, {}},
      {"another cell's cache cleared", 60, 3, {}, true},
      {"a cell given a border", 100, 9, {8, false, 2}},
      {"a resize with it", 60, -1, {}},
      {"a cell's box grown past it", 60, 2, {8, false, 0, 20}},
      {"a resize with it", 100, -1, {}},
      {"one cell hidden", 100, 7, {8, true}},
      {"shown again", 60, 7, {}},
      {"and a last resize", 100, -1, {}},
  };
  struct Row {
    LayoutTree tree;
    NodeKey root = 0;
    NodeKey cells[kCells] = {};
    NodeKey boxes[kCells] = {};
  };
  auto build = [&](Row& r, const Cell (&cells)[kCells]) {
    r.root = r.tree.new_node(LayoutStyleRecord(row));
    for (int i = 0; i < kCells; ++i) {
      r.cells[i] = r.tree.new_node(LayoutStyleRecord(cell_style(cells[i])));
      r.boxes[i] = r.tree.new_node(LayoutStyleRecord(box_style(cells[i])));
      r.tree.append_child(r.cells[i], r.boxes[i]);
      r.tree.append_child(r.root, r.cells[i]);
    }
  };
  TextMeasure services;
  Cell cells[kCells];
  Row kept;
  build(kept, cells);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.cell >= 0 && step.clear) {
      kept.tree.mark_dirty(kept.cells[step.cell]);
    } else if (step.cell >= 0) {
      cells[step.cell] = step.change;
      kept.tree.set_style(kept.cells[step.cell], LayoutStyleRecord(cell_style(step.change)));
      kept.tree.set_style(kept.boxes[step.cell], LayoutStyleRecord(box_style(step.change)));
    }
    kept.tree.layout_root(&services, kept.root, AvailableSpace::definite(step.width), AvailableSpace::definite(600));
    Row fresh;
    build(fresh, cells);
    fresh.tree.layout_root(&services, fresh.root, AvailableSpace::definite(step.width), AvailableSpace::definite(600));
    for (int i = 0; i < kCells; ++i) {
      SCOPED_TRACE(testing::Message() << "cell " << i);
      for (const auto& [got_key, want_key] : {std::pair{kept.cells[i], fresh.cells[i]}, {kept.boxes[i], fresh.boxes[i]}}) {
        const LayoutNode& got = kept.tree.node(got_key);
        const LayoutNode& want = fresh.tree.node(want_key);
        EXPECT_EQ(got.layout.x, want.layout.x);
        EXPECT_EQ(got.layout.y, want.layout.y);
        EXPECT_EQ(got.layout.size.width, want.layout.size.width);
        EXPECT_TRUE(got.result() == want.result());
        ASSERT_EQ(got.has_last_layout, want.has_last_layout);
        if (got.has_last_layout) EXPECT_TRUE(got.last_layout.get() == want.last_layout.get());
      }
    }
  }
}

TEST_F(DispatchFixture, TheLeafLogTurnsItselfOffAtTheNinthDistinctInput) {
  NodeKey leaf = add(LayoutStyle{}, std::nullopt, text(4));
  LayoutContext context(tree, &services);
  LayoutInputs in;
  in.run_mode = RunMode::size_only;
  for (int i = 0; i < 8; ++i) {
    in.available_width = AvailableSpace::definite(10.0f + float(i));
    tree.leaf_layout(context, leaf, in, false);
    tree.leaf_layout(context, leaf, in, false);  // a repeat records nothing
  }
  ASSERT_TRUE(tree.node(leaf).cache.leaf_log);
  EXPECT_EQ(tree.node(leaf).cache.leaf_log->size(), 8u);
  in.available_width = AvailableSpace::definite(99);
  tree.leaf_layout(context, leaf, in, false);
  EXPECT_FALSE(tree.node(leaf).cache.leaf_log);
  tree.clear_cache(leaf);
  EXPECT_TRUE(tree.node(leaf).cache.leaf_log);
}

TEST_F(DispatchFixture, MeasuringAnAxisAsksTheContentWhateverTheNodesOwnSize) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle fixed;
  fixed.size.height = qel_layout::Length::px(10);
  NodeKey para = add(fixed, root, text(40));  // 400 px of text
  LayoutContext context(tree, &services);
  EXPECT_FALSE(tree.measure_axis(context, para, LayoutTree::Axis::vertical, 100)) << "never laid out";
  layout(root, 200);
  ASSERT_EQ(tree.node(para).layout.size.height, 10);
  const std::optional<float> height = tree.measure_axis(context, para, LayoutTree::Axis::vertical, 100);
  ASSERT_TRUE(height);
  EXPECT_EQ(*height, 40) << "the content's two lines, not the fixed 10";
  EXPECT_EQ(tree.measure_axis_capped(context, para, LayoutTree::Axis::vertical, 100), 10.0f)
      << "a cap keeps the node's own size";
  EXPECT_TRUE(tree.node(para).cache.final_valid);
}

TEST_F(DispatchFixture, MeasuringUnderACapLeavesTheNodesOwnStateAlone) {
  NodeKey root = add(LayoutStyle{});
  NodeKey para = add(LayoutStyle{}, root, text(40));  // 400 px of text
  LayoutContext context(tree, &services);
  EXPECT_FALSE(tree.measure_axis_capped(context, para, LayoutTree::Axis::vertical, 10));
  layout(root, 200);
  ASSERT_EQ(tree.node(para).layout.size.height, 40);
  SharedLayoutStyle style = tree.node(para).style;
  auto height = tree.measure_axis_capped(context, para, LayoutTree::Axis::vertical, 30);
  ASSERT_TRUE(height);
  EXPECT_EQ(*height, 30);
  auto width = tree.measure_axis_capped(context, para, LayoutTree::Axis::horizontal, 100);
  ASSERT_TRUE(width);
  EXPECT_EQ(*width, 100);
  EXPECT_TRUE(tree.node(para).style == style);
  EXPECT_TRUE(tree.node(para).cache.final_valid);
}

TEST_F(DispatchFixture, APositionedNodePlacesItsAbsoluteDescendants) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle container = card(200, 100);
  container.margin.left = Length::px(30);
  NodeKey c = add(container, root);
  LayoutStyle abs;
  abs.position = Position::absolute;
  abs.inset.right = Length::px(10);
  abs.inset.bottom = Length::px(5);
  abs.size = {Length::px(40), Length::px(20)};
  NodeKey a = add(abs, c);
  layout(root);
  EXPECT_EQ(tree.node(a).layout.x, 150);
  EXPECT_EQ(tree.node(a).layout.y, 75);
}

TEST_F(DispatchFixture, ARootThatStoppedBeingABoundaryAsksForAWholePass) {
  LayoutStyle row;
  row.display = Display::flex;
  NodeKey root = add(row);
  NodeKey item = add(card(100, 100), root);
  NodeKey leaf = add(LayoutStyle{}, item, text(3));
  layout(root);
  tree.mark_dirty(leaf);
  ASSERT_EQ(tree.relayout_roots(), (std::vector<NodeKey>{item}));
  // The item's width starts to follow its content before the pass runs.
  // (The style is swapped in place, without marking anything dirty.)
  LayoutStyle s = tree.node(item).style->layout;
  s.flex_shrink = 1;
  tree.node_mut(item).style = SharedLayoutStyle::make(LayoutStyleRecord(s));
  EXPECT_FALSE(tree.relayout_queued_roots(&services));
  EXPECT_TRUE(tree.relayout_roots().empty());
  EXPECT_FALSE(tree.node(item).queued);
  // The change travelled up: the whole pass finds no cached root layout.
  EXPECT_FALSE(tree.node(root).cache.final_valid);
}

TEST_F(DispatchFixture, MeasuredLeavesAreMeasuredOnceForRepeatedPasses) {
  NodeKey root = add(LayoutStyle{});
  for (int i = 0; i < 3; ++i) add(LayoutStyle{}, root, text(12));
  layout(root, 100);
  int calls = services.calls;
  EXPECT_GT(calls, 0);
  layout(root, 100);
  EXPECT_EQ(services.calls, calls);
  layout(root, 50);  // a new width measures again
  EXPECT_GT(services.calls, calls);
}

}  // namespace
}  // namespace qel_core::layout

namespace qel_core::layout {
namespace {

// A block container hands its block formatting context to its block
// children, so a child's top margin collapses through a parent without
// border or padding; a flow root starts a context of its own and keeps the
// margin inside.
TEST_F(DispatchFixture, BlockChildrenShareTheContextAndAFlowRootStartsItsOwn) {
  struct Case {
    Display parent_display;
    float parent_y;
    float child_y;
  };
  const Case cases[] = {{Display::block, 20, 0}, {Display::flow_root, 0, 20}};
  for (const Case& c : cases) {
    tree = LayoutTree();
    // The root starts a context, so the margin stays inside it.
    LayoutStyle root_style;
    root_style.display = Display::flow_root;
    NodeKey root = add(root_style);
    LayoutStyle parent_style;
    parent_style.display = c.parent_display;
    NodeKey parent = add(parent_style, root);
    LayoutStyle child_style;
    child_style.size.height = Length::px(10);
    child_style.margin.top = Length::px(20);
    NodeKey child = add(child_style, parent);
    layout(root);
    EXPECT_EQ(tree.node(parent).layout.y, c.parent_y) << int(c.parent_display);
    EXPECT_EQ(tree.node(child).layout.y, c.child_y) << int(c.parent_display);
  }
}

}  // namespace
}  // namespace qel_core::layout
