// The geometry commit over a view holding 10,000 laid-out children of 10 ×
// 10 points, committed again after the view's position moved: by a whole
// device pixel (the view keeps its subtree's frames, and only the window
// boxes follow) and by half a pixel (every child is snapped and its frame
// compared again). The tree is built and settled once; the view updates a
// commit queues are dropped outside the timing.
#include <benchmark/benchmark.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/layout.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::records::NodeId;
using qel_core::style::StyleInput;

constexpr NodeId kHolder = 2;
constexpr int kChildren = 10'000;

struct CommitTree {
  CoreFixture f;
  qel_core::geometry::ParentOrigin origin;
  CommitTree() {
    f.create(kHolder);
    f.style(kHolder, {{"width", StyleInput::num(1000)}, {"flexDirection", StyleInput::str("row")},
                      {"flexWrap", StyleInput::str("wrap")}});
    f.insert(1, kHolder);
    for (int i = 0; i < kChildren; ++i) {
      const NodeId id = 100 + static_cast<NodeId>(i);
      f.box(id, 10, 10);
      f.insert(kHolder, id);
    }
    (void)f.step();
    origin = f.core.tree().element(f.key(kHolder)).committed_parent;
  }
  void commit_at(float dx) {
    qel_core::geometry::ParentOrigin moved = origin;
    moved.x += dx;
    qel_core::frame::commit_geometry(f.core, f.key(kHolder), false, moved);
  }
};

void run_moves(benchmark::State& state, float step) {
  CommitTree tree;
  float dx = 0;
  for (auto _ : state) {
    dx = dx == 0 ? step : 0;
    tree.commit_at(dx);
    state.PauseTiming();
    tree.f.core.view_updates().clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}

void BM_GeometryCommitWholePixelMove(benchmark::State& state) { run_moves(state, 1.0f); }
BENCHMARK(BM_GeometryCommitWholePixelMove);

void BM_GeometryCommitHalfPixelMove(benchmark::State& state) { run_moves(state, 0.5f); }
BENCHMARK(BM_GeometryCommitHalfPixelMove);

}  // namespace

BENCHMARK_MAIN();
