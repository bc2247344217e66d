// Layout engine benchmarks, reported in ns per node: a wide flex tree
// (10,000 leaves in one wrapping container), the large start page's
// wrapping row of 100,000 leaves, a wide row (10,000 fixed
// leaves in one row that does not wrap, once without shrinking and once
// with every leaf shrinking), a card tree (100 rows of 10 cards
// of 9 children each, with margins, padding and a growing body per card),
// a deep nesting (1,000 levels alternating block and flex), and a relayout
// after one leaf changes, of the wide tree and of the same leaves in rows
// (the caches of everything off the changed path answer). Per node means
// per node of the whole tree.
#include <benchmark/benchmark.h>

#include "qel_layout/standalone_tree.h"

namespace {

using qel_layout::AxisSpace;
using qel_layout::Display;
using qel_layout::FlexWrap;
using qel_layout::Length;
using qel_layout::LayoutStyle;
using qel_layout::NodeKey;
using qel_layout::StandaloneTree;

constexpr int kWideLeaves = 10'000;
constexpr int kDeepLevels = 1'000;

struct WideTree {
  StandaloneTree tree;
  NodeKey root = 0;
  NodeKey some_leaf = 0;
};

void build_wide(WideTree& w) {
  LayoutStyle root;
  root.display = Display::flex;
  root.flex_wrap = FlexWrap::wrap;
  root.size.width = Length::px(1000);
  root.gap = {Length::px(2), Length::px(2)};
  w.root = w.tree.add_node(root);
  for (int i = 0; i < kWideLeaves; ++i) {
    LayoutStyle leaf;
    leaf.size.width = Length::px(static_cast<float>(20 + i % 17));
    leaf.size.height = Length::px(static_cast<float>(10 + i % 5));
    leaf.flex_grow = (i % 3 == 0) ? 1.0f : 0.0f;
    leaf.margin = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    NodeKey k = w.tree.add_node(leaf, w.root);
    if (i == kWideLeaves / 2) w.some_leaf = k;
  }
}

LayoutStyle flex_column() {
  LayoutStyle column;
  column.display = Display::flex;
  column.flex_direction = qel_layout::FlexDirection::column;
  return column;
}

void set_node_rate(benchmark::State& state, std::size_t nodes) {
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(nodes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WideFlexTree(benchmark::State& state) {
  WideTree w;
  build_wide(w);
  for (auto _ : state) {
    w.tree.clear_caches();
    w.tree.compute_layout(w.root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(w.tree.layout_of(w.some_leaf));
  }
  set_node_rate(state, w.tree.size());
}
BENCHMARK(BM_WideFlexTree)->Unit(benchmark::kMicrosecond);

void run_cold(benchmark::State& state, StandaloneTree& tree, NodeKey root, NodeKey probe) {
  for (auto _ : state) {
    tree.clear_caches();
    tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(tree.layout_of(probe));
  }
  set_node_rate(state, tree.size());
}

// 10,000 leaves of 8 x 20 in one row that does not wrap.
void run_wide_row(benchmark::State& state, float shrink) {
  StandaloneTree tree;
  LayoutStyle row;
  row.display = Display::flex;
  NodeKey root = tree.add_node(row);
  LayoutStyle leaf;
  leaf.size = {Length::px(8), Length::px(20)};
  leaf.flex_shrink = shrink;
  NodeKey last = 0;
  for (int i = 0; i < kWideLeaves; ++i) last = tree.add_node(leaf, root);
  run_cold(state, tree, root, last);
}

void BM_WideRow(benchmark::State& state) { run_wide_row(state, 0); }
BENCHMARK(BM_WideRow)->Unit(benchmark::kMicrosecond);

// The same row with leaves that may shrink: they overflow the row, so every
// leaf shrinks and its automatic minimum size is measured.
void BM_WideShrinkingRow(benchmark::State& state) { run_wide_row(state, 1); }
BENCHMARK(BM_WideShrinkingRow)->Unit(benchmark::kMicrosecond);

// The large start page's shape: 100,000 leaves of 8 x 8 with a margin of 1
// in one wrapping row of 1200 x 800 whose lines pack at its start (about
// 1,000 lines of 100 items). What the row costs beyond the leaves is its
// items: each step that walks every item walks 100,000 of them.
void BM_HundredThousandWrappingRow(benchmark::State& state) {
  StandaloneTree tree;
  LayoutStyle row;
  row.display = Display::flex;
  row.flex_wrap = FlexWrap::wrap;
  row.align_content = qel_layout::AlignContent::flex_start;
  row.size = {Length::px(1200), Length::px(800)};
  NodeKey root = tree.add_node(row);
  LayoutStyle leaf;
  leaf.size = {Length::px(8), Length::px(8)};
  leaf.margin = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
  NodeKey last = 0;
  for (int i = 0; i < 100'000; ++i) last = tree.add_node(leaf, root);
  run_cold(state, tree, root, last);
}
BENCHMARK(BM_HundredThousandWrappingRow)->Unit(benchmark::kMillisecond);

// 100 rows of 10 cards; each card is a column with a margin, padding and a
// border: a header, a growing body, six icons and a badge.
void BM_CardTree(benchmark::State& state) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(flex_column());
  LayoutStyle row;
  row.display = Display::flex;
  row.padding = {Length::px(4), Length::px(4), Length::px(2), Length::px(2)};
  LayoutStyle card;
  card.display = Display::flex;
  card.flex_direction = qel_layout::FlexDirection::column;
  card.size.height = Length::px(120);
  card.flex_grow = 1;
  card.margin = {Length::px(3), Length::px(3), Length::px(3), Length::px(3)};
  card.padding = {Length::px(6), Length::px(6), Length::px(6), Length::px(6)};
  card.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
  LayoutStyle header;
  header.size.height = Length::px(18);
  header.margin.bottom = Length::px(4);
  LayoutStyle body;
  body.flex_grow = 1;
  body.padding = {Length::px(2), Length::px(2), Length::px(2), Length::px(2)};
  LayoutStyle icon;
  icon.size = {Length::px(12), Length::px(12)};
  icon.margin.right = Length::px(2);
  LayoutStyle badge;
  badge.size = {Length::px(30), Length::px(10)};
  badge.align_self = qel_layout::AlignItems::flex_end;
  NodeKey probe = 0;
  for (int r = 0; r < 100; ++r) {
    NodeKey rk = tree.add_node(row, root);
    for (int c = 0; c < 10; ++c) {
      NodeKey ck = tree.add_node(card, rk);
      tree.add_node(header, ck);
      probe = tree.add_node(body, ck);
      for (int i = 0; i < 6; ++i) tree.add_node(icon, ck);
      tree.add_node(badge, ck);
    }
  }
  run_cold(state, tree, root, probe);
}
BENCHMARK(BM_CardTree)->Unit(benchmark::kMicrosecond);

void BM_DeepNesting(benchmark::State& state) {
  StandaloneTree tree;
  LayoutStyle s;
  NodeKey parent = StandaloneTree::kNoParent;
  NodeKey root = 0, last = 0;
  for (int i = 0; i < kDeepLevels; ++i) {
    s.display = (i % 2 == 0) ? Display::flex : Display::block;
    s.padding = {Length::px(1), Length::px(1), Length::px(0), Length::px(1)};
    s.flex_grow = 1;
    last = tree.add_node(s, parent);
    if (i == 0) root = last;
    parent = last;
  }
  LayoutStyle leaf;
  leaf.size.height = Length::px(10);
  leaf.size.width = Length::px(10);
  tree.add_node(leaf, parent);
  for (auto _ : state) {
    tree.clear_caches();
    tree.compute_layout(root, AxisSpace::definite(4000), AxisSpace::definite(800));
    benchmark::DoNotOptimize(tree.layout_of(last));
  }
  set_node_rate(state, tree.size());
}
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMicrosecond);

void BM_RelayoutAfterOneLeafChanges(benchmark::State& state) {
  WideTree w;
  build_wide(w);
  w.tree.compute_layout(w.root, AxisSpace::definite(1200), AxisSpace::definite(800));
  LayoutStyle leaf = w.tree.style_of(w.some_leaf);
  float width = leaf.size.width.value;
  for (auto _ : state) {
    width = width == 30 ? 31 : 30;
    leaf.size.width = Length::px(width);
    w.tree.set_style(w.some_leaf, leaf);
    w.tree.compute_layout(w.root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(w.tree.layout_of(w.some_leaf));
  }
  set_node_rate(state, w.tree.size());
}
BENCHMARK(BM_RelayoutAfterOneLeafChanges)->Unit(benchmark::kMicrosecond);

// The same 10,000 leaves in 100 rows of 100 inside a column: a change
// re-lays out one row and the column, every other row answers from its
// cache.
void BM_RelayoutInRowsAfterOneLeafChanges(benchmark::State& state) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(flex_column());
  NodeKey some_leaf = 0;
  for (int r = 0; r < 100; ++r) {
    LayoutStyle row;
    row.display = Display::flex;
    NodeKey row_key = tree.add_node(row, root);
    for (int i = 0; i < 100; ++i) {
      LayoutStyle leaf;
      leaf.size.width = Length::px(static_cast<float>(5 + i % 7));
      leaf.size.height = Length::px(10);
      leaf.flex_grow = (i % 3 == 0) ? 1.0f : 0.0f;
      NodeKey k = tree.add_node(leaf, row_key);
      if (r == 50 && i == 50) some_leaf = k;
    }
  }
  tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
  LayoutStyle leaf = tree.style_of(some_leaf);
  float width = leaf.size.width.value;
  for (auto _ : state) {
    width = width == 30 ? 31 : 30;
    leaf.size.width = Length::px(width);
    tree.set_style(some_leaf, leaf);
    tree.compute_layout(root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(tree.layout_of(some_leaf));
  }
  set_node_rate(state, tree.size());
}
BENCHMARK(BM_RelayoutInRowsAfterOneLeafChanges)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
