// Mouse moves through an app window (qel_platform_windows::app_window): the
// desktop's injector moves the pointer 10,000 times over a shown main window
// of 1,000 views (10 rows of 99 cells under the root) and the message loop
// hands each move to the window procedure, which gives it the cursor of the
// view under the point (its one hit test) and passes it to the pointer
// dispatch. "ns_per_move" is the whole road of one move; "proc_allocs" counts
// heap allocations per move that the window procedure itself makes (its
// WM_SETCURSOR and WM_MOUSEMOVE sent straight to it), which must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_window.h"
#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "testing/allocation_counter.h"

namespace {

namespace pw = qel_platform_windows;
namespace w = os::window;

constexpr int kRows = 10;
constexpr int kCells = 99;
constexpr int kCellWidth = 19;
constexpr int kRowHeight = 100;
constexpr int kMoves = 10'000;

void BM_InjectedMoves(benchmark::State& state) {
  bench::HeadlessWindow window;
  std::vector<pw::view::ViewRef> keep;
  pw::view::NodeId id = 2;
  for (int r = 0; r < kRows; ++r) {
    pw::view::ViewRef row = pw::view::new_view(id++, pw::view::ViewKind::Plain);
    row->frame = {0, static_cast<float>(r * kRowHeight), kCells * kCellWidth, kRowHeight};
    pw::view::insert_child(window.root(), *row, nullptr);
    for (int c = 0; c < kCells; ++c) {
      pw::view::ViewRef cell = pw::view::new_view(id++, pw::view::ViewKind::Plain);
      cell->frame = {static_cast<float>(c * kCellWidth), 0, kCellWidth, kRowHeight};
      pw::view::insert_child(*row, *cell, nullptr);
      keep.push_back(cell);
    }
    keep.push_back(row);
  }
  w::testing::Injector desktop;
  const auto point = [](int m) { return w::Point{(m * 37) % (kCells * kCellWidth), (m * 13) % (kRows * kRowHeight)}; };
  (void)w::testing::pump_until_idle();
  long proc_allocations = 0;
  for (auto _ : state) {
    for (int m = 0; m < kMoves; ++m) {
      desktop.move(w::client_to_screen(window.hwnd, point(m)));
      (void)w::testing::pump_until_idle();
    }
    state.PauseTiming();
    const long before = qel_testing::thread_allocations();
    for (int m = 0; m < 1000; ++m) {
      const w::Point p = point(m);
      (void)w::send_message(window.hwnd, w::WM_SETCURSOR, window.hwnd.value,
                            w::make_lparam(w::HTCLIENT, w::WM_MOUSEMOVE));
      (void)w::send_message(window.hwnd, w::WM_MOUSEMOVE, 0, w::make_lparam(p.x, p.y));
    }
    proc_allocations += qel_testing::thread_allocations() - before;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
  state.counters["ns_per_move"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMoves,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["proc_allocs"] =
      benchmark::Counter(static_cast<double>(proc_allocations) / (static_cast<double>(state.iterations()) * 1000));
}
BENCHMARK(BM_InjectedMoves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
