// Behaviour of the algorithms that the browser-recorded fixtures cannot
// show: scroll bar room, overflow extents, pending out-of-flow records and
// the requested-axis shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qel_layout/block_formatting_context.h"
#include "qel_layout/box_model.h"
#include "qel_layout/flex_formatting_context.h"
#include "qel_layout/grid_formatting_context.h"
#include "qel_layout/leaf_layout.h"
#include "qel_layout/standalone_tree.h"
#include "qel_layout/test_support.h"

namespace qel_layout {
namespace {

using test_support::full_in;
using test_support::sized;

TEST(FormattingContexts, ScrollBarRoomComesOutOfTheContentBox) {
  for (Display d : {Display::block, Display::flex, Display::grid}) {
    StandaloneTree tree;
    LayoutStyle scroller = sized(100, 60);
    scroller.display = d;
    scroller.overflow = {Overflow::scroll, Overflow::scroll};
    scroller.scrollbar_width = 12;
    scroller.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    NodeKey root = tree.add_node(scroller);
    LayoutStyle child;
    child.flex_grow = 1;
    child.align_self = AlignItems::stretch;
    NodeKey c = tree.add_node(child, root);
    tree.compute_layout(root, AxisSpace::definite(500), AxisSpace::definite(500));
    // A content-box width of 100 keeps its border outside and gives 12 to
    // the vertical bar.
    EXPECT_FLOAT_EQ(tree.layout_of(c).size.width, 100 - 12) << static_cast<int>(d);
    EXPECT_FLOAT_EQ(tree.layout_of(root).size.width, 100 + 2);
    EXPECT_EQ(tree.layout_of(root).scrollbar_size, (AxisPair<float>{12, 12}));
  }
}

TEST(FormattingContexts, OverflowExtentsCoverOverflowingChildren) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(sized(100, 50));
  LayoutStyle wide = sized(150, 80);
  wide.margin.left = Length::px(-10);
  tree.add_node(wide, root);
  LayoutOutput o = compute_block_layout(tree, root, full_in(500, 500), nullptr);
  EXPECT_FLOAT_EQ(o.overflow.x_start, -10);
  EXPECT_FLOAT_EQ(o.overflow.x_end, 140);
  EXPECT_FLOAT_EQ(o.overflow.y_end, 80);
}

TEST(FormattingContexts, ReversedMainAxisMarksItsOverflowEnd) {
  StandaloneTree tree;
  LayoutStyle row = sized(100, 20);
  row.display = Display::flex;
  row.flex_direction = FlexDirection::row_reverse;
  NodeKey root = tree.add_node(row);
  tree.add_node(sized(30, 10), root);
  LayoutOutput o = compute_flexbox_layout(tree, root, full_in(500, 500));
  EXPECT_TRUE(std::signbit(o.overflow.x_end));
  EXPECT_FALSE(std::signbit(o.overflow.y_end));
}

TEST(FormattingContexts, OutOfFlowChildrenWaitForTheirContainer) {
  StandaloneTree tree;
  LayoutStyle outer;
  outer.padding.top = Length::px(7);
  NodeKey root = tree.add_node(outer);
  NodeKey middle = tree.add_node(sized(100, 40), root);
  LayoutStyle abs = sized(10, 10);
  abs.position = Position::absolute;
  NodeKey a = tree.add_node(abs, middle);
  LayoutStyle fixed = abs;
  fixed.position = Position::fixed;
  fixed.inset.right = Length::px(0);
  NodeKey f = tree.add_node(fixed, middle);

  LayoutOutput o = tree.layout_child(middle, full_in(300, 300), nullptr);
  ASSERT_EQ(o.pending.size(), 2u) << "a static box places nothing";
  EXPECT_EQ(o.pending[0].node, a);
  EXPECT_EQ(o.pending[1].kind, OutOfFlowKind::fixed);

  LayoutStyle positioned = tree.style_of(middle);
  positioned.position = Position::relative;
  tree.set_style(middle, positioned);
  o = tree.layout_child(middle, full_in(300, 300), nullptr);
  ASSERT_EQ(o.pending.size(), 1u) << "a positioned box places its absolute children";
  EXPECT_EQ(o.pending[0].node, f);

  tree.compute_layout(root, AxisSpace::definite(300), AxisSpace::definite(200));
  EXPECT_FLOAT_EQ(tree.layout_of(a).x, 0);
  EXPECT_FLOAT_EQ(tree.layout_of(a).y, 0);
  // The fixed box is placed in the viewport, stored relative to its parent.
  Edges<float> fb = tree.absolute_box(f);
  EXPECT_FLOAT_EQ(fb.right, 300);
  EXPECT_FLOAT_EQ(fb.top, 7);
}

TEST(FormattingContexts, HorizontalRequestAgreesWithFullWidth) {
  StandaloneTree tree;
  LayoutStyle row;
  row.display = Display::flex;
  row.flex_wrap = FlexWrap::wrap;
  row.padding.left = Length::px(3);
  NodeKey root = tree.add_node(row);
  tree.add_node(sized(40, 10), root);
  tree.add_node(sized(25, 30), root);
  LayoutInputs in;
  in.available_width = AvailableSpace::max_content();
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  float width = compute_flexbox_layout(tree, root, in).size.width;
  in.run_mode = RunMode::full_layout;
  in.axis = RequestedAxis::both;
  LayoutOutput full = compute_flexbox_layout(tree, root, in);
  EXPECT_FLOAT_EQ(width, 68);
  EXPECT_FLOAT_EQ(full.size.width, 68);
  EXPECT_FLOAT_EQ(full.size.height, 30);
}

TEST(FormattingContexts, InvalidFlexFactorsDoNotFlex) {
  StandaloneTree tree;
  LayoutStyle row = sized(100, 10);
  row.display = Display::flex;
  NodeKey root = tree.add_node(row);
  LayoutStyle negative = sized(20, 10);
  negative.flex_grow = -1;
  negative.flex_shrink = -1;
  NodeKey a = tree.add_node(negative, root);
  LayoutStyle wide = sized(150, 10);
  wide.flex_shrink = -2;
  NodeKey b = tree.add_node(wide, root);
  tree.compute_layout(root, AxisSpace::definite(100), AxisSpace::definite(100));
  EXPECT_FLOAT_EQ(tree.layout_of(a).size.width, 20);
  EXPECT_FLOAT_EQ(tree.layout_of(b).size.width, 150);
}

// A wrapping row breaks its lines over its items in order-modified order,
// gaps between items counted, whether its width is known before the items
// are made (a width of its own) or taken from them (a content width capped
// by a max width, under a max-content constraint).
TEST(FormattingContexts, WrappingRowsBreakTheirLinesInOrderModifiedOrder) {
  struct Item {
    float width;
    std::int32_t order;
    float x, y;  // where it goes
  };
  struct Case {
    const char* name;
    float gap;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {"document order", 0, {{60, 0, 0, 0}, {30, 0, 60, 0}, {50, 0, 0, 10}}},
      {"the last first", 0, {{60, 0, 0, 10}, {30, 0, 60, 10}, {50, -1, 0, 0}}},
      {"the first last", 0, {{60, 1, 0, 10}, {30, 0, 0, 0}, {50, 0, 30, 0}}},
      {"gaps, document order", 10, {{40, 0, 0, 0}, {50, 0, 50, 0}, {45, 0, 0, 10}}},
      {"gaps, the last first", 10, {{40, 0, 55, 0}, {50, 0, 0, 10}, {45, -1, 0, 0}}},
  };
  for (const bool own_width : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (own_width ? ", a width of its own" : ", a content width"));
      StandaloneTree tree;
      LayoutStyle row;
      row.display = Display::flex;
      row.flex_wrap = FlexWrap::wrap;
      row.align_content = AlignContent::flex_start;
      row.gap.width = Length::px(c.gap);
      if (own_width) row.size.width = Length::px(100);
      else row.max_size.width = Length::px(100);
      const NodeKey root = tree.add_node(row);
      std::vector<NodeKey> keys;
      for (const Item& item : c.items) {
        LayoutStyle s = sized(item.width, 10);
        s.order = item.order;
        keys.push_back(tree.add_node(s, root));
      }
      tree.compute_layout(root, own_width ? AxisSpace::definite(300) : AxisSpace::max_content(),
                          AxisSpace::definite(300));
      EXPECT_FLOAT_EQ(tree.layout_of(root).size.width, 100);
      EXPECT_FLOAT_EQ(tree.layout_of(root).size.height, 20);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_FLOAT_EQ(tree.layout_of(keys[i]).x, c.items[i].x) << "item " << i;
        EXPECT_FLOAT_EQ(tree.layout_of(keys[i]).y, c.items[i].y) << "item " << i;
      }
    }
  }
}

