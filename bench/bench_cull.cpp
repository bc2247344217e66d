// The cull pass over a scroll view of 10,000 children of 40 points, 400
// points high (content 400,000 points): a pass with nothing to change (a
// frame in which the view did not scroll), and a pass after each scroll by
// one viewport, which takes the views of ten children out and brings ten
// back. The tree is built and settled once; the view updates and dirty
// nodes a pass makes are dropped outside the timing.
#include <benchmark/benchmark.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/lists/cull.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::records::NodeId;

constexpr int kChildren = 10'000;
constexpr NodeId kView = 2;
constexpr float kViewHeight = 400;
constexpr float kChildHeight = 40;

struct Tree {
  CoreFixture f;
  Tree() {
    f.create(kView, 3);
    f.style(kView, {{"width", qel_core::style::StyleInput::num(300)},
                    {"height", qel_core::style::StyleInput::num(kViewHeight)}});
    f.insert(1, kView);
    for (int i = 0; i < kChildren; ++i) {
      const NodeId id = 100 + 2 * static_cast<NodeId>(i);
      f.create(id);
      f.style(id, {{"height", qel_core::style::StyleInput::num(kChildHeight)}});
      f.insert(kView, id);
    }
    (void)f.step();
  }
  qel_core::tree::ScrollViewRecord& scroll() { return *f.core.tree().element_mut(f.key(kView)).scroll_view; }
  void drop_output() {
    f.core.view_updates().clear();
    (void)f.core.tree().take_dirty_nodes();
  }
};

void BM_CullPassWithoutScrolling(benchmark::State& state) {
  Tree tree;
  tree.scroll().reported_y = 200'000;
  tree.scroll().position_valid = true;
  qel_core::frame::lists::cull_pass(tree.f.core);
  tree.drop_output();
  for (auto _ : state) {
    qel_core::frame::lists::cull_pass(tree.f.core);
    benchmark::DoNotOptimize(tree.f.core.cull_changed);
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_CullPassWithoutScrolling);

void BM_CullPassScrollingByAViewport(benchmark::State& state) {
  Tree tree;
  float offset = 0;
  for (auto _ : state) {
    offset += kViewHeight;
    if (offset > kChildren * kChildHeight - kViewHeight) offset = 0;
    tree.scroll().reported_y = offset;
    tree.scroll().position_valid = true;
    qel_core::frame::lists::cull_pass(tree.f.core);
    state.PauseTiming();
    tree.drop_output();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_CullPassScrollingByAViewport);

}  // namespace

BENCHMARK_MAIN();
