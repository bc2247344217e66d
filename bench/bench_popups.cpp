// The popup sync: 50 overlays under the main window's root, each with its
// popup window, and one of them moved by a pixel each iteration (back and
// forth, so it stays inside its window and keeps it). Each iteration runs
// the sync that follows a batch of view updates: the list checked against
// the root's children, every overlay placed (its painted extent measured
// in screen pixels against its window). Reported per sync; the empty case
// (no overlay anywhere) beside it. The time per iteration is the time per
// sync.
#include <vector>

#include <benchmark/benchmark.h>

#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "testing/allocation_counter.h"

namespace {

namespace w = os::window;
namespace pw = qel_platform_windows;

constexpr int kOverlays = 50;

struct Fixture {
  pw::surface::SurfaceRef surface;
  w::Hwnd main;
  std::vector<pw::view::ViewRef> overlays;

  explicit Fixture(int count) {
    pw::window::reset_ui_thread_for_testing();
    w::testing::reset_for_testing();
    pw::popup::reset_popups_for_testing();
    surface = pw::surface::make_surface();
    main = *pw::app_window::create_main_window(surface, {.title = u"bench"});
    (void)w::show_window(main, w::SW_SHOW);
    surface->root_view->frame = {0, 0, 800, 600};
    for (int i = 0; i < count; ++i) {
      pw::view::ViewRef v = pw::view::new_view(3 + 2 * static_cast<pw::view::NodeId>(i), pw::view::ViewKind::Plain);
      v->frame = {static_cast<float>(10 + (i % 10) * 70), static_cast<float>(10 + (i / 10) * 100), 60, 40};
      v->paint_props.edit().background_color = 0xf59e0bff;
      v->paint_props.edit().preceding_element = 2;
      pw::view::insert_child(*surface->root_view, *v, nullptr);
      overlays.push_back(v);
    }
    pw::popup::sync_overlay_windows(*surface);
  }
  ~Fixture() {
    surface->overlay_windows.replace({});
    (void)w::destroy_window(main);
  }
};

void BM_PopupSyncOneMoved(benchmark::State& state) {
  Fixture f(kOverlays);
  if (f.surface->overlay_windows.borrow()->size() != kOverlays) {
    state.SkipWithError("the overlays did not get their windows");
    return;
  }
  pw::view::View& moved = *f.overlays[kOverlays / 2];
  float step = 1;
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    moved.frame.x += step;
    step = -step;
    pw::popup::sync_overlay_windows(*f.surface);
  }
  state.counters["allocs_per_sync"] = static_cast<double>(qel_testing::thread_allocations() - before) /
                                      static_cast<double>(state.iterations());
  if (f.surface->overlay_windows.borrow()->size() != kOverlays) state.SkipWithError("a popup window was lost");
}
BENCHMARK(BM_PopupSyncOneMoved);

void BM_PopupSyncWithoutOverlays(benchmark::State& state) {
  Fixture f(0);
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) pw::popup::sync_overlay_windows(*f.surface);
  state.counters["allocs_per_sync"] = static_cast<double>(qel_testing::thread_allocations() - before) /
                                      static_cast<double>(state.iterations());
}
BENCHMARK(BM_PopupSyncWithoutOverlays);

}  // namespace

BENCHMARK_MAIN();