// A wrapping row 1,200 wide, the root of `tree`.
NodeKey add_wrapping_row(StandaloneTree& tree) {
  LayoutStyle row;
  row.display = Display::flex;
  row.flex_wrap = FlexWrap::wrap;
  row.size.width = Length::px(1200);
  return tree.add_node(row);
}

// A wide row hands the fresh storage of the items it makes last to its
// scope's taker before it writes any item there: a taker that scribbles
// over the whole range changes no box, and it is handed one range for the
// row, which a row of a few items never hands.
TEST(FormattingContexts, AWideRowHandsStorageAheadThatNoItemHoldsYet) {
  static std::size_t handed_bytes = 0;
  static int handed = 0;
  auto scribble = [](void* data, std::size_t bytes) {
    std::memset(data, 0xA5, bytes);
    handed_bytes += bytes;
    ++handed;
  };
  for (const int count : {20'000, 12}) {
    SCOPED_TRACE(count);
    StandaloneTree tree;
    const NodeKey root = add_wrapping_row(tree);
    std::vector<NodeKey> keys;
    for (int i = 0; i < count; ++i) {
      LayoutStyle leaf = sized(static_cast<float>(4 + i % 7), static_cast<float>(3 + i % 5));
      leaf.flex_grow = i % 3 == 0 ? 1.0f : 0.0f;
      leaf.margin.left = Length::px(static_cast<float>(i % 2));
      keys.push_back(tree.add_node(leaf, root));
    }
    tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
    std::vector<LayoutResult> plain;
    for (NodeKey k : keys) plain.push_back(tree.layout_of(k));
    tree.clear_caches();
    handed = 0;
    handed_bytes = 0;
    {
      const FlexStorageScope scope(scribble);
      tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
    }
    EXPECT_EQ(handed, count > 100 ? 1 : 0);
    if (count > 100) EXPECT_GE(handed_bytes, static_cast<std::size_t>(count) * 3 / 4 * sizeof(float) * 8);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (tree.layout_of(keys[i]) == plain[i]) continue;
      ADD_FAILURE() << "item " << i << " lays out otherwise";
      break;
    }
  }
}

