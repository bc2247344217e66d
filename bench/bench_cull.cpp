// The cull pass over a scroll view of N children of 40 points, 400 points
// high (content N × 40 points), for N from 100 to 100,000: a pass with
// nothing to change (a frame in which the view did not scroll), a pass
// after each scroll by one viewport, which releases the views of ten
// children and brings ten back, and a fast scroll through 10,000 children
// by 25 viewports a frame, each pass releasing the views left behind and
// mounting the new ones (paced past the frame's mount budget). The tree is
// built and settled once; the view updates and dirty nodes a pass makes
// are dropped outside the timing, and the frame's budget is reset there as
// the watch step does.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/watch.h"
#include "qel_core/frame/lists/cull.h"
#include "qel_core/frame/scroll/pacing.h"

namespace {

using qel_core::frame::testing::CoreFixture;
using qel_core::records::NodeId;

constexpr NodeId kView = 2;
constexpr float kViewHeight = 400;
constexpr float kChildHeight = 40;

struct Tree {
  CoreFixture f;
  int children;
  explicit Tree(int count) : children(count) {
    f.create(kView, 3);
    f.style(kView, {{"width", qel_core::style::StyleInput::num(300)},
                    {"height", qel_core::style::StyleInput::num(kViewHeight)}});
    f.insert(1, kView);
    for (int i = 0; i < count; ++i) {
      const NodeId id = 100 + 2 * static_cast<NodeId>(i);
      f.create(id);
      f.style(id, {{"height", qel_core::style::StyleInput::num(kChildHeight)}});
      f.insert(kView, id);
    }
    (void)f.step();
  }
  qel_core::tree::ScrollViewRecord& scroll() { return *f.core.tree().element_mut(f.key(kView)).scroll_view(); }
  void scroll_to(float y) {
    scroll().reported_y = y;
    scroll().position_valid = true;
  }
  void drop_output() {
    f.core.view_updates().clear();
    (void)f.core.tree().take_dirty_nodes();
    qel_core::frame::scroll::reset_work_budget(f.core, qel_core::frame::scroll::BudgetStart::FrameTick);
  }
  float content() const { return static_cast<float>(children) * kChildHeight; }
};

void BM_CullPassWithoutScrolling(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  tree.scroll_to(tree.content() / 2);
  qel_core::frame::lists::cull_pass(tree.f.core);
  tree.drop_output();
  for (auto _ : state) {
    qel_core::frame::lists::cull_pass(tree.f.core);
    benchmark::DoNotOptimize(tree.f.core.cull_changed);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullPassWithoutScrolling)->RangeMultiplier(10)->Range(100, 100'000);

void BM_CullPassScrollingByAViewport(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  float offset = 0;
  for (auto _ : state) {
    offset += kViewHeight;
    if (offset > tree.content() - kViewHeight) offset = 0;
    tree.scroll_to(offset);
    qel_core::frame::lists::cull_pass(tree.f.core);
    state.PauseTiming();
    tree.drop_output();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullPassScrollingByAViewport)->RangeMultiplier(10)->Range(100, 100'000);

void BM_CullPassFastScroll(benchmark::State& state) {
  Tree tree(10'000);
  float offset = 0;
  std::int64_t changes = 0;
  for (auto _ : state) {
    offset += 25 * kViewHeight;
    if (offset > tree.content() - kViewHeight) offset = 0;
    tree.scroll_to(offset);
    qel_core::frame::lists::cull_pass(tree.f.core);
    state.PauseTiming();
    changes += static_cast<std::int64_t>(tree.f.core.view_updates().size());
    tree.drop_output();
    state.ResumeTiming();
  }
  state.counters["updates_per_pass"] =
      benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CullPassFastScroll);

// The first frame of a long scroll view: N rows inserted into a mounted
// scroll view, then one watch step. The rows join culled and the pass
// mounts only the near band; `views_made` counts the views the frame asks
// the UI thread for and `views_released` those it releases again.
void BM_LongScrollViewFirstFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  double made = 0, released = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<CoreFixture>();
    f->create(kView, 3);
    f->style(kView, {{"width", qel_core::style::StyleInput::num(300)},
                     {"height", qel_core::style::StyleInput::num(kViewHeight)}});
    f->insert(1, kView);
    (void)f->step();
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      const NodeId id = 100 + 2 * static_cast<NodeId>(i);
      f->create(id);
      f->style(id, {{"height", qel_core::style::StyleInput::num(kChildHeight)}});
      f->insert(kView, id);
    }
    std::optional<std::vector<qel_core::records::ViewUpdate>> batch = qel_core::frame::watch_step(f->core);
    state.PauseTiming();
    if (batch) {
      for (const qel_core::records::ViewUpdate& u : *batch) {
        if (u.get_if<qel_core::records::CreateView>()) ++made;
        if (u.get_if<qel_core::records::ReleaseView>()) ++released;
      }
    }
    f.reset();
    state.ResumeTiming();
  }
  state.counters["views_made"] = made / static_cast<double>(state.iterations());
  state.counters["views_released"] = released / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LongScrollViewFirstFrame)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
