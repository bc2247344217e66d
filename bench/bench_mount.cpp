// Mounting and dirty marking on the UI thread.
//
// BM_MountIntoEmptyTree: one batch of 10,000 view updates (create, insert,
// frame, paint for 2,500 views, each inserted under an earlier view so the
// tree is four-ary) applied to a surface whose tree holds only the window's
// root. The window's hook queues each view once, as a window does.
//
// BM_InteractionRecordUpdates: 10,000 interaction-record updates (four
// rounds over the 2,500 views of that tree, each round a new record for
// every view) applied to the mounted tree; each repaints its view.
//
// BM_MarkDirtyDeepLeaf: view::mark_dirty of a leaf at depth 50 in a window
// of 10,000 views. Argument 0: the leaf is already queued in its window (one
// walk, no hook call); 1: the window has taken its queue, so every mark calls
// the hook once.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/view/dirty.h"
#include "testing/allocation_counter.h"

namespace {

namespace vu = qel_core::records;
namespace mount = qel_platform_windows::mount;
namespace view = qel_platform_windows::view;

constexpr std::uint32_t kViews = 2'500;

// A window's queue: each view once, until the window takes it.
struct Queue {
  std::vector<view::ViewRef> views;
  view::RepaintHookRef hook() {
    return view::RepaintHookRef::make([this](const view::RepaintRequest& r) {
      if (r.kind == view::RepaintRequest::Kind::View && r.view->pending_in != 1u) {
        r.view->pending_in = 1;
        views.push_back(r.view);
      }
    });
  }
  void take() {
    for (auto& v : views) v->pending_in.reset();
    views.clear();
  }
};

std::vector<vu::ViewUpdate> mount_batch() {
  vu::NodePaint paint;
  paint.background_color = 0x3366CCFF;
  paint.radii = {4, 4, 4, 4};
  paint.border_widths = {1, 1, 1, 1};
  auto shared = std::make_shared<const vu::NodePaint>(paint);
  std::vector<vu::ViewUpdate> batch;
  batch.reserve(kViews * 4);
  for (std::uint32_t i = 0; i < kViews; ++i) {
    const std::uint32_t node = 2 + 2 * i;
    const std::uint32_t parent = i == 0 ? 1 : 2 + 2 * ((i - 1) / 4);
    batch.emplace_back(vu::CreateView{node, vu::ViewKind::Plain});
    batch.emplace_back(vu::InsertView{std::nullopt, parent, node});
    batch.emplace_back(vu::SetFrame{{float(i % 7), float(i % 5), 40, 20}, node});
    batch.emplace_back(vu::SetPaint{node, shared});
  }
  return batch;
}

void BM_MountIntoEmptyTree(benchmark::State& state) {
  const auto batch = mount_batch();
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto surface = std::make_unique<mount::MountState>();
    auto tables = std::make_unique<mount::WindowTables>();
    Queue queue;
    queue.views.reserve(kViews);
    mount::make_window_root(*surface, *tables, 1, queue.hook());
    state.ResumeTiming();
    const long before = qel_testing::thread_allocations();
    mount::apply_batch(*surface, *tables, batch);
    allocations += qel_testing::thread_allocations() - before;
    state.PauseTiming();
    queue.take();
    surface.reset();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * batch.size());
  state.counters["allocs_per_update"] =
      benchmark::Counter(double(allocations) / double(state.iterations() * batch.size()));
}
BENCHMARK(BM_MountIntoEmptyTree)->Unit(benchmark::kMicrosecond);

// Four rounds over the 2,500 views, each giving every view a new
// interaction record: a focus axis, a view to follow, children left out,
// a hit slop and focusable.
std::vector<vu::ViewUpdate> interaction_batch() {
  std::vector<vu::ViewUpdate> batch;
  batch.reserve(kViews * 4);
  for (std::uint32_t round = 0; round < 4; ++round) {
    for (std::uint32_t i = 0; i < kViews; ++i) {
      const std::uint32_t node = 2 + 2 * i;
      vu::SetSemantics u{.node = node, .focusable = std::uint8_t(round % 2), .focus_axis = std::uint8_t(round)};
      if (round == 1 && i > 0) u.focus_after = node - 2;
      if (round == 2) u.focus_excluded = true;
      if (round == 3) u.hit_slop = {4, 4, 4, 4};
      batch.emplace_back(u);
    }
  }
  return batch;
}

void BM_InteractionRecordUpdates(benchmark::State& state) {
  auto surface = std::make_unique<mount::MountState>();
  auto tables = std::make_unique<mount::WindowTables>();
  Queue queue;
  queue.views.reserve(kViews);
  mount::make_window_root(*surface, *tables, 1, queue.hook());
  mount::apply_batch(*surface, *tables, mount_batch());
  queue.take();
  const auto batch = interaction_batch();
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    mount::apply_batch(*surface, *tables, batch);
    allocations += qel_testing::thread_allocations() - before;
    state.PauseTiming();
    queue.take();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * batch.size());
  state.counters["ns_per_update"] = benchmark::Counter(
      double(state.iterations() * batch.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_update"] =
      benchmark::Counter(double(allocations) / double(state.iterations() * batch.size()));
}
BENCHMARK(BM_InteractionRecordUpdates)->Unit(benchmark::kMicrosecond);

void BM_MarkDirtyDeepLeaf(benchmark::State& state) {
  const bool hook_called = state.range(0) == 1;
  Queue queue;
  view::ViewRef root = view::new_view(1, vu::ViewKind::Plain);
  view::set_repaint_hook(*root, queue.hook());
  std::vector<view::ViewRef> views;
  views.reserve(10'000);
  // A chain of 50 views below the root, the leaf at its end; the other
  // views hang three-ary below the chain's first views.
  view::View* at = root.get();
  for (std::uint32_t depth = 1; depth <= 50; ++depth) {
    views.push_back(view::new_view(2 * depth, vu::ViewKind::Plain));
    view::insert_child(*at, *views.back(), nullptr);
    at = views.back().get();
  }
  view::View& leaf = *at;
  for (std::uint32_t i = views.size(); i < 10'000; ++i) {
    views.push_back(view::new_view(2 * (i + 1), vu::ViewKind::Plain));
    view::insert_child(*views[(i - 50) / 3], *views.back(), nullptr);
  }
  queue.take();
  queue.views.reserve(1);
  view::mark_dirty(leaf);
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    if (hook_called) {
      leaf.pending_in.reset();
      queue.views.clear();
    }
    view::mark_dirty(leaf);
  }
  state.counters["allocs"] = benchmark::Counter(double(qel_testing::thread_allocations() - before));
  queue.take();
}
BENCHMARK(BM_MarkDirtyDeepLeaf)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