// A wide row's item storage, released at its layout's end outside a
// storage scope or at the outermost scope's end inside one, is reported
// once, its items and its boxes both; a row of a few items keeps its room
// and reports none.
TEST(FormattingContexts, AWideRowsReleasedItemStorageIsReportedOnce) {
  struct Case {
    int items;
    bool in_scope;
    bool reported;
  };
  for (const Case& c : {Case{20'000, false, true}, Case{20'000, true, true}, Case{12, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.items << (c.in_scope ? " in a scope" : ""));
    StandaloneTree tree;
    const NodeKey root = add_wrapping_row(tree);
    for (int i = 0; i < c.items; ++i) (void)tree.add_node(sized(8, 8), root);
    (void)take_released_wide_bytes();
    if (c.in_scope) {
      const FlexStorageScope scope;
      tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
      EXPECT_EQ(take_released_wide_bytes(), 0u) << "the scope keeps the room until it ends";
    } else {
      tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
    }
    const std::size_t released = take_released_wide_bytes();
    if (c.reported) {
      // Each item's resolved box (no two share a style here) and its item,
      // which holds more than 16 floats.
      EXPECT_GE(released, static_cast<std::size_t>(c.items) * (sizeof(ResolvedBox) + 16 * sizeof(float)));
    } else {
      EXPECT_EQ(released, 0u);
    }
    EXPECT_EQ(take_released_wide_bytes(), 0u) << "reported once";
  }
}

// A leaf's content of a fixed size; a known axis keeps its size.
class FixedContent final : public LeafMeasure {
 public:
  FixedContent(float width, float height) : width_(width), height_(height) {}
  AxisPair<float> measure(AxisPair<std::optional<float>> known, AxisPair<AvailableSpace>) const override {
    return {known.width.value_or(width_), known.height.value_or(height_)};
  }

 private:
  float width_, height_;
};

// A flex container over leaf children whose styles are given as
// pointers: children may share one style record (as the engine's interned
// records are shared) or each hold a copy of their own. Each child holds
// content of its own size, so that items sized by their content differ.
class SharedStyleRow final : public LayoutTree {
 public:
  SharedStyleRow(LayoutStyle container, const std::vector<const LayoutStyle*>& children)
      : container_(container), children_(children), layouts_(children.size() + 1) {}
  std::size_t child_count(NodeKey node) const override { return node == 0 ? children_.size() : 0; }
  NodeKey child_at(NodeKey, std::size_t index) const override { return index + 1; }
  const LayoutStyle& style_of(NodeKey node) const override { return node == 0 ? container_ : *children_[node - 1]; }
  void set_layout(NodeKey node, const LayoutResult& result) override { layouts_[node] = result; }
  LayoutOutput layout_child(NodeKey node, const LayoutInputs& inputs, const BlockContext*) override {
    const FixedContent content(4.0f + 3.0f * static_cast<float>(node % 5), 2.0f + static_cast<float>(node % 3));
    return compute_leaf_layout(inputs, style_of(node), &content);
  }
  const LayoutResult& layout_of(NodeKey node) const { return layouts_[node]; }

 private:
  LayoutStyle container_;
  std::vector<const LayoutStyle*> children_;
  std::vector<LayoutResult> layouts_;
};

// Items of one style record in a row resolve their box and limits once
// for all: each child's layout equals the one it has when every child holds
// its own copy of the record, whatever the record asks (percentages of the
// container, auto margins, clamps, their own alignment, content widths, an
// auto width a column measures, an order that sorts a run ahead, a
// baseline of the child's own content) and however the records alternate,
// in rows, reversed rows and columns.
TEST(FormattingContexts, ItemsSharingAStyleRecordLayOutAsCopiesWould) {
  auto item = [](float w, float h, float margin) {
    LayoutStyle s = sized(w, h);
    s.margin = {Length::px(margin), Length::px(margin), Length::px(margin), Length::px(margin)};
    return s;
  };
  LayoutStyle plain = item(8, 8, 1);
  LayoutStyle percent = item(8, 8, 0);
  percent.size.width = Length::percent(0.1f);
  percent.margin.left = Length::percent(0.02f);
  percent.padding.top = Length::percent(0.01f);
  LayoutStyle auto_margins = item(20, 10, 0);
  auto_margins.margin.left = auto_margins.margin.right = Length::automatic();
  LayoutStyle clamped = item(50, 5, 2);
  clamped.flex_grow = 1;
  clamped.max_size.width = Length::px(60);
  clamped.min_size.height = Length::px(12);
  clamped.size.height = Length::automatic();
  LayoutStyle aligned = item(10, 10, 3);
  aligned.align_self = AlignItems::center;
  aligned.border = {Length::px(1), Length::px(2), Length::px(3), Length::px(4)};
  LayoutStyle content = item(0, 10, 1);
  content.size.width = Length::fit_content();
  content.min_size.width = Length::px(5);
  LayoutStyle loose = item(0, 6, 1);
  loose.size.width = Length::automatic();
  LayoutStyle first = item(25, 8, 1);
  first.order = -1;
  LayoutStyle based = item(0, 0, 2);
  based.size = {Length::automatic(), Length::automatic()};
  based.align_self = AlignItems::baseline;

  struct Case {
    const char* name;
    FlexDirection direction;
    FlexWrap wrap;
    std::vector<const LayoutStyle*> children;
  };
  const std::vector<const LayoutStyle*> mixed = {&plain,   &plain,   &percent, &percent, &plain,  &auto_margins,
                                                 &clamped, &clamped, &aligned, &content, &content, &aligned,
                                                 &plain,   &percent, &clamped, &auto_margins, &loose,
                                                 &loose,   &loose};
  // Runs of one record that `order` moves ahead of the others, so that
  // the lines are broken again after the sort, and baseline-aligned runs
  // whose heights come from each child's own content.
  const std::vector<const LayoutStyle*> reordered = {&plain, &first,  &first, &based,   &based, &plain,
                                                     &first, &loose,  &loose, &based,   &first, &clamped,
                                                     &based, &based,  &first, &percent, &first};
  std::vector<const LayoutStyle*> long_run(300, &plain);
  long_run[150] = &aligned;
  const Case cases[] = {
      {"wrapping row, one record", FlexDirection::row, FlexWrap::wrap, long_run},
      {"wrapping row, records in turn", FlexDirection::row, FlexWrap::wrap, mixed},
      {"single-line row", FlexDirection::row, FlexWrap::nowrap, mixed},
      {"reversed wrapping row", FlexDirection::row_reverse, FlexWrap::wrap_reverse, mixed},
      {"wrapping row, reordered runs", FlexDirection::row, FlexWrap::wrap, reordered},
      {"single-line row, reordered runs", FlexDirection::row, FlexWrap::nowrap, reordered},
      {"reversed wrapping row, reordered runs", FlexDirection::row_reverse, FlexWrap::wrap_reverse, reordered},
      {"wrapping column", FlexDirection::column, FlexWrap::wrap, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutStyle container;
    container.display = Display::flex;
    container.flex_direction = c.direction;
    container.flex_wrap = c.wrap;
    container.align_items = AlignItems::flex_start;
    container.padding = {Length::px(3), Length::px(3), Length::px(3), Length::px(3)};
    std::vector<LayoutStyle> copies;
    copies.reserve(c.children.size());
    std::vector<const LayoutStyle*> own;
    for (const LayoutStyle* s : c.children) own.push_back(&copies.emplace_back(*s));
    SharedStyleRow shared(container, c.children);
    SharedStyleRow apart(container, own);
    const LayoutOutput a = compute_flexbox_layout(shared, 0, full_in(200, 150));
    const LayoutOutput b = compute_flexbox_layout(apart, 0, full_in(200, 150));
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.first_baseline_y, b.first_baseline_y);
    for (NodeKey k = 1; k <= c.children.size(); ++k) {
      if (shared.layout_of(k) == apart.layout_of(k)) continue;
      ADD_FAILURE() << "child " << k << " lays out otherwise";
      break;
    }
  }
}

// A flex container over leaves with nothing to measure, which answers
// whether its leaves are plain as it is told.
class PlainLeafRow final : public LayoutTree {
 public:
  PlainLeafRow(LayoutStyle container, std::vector<LayoutStyle> children, bool says_plain)
      : container_(container), children_(std::move(children)), says_plain_(says_plain),
        layouts_(children_.size() + 1) {}
  std::size_t child_count(NodeKey node) const override { return node == 0 ? children_.size() : 0; }
  NodeKey child_at(NodeKey, std::size_t index) const override { return index + 1; }
  const LayoutStyle& style_of(NodeKey node) const override { return node == 0 ? container_ : children_[node - 1]; }
  void set_layout(NodeKey node, const LayoutResult& result) override { layouts_[node] = result; }
  LayoutOutput layout_child(NodeKey node, const LayoutInputs& inputs, const BlockContext*) override {
    return compute_leaf_layout(inputs, style_of(node), nullptr);
  }
  bool is_plain_leaf(NodeKey node) const override { return says_plain_ && node != 0; }
  const LayoutResult& layout_of(NodeKey node) const { return layouts_[node]; }

 private:
  LayoutStyle container_;
  std::vector<LayoutStyle> children_;
  bool says_plain_;
  std::vector<LayoutResult> layouts_;
};

// Items that shrink below their flex base consult their automatic minimum;
// a leaf the tree calls plain takes its padding and border as its content
// size without a layout. Its boxes equal those of the measured road for
// whatever the leaf asks of that minimum (padding and borders wider than
// the room, an aspect ratio with a definite cross size or a min cross
// size, a max main size, border-box sizing, percentage padding, no
// specified size), in rows and columns.
TEST(FormattingContexts, PlainLeavesShrinkAsMeasuredLeavesDo) {
  auto leaf = [](float w, float h) {
    LayoutStyle s = sized(w, h);
    s.flex_shrink = 1;
    return s;
  };
  LayoutStyle padded = leaf(30, 30);
  padded.padding = {Length::px(4), Length::px(6), Length::px(3), Length::px(5)};
  padded.border = {Length::px(1), Length::px(2), Length::px(3), Length::px(4)};
  LayoutStyle ratio = leaf(40, 20);
  ratio.aspect_ratio = 2.0f;
  LayoutStyle ratio_min_cross = leaf(40, 0);
  ratio_min_cross.size.height = Length::automatic();
  ratio_min_cross.size.width = Length::automatic();
  ratio_min_cross.flex_basis = Length::px(40);
  ratio_min_cross.aspect_ratio = 1.0f;
  ratio_min_cross.min_size.height = Length::px(15);
  LayoutStyle capped = leaf(30, 10);
  capped.max_size.width = Length::px(2);
  capped.max_size.height = Length::px(2);
  capped.padding = {Length::px(3), Length::px(3), Length::px(3), Length::px(3)};
  LayoutStyle border_box = padded;
  border_box.box_sizing = BoxSizing::border_box;
  LayoutStyle percent = leaf(30, 30);
  percent.padding = {Length::percent(0.05f), Length::percent(0.1f), Length::px(0), Length::px(2)};
  LayoutStyle unsized = leaf(0, 0);
  unsized.size = {Length::automatic(), Length::automatic()};
  unsized.flex_basis = Length::px(25);
  unsized.padding = {Length::px(2), Length::px(2), Length::px(2), Length::px(2)};
  const std::vector<LayoutStyle> items = {padded, ratio, ratio_min_cross, capped,
                                          border_box, percent, unsized, padded};

  for (FlexDirection direction : {FlexDirection::row, FlexDirection::column}) {
    SCOPED_TRACE(direction == FlexDirection::row ? "row" : "column");
    LayoutStyle container;
    container.display = Display::flex;
    container.flex_direction = direction;
    container.align_items = AlignItems::flex_start;
    // Far less room than the items ask: every one shrinks to its minimum.
    container.size = {Length::px(60), Length::px(60)};
    PlainLeafRow plain(container, items, true);
    PlainLeafRow measured(container, items, false);
    const LayoutOutput a = compute_flexbox_layout(plain, 0, full_in(200, 150));
    const LayoutOutput b = compute_flexbox_layout(measured, 0, full_in(200, 150));
    EXPECT_EQ(a.size, b.size);
    for (NodeKey k = 1; k <= items.size(); ++k)
      EXPECT_EQ(plain.layout_of(k), measured.layout_of(k)) << "child " << k;
  }
}

// Baseline alignment in a grid row and a flex line: a 20 px high item whose
// 40 px content has a baseline at its bottom, beside a 30 px box without
// one. A scroll container aligns as its border box, so its baseline is its
// bottom (20) and the 30 px box's bottom (30) wins: the scroll container
// moves down 10. Any other box keeps its content's baseline (40), and the
// 30 px box moves down 10 instead.
TEST(FormattingContexts, AScrollContainerAlignsByItsBorderBoxNotItsContent) {
  struct Case {
    const char* name;
    Overflow overflow;
    float scroller_y, box_y;
  };
  const Case cases[] = {
      {"visible", Overflow::visible, 0, 10},
      {"clip", Overflow::clip, 0, 10},
      {"hidden", Overflow::hidden, 10, 0},
      {"scroll", Overflow::scroll, 10, 0},
  };
  for (const Display display : {Display::grid, Display::flex}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(display == Display::grid ? "grid, " : "flex, ") + c.name);
      StandaloneTree tree;
      LayoutStyle container;
      container.display = display;
      container.align_items = AlignItems::baseline;
      if (display == Display::grid) {
        TemplateEntry column;
        column.tracks.push_back(TrackSize::of(TrackBreadth::px(100)));
        container.grid_template.width.entries = {column, column};
      }
      const NodeKey root = tree.add_node(container);
      LayoutStyle scroller = sized(100, 20);
      scroller.overflow = {c.overflow, c.overflow};
      const NodeKey item = tree.add_node(scroller, root);
      // A flex container's first baseline is its item's synthesized one:
      // the bottom of its 40 px.
      LayoutStyle content = sized(100, 40);
      content.display = Display::flex;
      const NodeKey inner = tree.add_node(content, item);
      tree.add_node(LayoutStyle{}, inner);
      const NodeKey box = tree.add_node(sized(100, 30), root);
      (void)(display == Display::grid ? compute_grid_layout(tree, root, full_in(400, 400))
                                      : compute_flexbox_layout(tree, root, full_in(400, 400)));
      EXPECT_FLOAT_EQ(tree.layout_of(item).y, c.scroller_y);
      EXPECT_FLOAT_EQ(tree.layout_of(box).y, c.box_y);
    }
  }
}

}  // namespace
}  // namespace qel_layout
