// Grid layout benchmark: 1,000 auto-placed items in a grid whose columns
// are intrinsic (auto, min-content, max-content, fit-content and a
// flexible track with an auto minimum) and whose rows are auto, so every
// item is measured for its contributions in both axes. Each item holds one
// leaf child. Reported in ns per item, caches cleared before each layout;
// a second case lays the same grid out again with warm caches after one
// item changes. The huge-grid cases read the grid-huge-* layout fixtures
// (line numbers, spans and repetitions up to and past the largest grid) and
// time one cold layout of each.
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_layout/html_fixture.h"
#include "qel_layout/standalone_tree.h"

namespace {

using qel_layout::AxisSpace;
using qel_layout::Display;
using qel_layout::Length;
using qel_layout::LayoutStyle;
using qel_layout::NodeKey;
using qel_layout::StandaloneTree;
using qel_layout::TemplateEntry;
using qel_layout::TrackBreadth;
using qel_layout::TrackSize;

constexpr int kItems = 1'000;

struct GridTree {
  StandaloneTree tree;
  NodeKey root = 0;
  NodeKey some_item = 0;
};

void build(GridTree& g) {
  LayoutStyle root;
  root.display = Display::grid;
  root.size.width = Length::px(1000);
  root.gap = {Length::px(4), Length::px(2)};
  const TrackSize columns[] = {
      TrackSize::of(TrackBreadth::automatic()),
      TrackSize::of(TrackBreadth::min_content()),
      TrackSize::of(TrackBreadth::max_content()),
      {TrackBreadth::automatic(), TrackBreadth::fit_content(120)},
      TrackSize::of(TrackBreadth::fr(1)),
  };
  for (const TrackSize& t : columns) {
    TemplateEntry e;
    e.tracks.push_back(t);
    root.grid_template.width.entries.push_back(e);
  }
  g.root = g.tree.add_node(root);
  for (int i = 0; i < kItems; ++i) {
    LayoutStyle item;
    item.padding = {Length::px(2), Length::px(2), Length::px(1), Length::px(1)};
    if (i % 7 == 0) {
      item.grid_placement.width.start.kind = qel_layout::GridLineKind::span;
      item.grid_placement.width.start.integer = 2;
    }
    NodeKey k = g.tree.add_node(item, g.root);
    LayoutStyle leaf;
    leaf.size.width = Length::px(static_cast<float>(20 + i % 37));
    leaf.size.height = Length::px(static_cast<float>(10 + i % 9));
    g.tree.add_node(leaf, k);
    if (i == kItems / 2) g.some_item = k;
  }
}

void set_item_rate(benchmark::State& state) {
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(kItems),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AutoPlacedIntrinsicGrid(benchmark::State& state) {
  GridTree g;
  build(g);
  for (auto _ : state) {
    g.tree.clear_caches();
    g.tree.compute_layout(g.root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(g.tree.layout_of(g.some_item));
  }
  set_item_rate(state);
}
BENCHMARK(BM_AutoPlacedIntrinsicGrid);

void BM_AutoPlacedIntrinsicGridRelayout(benchmark::State& state) {
  GridTree g;
  build(g);
  g.tree.compute_layout(g.root, AxisSpace::definite(1200), AxisSpace::definite(800));
  LayoutStyle a = g.tree.style_of(g.some_item);
  LayoutStyle b = a;
  b.padding.left = Length::px(6);
  bool flip = false;
  for (auto _ : state) {
    g.tree.set_style(g.some_item, flip ? a : b);
    flip = !flip;
    g.tree.compute_layout(g.root, AxisSpace::definite(1200), AxisSpace::definite(800));
    benchmark::DoNotOptimize(g.tree.layout_of(g.some_item));
  }
  set_item_rate(state);
}
BENCHMARK(BM_AutoPlacedIntrinsicGridRelayout);

const char* const kHugeGridFixtures[] = {
    "grid-huge-repeat", "grid-huge-line-numbers", "grid-huge-spans", "grid-huge-auto-repeat",
    "grid-huge-named-lines",
};

void BM_HugeGridFixture(benchmark::State& state) {
  const std::string name = kHugeGridFixtures[state.range(0)];
  std::ifstream file(std::string(QEL_BENCH_SOURCE_DIR) + "/src/qel_layout/testdata/" + name +
                     ".html");
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = qel_layout::read_html_fixture(text.str());
  if (!fixture) {
    state.SkipWithError(fixture.error().c_str());
    return;
  }
  for (auto _ : state) {
    fixture->tree.clear_caches();
    qel_layout::lay_out_fixture(*fixture);
    benchmark::DoNotOptimize(fixture->tree.layout_of(fixture->root()));
  }
  state.SetLabel(name);
}
BENCHMARK(BM_HugeGridFixture)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
