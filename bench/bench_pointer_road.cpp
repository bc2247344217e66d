// The pointer road on the UI thread (qel_platform_windows::input): a mouse
// press, 100 moves and the release, dispatched as the window procedure
// hands them over, on a window of 10,000 views (100 rows of 99 pressable
// cells under the root). The moves stay within the press's decision
// distance, so each one is the tracker step a held press costs. Figures are
// per record (102 per round); "move_allocs" counts heap allocations per
// move, which must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_view_grid.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "testing/allocation_counter.h"

namespace {

namespace pw = qel_platform_windows;
namespace in = pw::input;
using qel_core::records::EventKind;

constexpr int kRows = 100;
constexpr int kCells = 99;
constexpr float kCellWidth = 10;
constexpr float kRowHeight = 6;
constexpr int kMoves = 100;

void BM_PressMovesRelease(benchmark::State& state) {
  pw::window::init_ui_thread();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  pw::view::View& root = *surface->root_view;
  root.frame = {0, 0, kCells * kCellWidth, kRows * kRowHeight};
  const std::uint64_t handlers = (std::uint64_t{1} << static_cast<unsigned>(EventKind::Press)) |
                                 (std::uint64_t{1} << static_cast<unsigned>(EventKind::PressDown)) |
                                 (std::uint64_t{1} << static_cast<unsigned>(EventKind::PressUp));
  const std::vector<pw::view::ViewRef> keep =
      bench_grid::build_view_grid(root, kRows, kCells, kCellWidth, kRowHeight, [&](pw::view::View& v, bool cell) {
        if (cell) v.side.edit().event_flags.low = handlers;
      });
  const auto record = [](in::PointerPhase phase, float x, float y, double t, std::uint8_t held) {
    return in::PointerInput{.time = t, .x = x, .y = y, .clicks = 1, .button = 0, .buttons = held, .phase = phase};
  };
  long move_allocations = 0;
  double t = 0;
  int round = 0;
  for (auto _ : state) {
    // Presses spread over the window, each a different cell.
    const float x = static_cast<float>((round * 37) % kCells) * kCellWidth + 3;
    const float y = static_cast<float>((round * 13) % kRows) * kRowHeight + 2;
    ++round;
    in::dispatch_pointer_event(*surface, record(in::PointerPhase::Down, x, y, t, 1));
    const long before = qel_testing::thread_allocations();
    for (int m = 0; m < kMoves; ++m) {
      t += 0.004;
      const float dx = static_cast<float>(m % 8) * 0.5f;
      in::dispatch_pointer_event(*surface, record(in::PointerPhase::Move, x + dx, y + 0.25f, t, 1));
    }
    move_allocations += qel_testing::thread_allocations() - before;
    in::dispatch_pointer_event(*surface, record(in::PointerPhase::Up, x + 1, y, t, 0));
  }
  state.SetItemsProcessed(state.iterations() * (kMoves + 2));
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kMoves + 2),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["move_allocs"] = benchmark::Counter(static_cast<double>(move_allocations) /
                                                     (static_cast<double>(state.iterations()) * kMoves));
}
BENCHMARK(BM_PressMovesRelease)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
