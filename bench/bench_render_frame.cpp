// Window frames of a large view tree: 10,000 plain boxes drawn whole, and
// the frame after one leaf changed colour (draw time, present time and the
// share of the window repainted as counters); and the damage collection of
// 1,000 changed views.
#include <benchmark/benchmark.h>

#include "bench_window.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/view/dirty.h"

namespace {

namespace pw = qel_platform_windows;

// 100 rows of 100 boxes, 19 x 10 each, in a 1920 x 1080 window.
struct Scene : bench::HeadlessWindow {
  std::vector<pw::view::ViewRef> leaves;

  Scene() {
    leaves.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
      pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 2), pw::view::ViewKind::Plain);
      v->frame = {static_cast<float>((i % 100) * 19), static_cast<float>((i / 100) * 10), 18, 9};
      v->paint_props.edit().background_color = 0x336699FFu + static_cast<std::uint32_t>(i % 7) * 0x100;
      pw::view::insert_child(root(), *v, nullptr);
      leaves.push_back(std::move(v));
    }
  }
  ~Scene() { leaves.clear(); }
};

// Sums what the frames cost and reports it per frame as counters.
struct FrameTotals {
  double draw = 0, present = 0, coverage = 0;
  int frames = 0;
  void add(const pw::render::FrameReport& r) {
    draw += static_cast<double>(r.draw.count());
    present += static_cast<double>(r.present.count());
    coverage += r.coverage;
    ++frames;
  }
  void report(benchmark::State& state) const {
    state.counters["draw_us"] = draw / frames / 1000.0;
    state.counters["present_us"] = present / frames / 1000.0;
    state.counters["coverage"] = coverage / frames;
  }
};

void BM_WholeFrameOf10000Views(benchmark::State& state) {
  Scene scene;
  FrameTotals totals;
  for (auto _ : state) {
    state.PauseTiming();
    pw::surface::mark_full_redraw(scene.render().pending);
    scene.make_ready();
    state.ResumeTiming();
    totals.add(scene.frame());
  }
  totals.report(state);
}
BENCHMARK(BM_WholeFrameOf10000Views)->Unit(benchmark::kMillisecond);

void BM_FrameAfterOneLeafChanged(benchmark::State& state) {
  Scene scene;
  scene.make_ready();
  (void)scene.frame();
  FrameTotals totals;
  std::uint32_t colour = 0;
  pw::view::View& leaf = *scene.leaves[5'050];
  for (auto _ : state) {
    state.PauseTiming();
    scene.make_ready();
    state.ResumeTiming();
    leaf.paint_props.edit().background_color = 0xFF0000FFu ^ (++colour << 8);
    pw::view::mark_dirty(leaf, std::nullopt);
    totals.add(scene.frame());
  }
  totals.report(state);
}
BENCHMARK(BM_FrameAfterOneLeafChanged)->Unit(benchmark::kMicrosecond);

void BM_TakeDamageOf1000ChangedViews(benchmark::State& state) {
  pw::view::ViewRef root = pw::view::new_view(1, pw::view::ViewKind::Plain);
  root->frame = {0, 0, 1920, 1080};
  pw::view::set_repaint_hook(*root, pw::view::RepaintHookRef::make([](const pw::view::RepaintRequest&) {}));
  std::vector<pw::view::ViewRef> views;
  for (int i = 0; i < 1'000; ++i) {
    pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(i + 2), pw::view::ViewKind::Plain);
    v->frame = {static_cast<float>((i % 40) * 48), static_cast<float>((i / 40) * 40), 40, 30};
    pw::view::insert_child(*root, *v, nullptr);
    views.push_back(std::move(v));
  }
  pw::surface::PendingRepaint pending;
  pending.root_id = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& v : views) pw::surface::queue_view_repaint(pending, v);
    state.ResumeTiming();
    auto damage = pw::surface::take_damage(pending, *root);
    benchmark::DoNotOptimize(damage);
  }
  state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_TakeDamageOf1000ChangedViews);

}  // namespace

BENCHMARK_MAIN();
