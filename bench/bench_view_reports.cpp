// Scroll reports between two frames: 100 scroll views of 20 children each
// (300 points high, content 800) under the root, settled once. One
// iteration hands the core 10,000 scroll reports through its message
// handling (100 per view, each with a new offset) and then runs the watch
// step that follows. The reports are timed apart from the frame; the
// allocations of the reports are counted and shown per report.
#include <benchmark/benchmark.h>

#include <vector>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"
#include "testing/allocation_counter.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::node_id::NodeId;
namespace ee = qel_core::engine_event;

constexpr int kViews = 100;
constexpr int kChildren = 20;
constexpr int kReportsPerView = 100;
constexpr std::uint8_t kScrollKind = 3;

struct Tree {
  CoreFixture f;
  std::vector<NodeId> views;
  Tree() {
    NodeId next = 10;
    for (int v = 0; v < kViews; ++v) {
      const NodeId view = next++;
      f.create(view, kScrollKind);
      f.style(view, {{"width", qel_core::style::StyleInput::num(200)},
                     {"height", qel_core::style::StyleInput::num(300)}});
      f.insert(1, view);
      for (int c = 0; c < kChildren; ++c) {
        const NodeId child = next++;
        f.box(child, 200, 40);
        f.insert(view, child);
      }
      views.push_back(view);
    }
    (void)f.step();
  }
  // One round of reports: every view scrolled in turn, `kReportsPerView`
  // times, to offsets that differ from round to round.
  void report(int round) {
    for (int r = 0; r < kReportsPerView; ++r) {
      const float y = static_cast<float>((round * kReportsPerView + r) % 500);
      for (NodeId view : views) {
        (void)qel_core::core::handle_event(nullptr, f.core, ee::ScrollOffset{{0, y}, view, 0});
      }
    }
  }
};

void BM_TenThousandScrollReports(benchmark::State& state) {
  Tree tree;
  // Every view has its velocity entry before timing starts.
  tree.report(0);
  (void)tree.f.step();
  int round = 1;
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    tree.report(round++);
    allocations += qel_testing::thread_allocations() - before;
    state.PauseTiming();
    (void)tree.f.step();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kViews * kReportsPerView);
  state.counters["allocs_per_report"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kViews * kReportsPerView));
}
BENCHMARK(BM_TenThousandScrollReports)->Unit(benchmark::kMicrosecond);

void BM_FrameAfterTenThousandScrollReports(benchmark::State& state) {
  Tree tree;
  tree.report(0);
  (void)tree.f.step();
  int round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    tree.report(round++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tree.f.step());
  }
}
BENCHMARK(BM_FrameAfterTenThousandScrollReports)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
