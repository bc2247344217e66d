// Terminal-mode layout passes through the core's layout tree: a tree of
// 10,001 nodes (a block column of 100 flex rows of 99 text leaves of three
// characters) on 8 x 16 pixel cells, laid out once, then one leaf changes
// and the next pass is timed. The counter `layouts` is the number of cache
// misses of that pass (`layouts_computed`).
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/text_measure_fixture.h"

namespace {

using qel_core::core::LayoutStyleRecord;
using qel_core::core::LayoutTree;
using qel_core::core::MeasureContext;
using qel_core::core::MeasureServices;
using qel_core::core::terminal::TerminalHints;
using qel_core::core::terminal::TerminalSettings;
using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::Length;
using qel_layout::LayoutStyle;
using qel_layout::NodeKey;

struct Built {
  LayoutTree tree;
  // One character is 8 x 16 pixels, one cell.
  qel_core::core::FixedWidthTextMeasure text{8, 16};
  NodeKey root = 0;
  std::vector<NodeKey> leaves;
};

void build(Built& b) {
  b.tree.set_terminal(TerminalSettings{8.0f, 16.0f, 0x000000FFu});
  b.root = b.tree.new_node(LayoutStyleRecord(LayoutStyle{}));
  LayoutStyle row;
  row.display = Display::flex;
  TerminalHints text_hints;
  text_hints.flags[5] = 1;
  for (int r = 0; r < 100; ++r) {
    NodeKey rk = b.tree.new_node(LayoutStyleRecord(row));
    b.tree.append_child(b.root, rk);
    for (int i = 0; i < 99; ++i) {
      auto measure = std::make_unique<MeasureContext>();
      measure->detail = 3;
      NodeKey lk = b.tree.new_node(LayoutStyleRecord(LayoutStyle{}), std::move(measure));
      b.tree.set_terminal_hints(lk, text_hints);
      b.tree.append_child(rk, lk);
      b.leaves.push_back(lk);
    }
  }
}

// 400 columns by 200 rows.
void full_pass(Built& b) {
  b.tree.layout_root(&b.text, b.root, AvailableSpace::definite(3200),
                     AvailableSpace::definite(3200));
}

void BM_TerminalOneLeafChanges(benchmark::State& state) {
  Built b;
  build(b);
  full_pass(b);
  LayoutStyle narrow;
  LayoutStyle wide;
  wide.size.width = Length::px(40);
  NodeKey leaf = b.leaves[b.leaves.size() / 2];
  bool flip = false;
  std::uint64_t layouts = 0;
  for (auto _ : state) {
    flip = !flip;
    b.tree.set_style(leaf, LayoutStyleRecord(flip ? wide : narrow));
    const std::uint64_t before = b.tree.layouts_computed();
    full_pass(b);
    layouts = b.tree.layouts_computed() - before;
  }
  state.counters["layouts"] = static_cast<double>(layouts);
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}
BENCHMARK(BM_TerminalOneLeafChanges)->Unit(benchmark::kMicrosecond);

// A pass with nothing changed: every node answers from its last layout.
void BM_TerminalUnchangedPass(benchmark::State& state) {
  Built b;
  build(b);
  full_pass(b);
  std::uint64_t layouts = 0;
  for (auto _ : state) {
    const std::uint64_t before = b.tree.layouts_computed();
    full_pass(b);
    layouts = b.tree.layouts_computed() - before;
  }
  state.counters["layouts"] = static_cast<double>(layouts);
}
BENCHMARK(BM_TerminalUnchangedPass)->Unit(benchmark::kMicrosecond);

// The first pass over the whole tree, every cache empty.
void BM_TerminalColdPass(benchmark::State& state) {
  std::uint64_t layouts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Built>();
    build(*b);
    state.ResumeTiming();
    full_pass(*b);
    layouts = b->tree.layouts_computed();
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["layouts"] = static_cast<double>(layouts);
}
BENCHMARK(BM_TerminalColdPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
