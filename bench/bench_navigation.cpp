// A push onto a stack of screens with 1,000-view pages, to the settled
// frame: the batch that inserts the new screen is mounted, the navigation
// pass queues the slide, and the page change is stepped at 60 Hz from its
// first step until it ends (19 steps over 300 ms), the page below then
// suppressed. The new page's 1,000 views are made and inserted before the
// timing; the timed part is what the UI thread does for the push itself
// (drawing is not included). Each iteration then removes the page and makes
// it again (untimed), so that the next one pushes a fresh page onto the
// same stack.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/navigation/navigation.h"

namespace {

namespace vu = qel_core::records;
namespace mount = qel_platform_windows::mount;
namespace nav = qel_platform_windows::navigation;
namespace view = qel_platform_windows::view;

constexpr std::uint32_t kPageViews = 1'000;

// A page `screen` of 1,000 views under the stack (10): a column of rows,
// each row holding four boxes.
std::vector<vu::ViewUpdate> page(std::uint32_t screen, std::uint32_t first_node) {
  auto paint = std::make_shared<const vu::NodePaint>([] {
    vu::NodePaint p;
    p.background_color = 0x3366CCFF;
    return p;
  }());
  std::vector<vu::ViewUpdate> batch;
  batch.emplace_back(vu::CreateView{screen, vu::ViewKind::NavigationScreen});
  batch.emplace_back(vu::SetFrame{{0, 0, 800, 600}, screen});
  for (std::uint32_t i = 0; i < kPageViews; ++i) {
    const std::uint32_t node = first_node + i;
    const std::uint32_t parent = i % 5 == 0 ? screen : first_node + i - i % 5;
    batch.emplace_back(vu::CreateView{node, vu::ViewKind::Plain});
    batch.emplace_back(vu::InsertView{std::nullopt, parent, node});
    batch.emplace_back(vu::SetFrame{{float(i % 5) * 40, float(i / 5) * 3, 40, 3}, node});
    batch.emplace_back(vu::SetPaint{node, paint});
  }
  return batch;
}

void BM_PushToTheSettledFrame(benchmark::State& state) {
  mount::MountState mounted;
  mount::WindowTables tables;
  // The window takes its queue at once: every mark reaches the hook.
  view::ViewRef root = mount::make_window_root(mounted, tables, 1, view::RepaintHookRef::make([](const auto&) {}));
  std::vector<vu::ViewUpdate> first = page(11, 1'000);
  first.insert(first.begin(), {vu::CreateView{10, vu::ViewKind::NavigationStack}, vu::SetFrame{{0, 0, 800, 600}, 10},
                               vu::InsertView{std::nullopt, 1, 10}});
  first.emplace_back(vu::InsertView{std::nullopt, 10, 11});
  mount::apply_batch(mounted, tables, first);
  mount::apply_batch(mounted, tables, page(12, 10'000));
  nav::NavigationOutput out;
  nav::process_pending(tables, *root, 0, out);
  const std::vector<vu::ViewUpdate> push{vu::InsertView{std::nullopt, 10, 12}};
  const std::vector<vu::ViewUpdate> pop{vu::RemoveView{12}};
  double now = 1;
  for (auto _ : state) {
    mount::apply_batch(mounted, tables, push);
    nav::process_pending(tables, *root, now, out);
    // The first step starts the slide.
    for (int frame = 0; nav::step_transitions(tables, now + frame / 60.0, out).status == 2; ++frame) {
    }
    benchmark::DoNotOptimize(mounted.views.at(11)->suppressed);
    state.PauseTiming();
    if (!mounted.views.at(11)->suppressed || mounted.views.at(12)->side->translate[0] != 0) {
      state.SkipWithError("the push did not settle");
      break;
    }
    mount::apply_batch(mounted, tables, pop);
    nav::process_pending(tables, *root, now + 1, out);
    for (double t = now + 1; nav::step_transitions(tables, t, out).status == 2; t += 1) {
    }
    out.events.clear();
    // The removal released the page's view: the script makes it again.
    mount::apply_batch(mounted, tables, page(12, 10'000));
    now += 3;
    state.ResumeTiming();
  }
}
// The untimed remaking of the page costs far more than the push: a fixed
// count keeps the run short.
BENCHMARK(BM_PushToTheSettledFrame)->Unit(benchmark::kMillisecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
