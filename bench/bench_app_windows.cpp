// Opening and closing further windows: each iteration opens 100 dialogs
// owned by the main window (the OpenWindow request with its options: the
// window made hidden with its kind's styles, placed centred over its
// owner, its element's view made its root with its repaint hook), shows
// each at its first show (its first frame drawn into a new swap chain, a
// 240 x 160 page with a child box) and closes them all again through the
// release of their elements' views. Reported per window.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace {

namespace w = os::window;
namespace pw = qel_platform_windows;
namespace messages = qel_core::messages;

constexpr int kWindows = 100;

messages::WindowCommand dialog_request() {
  messages::OpenWindowRecord open;
  open.options.id = "dialog";
  open.options.kind = 1;
  open.options.modal = true;
  open.options.default_size = messages::WindowSizeRecord{240, 160};
  open.options.default_position = messages::WindowPosition{messages::WindowPosition::Kind::ParentCenter};
  open.parent = 1;
  return {.form = messages::kOpenWindowForm,
          .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
          .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))};
}

void BM_OpenAndCloseWindows(benchmark::State& state) {
  pw::window::reset_ui_thread_for_testing();
  w::testing::reset_for_testing();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  const w::Hwnd main = *pw::app_window::create_main_window(surface, {.title = u"bench"});
  (void)w::show_window(main, w::SW_SHOW);
  const messages::WindowCommand request = dialog_request();
  for (auto _ : state) {
    for (int i = 0; i < kWindows; ++i) {
      const uint32_t id = 3 + 2 * static_cast<uint32_t>(i);
      pw::view::ViewRef page = pw::view::new_view(id, pw::view::ViewKind::Modal);
      page->frame = {0, 0, 240, 160};
      page->paint_props.edit().background_color = 0xd1fae5ff;
      pw::view::ViewRef box = pw::view::new_view(id + 1, pw::view::ViewKind::Plain);
      box->frame = {40, 80, 160, 32};
      box->paint_props.edit().background_color = 0x00bc7dff;
      pw::view::insert_child(*page, *box, nullptr);
      surface->mount_table.borrow_mut()->views.emplace(id, page);
      pw::app_window::handle_request(*surface, id, page, request);
      pw::app_window::AppWindowRef window = pw::app_window::window_record_by_id(*surface, id);
      if (!window) {
        state.SkipWithError("a window did not open");
        return;
      }
      pw::app_window::first_show(*surface, *window);
    }
    surface->mount_table.borrow_mut()->views.clear();
    pw::app_window::serve_window_requests(*surface);
    if (!surface->app_windows.borrow()->empty()) {
      state.SkipWithError("a window did not close");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWindows);
  // CPU time per window (printed with its unit).
  state.counters["per_window"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWindows,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  (void)w::destroy_window(main);
  surface.reset();
  pw::window::reset_ui_thread_for_testing();
}
BENCHMARK(BM_OpenAndCloseWindows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
