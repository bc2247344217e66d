// Layout passes through the core's layout tree: a tree of 10,001 nodes (a
// flex column of 100 rows of 99 fixed-width leaves) laid out once, then one
// leaf changes and the next pass is timed. The counter `layouts` is the
// number of cache misses of that pass (`layouts_computed`).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/layout/layout_tree.h"

namespace {

using qel_core::core::LayoutStyleRecord;
using qel_core::core::LayoutTree;
using qel_layout::AvailableSpace;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LayoutStyle;
using qel_layout::NodeKey;
using qel_layout::Position;

struct Built {
  LayoutTree tree;
  NodeKey root = 0;
  std::vector<NodeKey> leaves;
};

// With `boundaries` the rows are relatively positioned with fixed sizes, so
// each row is a relayout boundary; without, a change reaches the root.
void build(Built& b, bool boundaries) {
  LayoutStyle column;
  column.display = Display::flex;
  column.flex_direction = FlexDirection::column;
  b.root = b.tree.new_node(LayoutStyleRecord(column));
  LayoutStyle row;
  row.display = Display::flex;
  row.size = {Length::px(800), Length::px(20)};
  row.flex_shrink = 0;
  if (boundaries) row.position = Position::relative;
  LayoutStyle leaf;
  leaf.size = {Length::px(8), Length::px(20)};
  for (int r = 0; r < 100; ++r) {
    NodeKey rk = b.tree.new_node(LayoutStyleRecord(row));
    b.tree.append_child(b.root, rk);
    for (int i = 0; i < 99; ++i) {
      NodeKey lk = b.tree.new_node(LayoutStyleRecord(leaf));
      b.tree.append_child(rk, lk);
      b.leaves.push_back(lk);
    }
  }
}

void full_pass(LayoutTree& tree, NodeKey root) {
  tree.layout_root(nullptr, root, AvailableSpace::definite(800), AvailableSpace::definite(2000));
}

void run_one_leaf_changes(benchmark::State& state, bool boundaries) {
  Built b;
  build(b, boundaries);
  full_pass(b.tree, b.root);
  LayoutStyle narrow;
  narrow.size = {Length::px(8), Length::px(20)};
  LayoutStyle wide = narrow;
  wide.size.width = Length::px(9);
  NodeKey leaf = b.leaves[b.leaves.size() / 2];
  bool flip = false;
  std::uint64_t layouts = 0;
  for (auto _ : state) {
    flip = !flip;
    b.tree.set_style(leaf, LayoutStyleRecord(flip ? wide : narrow));
    std::uint64_t before = b.tree.layouts_computed();
    if (!b.tree.relayout_queued_roots(nullptr) || !boundaries) full_pass(b.tree, b.root);
    layouts = b.tree.layouts_computed() - before;
  }
  state.counters["layouts"] = static_cast<double>(layouts);
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

void BM_OneLeafChangesUnderABoundary(benchmark::State& state) { run_one_leaf_changes(state, true); }
BENCHMARK(BM_OneLeafChangesUnderABoundary)->Unit(benchmark::kMicrosecond);

void BM_OneLeafChangesWithoutBoundaries(benchmark::State& state) {
  run_one_leaf_changes(state, false);
}
BENCHMARK(BM_OneLeafChangesWithoutBoundaries)->Unit(benchmark::kMicrosecond);

// The first pass over the whole tree, every cache empty.
void BM_ColdFullPass(benchmark::State& state) {
  std::uint64_t layouts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Built b;
    build(b, true);
    state.ResumeTiming();
    full_pass(b.tree, b.root);
    layouts = b.tree.layouts_computed();
    state.PauseTiming();
    b = Built{};
    state.ResumeTiming();
  }
  state.counters["layouts"] = static_cast<double>(layouts);
}
BENCHMARK(BM_ColdFullPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
