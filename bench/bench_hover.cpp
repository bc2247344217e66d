// Hover on the UI thread (qel_platform_windows::input::update_hover): mouse
// moves dispatched as the window procedure hands them over, on windows of
// 10,000 views that all take part in hovering (MouseEnter and MouseLeave
// handlers, or hover styles), without an engine link (the events are made
// and dropped).
//
// - Wide: 100 rows of 99 cells under the root; each move goes to another
//   cell, so one cell leaves and one enters (its row stays hovered).
// - Deep: one chain of 10,000 nested views, each 1 DIP inside its parent;
//   the moves alternate between the innermost view and its parent, so the
//   hovered list is 10,000 long and one view leaves or enters per move.
//
// "allocs" counts heap allocations per move, which must stay 0 once the
// lists have grown.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_view_grid.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "testing/allocation_counter.h"

namespace {

namespace pw = qel_platform_windows;
namespace in = pw::input;
using qel_core::records::EventKind;

constexpr std::uint64_t kEnterLeave = (std::uint64_t{1} << static_cast<unsigned>(EventKind::MouseEnter)) |
                                      (std::uint64_t{1} << static_cast<unsigned>(EventKind::MouseLeave));

void listen(pw::surface::Surface& surface, pw::view::View& v, std::uint64_t handlers, std::uint16_t states) {
  auto tables = surface.window_tables.borrow_mut();
  pw::mount::set_reported_states(*tables, v, states);
  pw::mount::set_event_flags(*tables, v, pw::view::EventFlags{handlers, 0});
}

in::PointerInput move_to(float x, float y, double t) {
  return in::PointerInput{.time = t, .x = x, .y = y, .clicks = 1, .phase = in::PointerPhase::Move};
}

// Runs the moves `at(i)` and reports per move.
template <class At>
void run_moves(benchmark::State& state, pw::surface::Surface& surface, At at) {
  double t = 0;
  long allocations = 0;
  long moves = 0;
  // Two rounds first, so that the lists have their room.
  for (int i = 0; i < 4; ++i) {
    const auto [x, y] = at(i);
    in::dispatch_pointer_event(surface, move_to(x, y, t += 0.004));
  }
  int i = 0;
  for (auto _ : state) {
    const auto [x, y] = at(i++);
    const long before = qel_testing::thread_allocations();
    in::dispatch_pointer_event(surface, move_to(x, y, t += 0.004));
    allocations += qel_testing::thread_allocations() - before;
    ++moves;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(moves));
}

void BM_HoverWide(benchmark::State& state) {
  constexpr int kRows = 100, kCells = 99;
  constexpr float kCellWidth = 10, kRowHeight = 6;
  pw::window::init_ui_thread();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  pw::view::View& root = *surface->root_view;
  root.frame = {0, 0, kCells * kCellWidth, kRows * kRowHeight};
  const std::vector<pw::view::ViewRef> keep =
      bench_grid::build_view_grid(root, kRows, kCells, kCellWidth, kRowHeight, [&](pw::view::View& v, bool cell) {
        listen(*surface, v, kEnterLeave, cell ? pw::view::kStateHovered : 0);
      });
  run_moves(state, *surface, [&](int i) {
    // Along a row, then to the next one every 99 moves.
    const int cell = i % kCells;
    const int row = (i / kCells) % kRows;
    return std::pair{static_cast<float>(cell) * kCellWidth + 3, static_cast<float>(row) * kRowHeight + 2};
  });
}
BENCHMARK(BM_HoverWide)->Unit(benchmark::kMicrosecond);

void BM_HoverDeep(benchmark::State& state) {
  constexpr int kDepth = 10'000;
  pw::window::init_ui_thread();
  pw::surface::SurfaceRef surface = pw::surface::make_surface();
  pw::view::View& root = *surface->root_view;
  root.frame = {0, 0, 2 * kDepth + 100, 2 * kDepth + 100};
  std::vector<pw::view::ViewRef> keep;
  pw::view::View* parent = &root;
  for (int d = 0; d < kDepth; ++d) {
    pw::view::ViewRef v = pw::view::new_view(static_cast<pw::view::NodeId>(d + 2), pw::view::ViewKind::Plain);
    const float size = static_cast<float>(2 * (kDepth - d) + 20);
    v->frame = {1, 1, size, size};
    pw::view::insert_child(*parent, *v, nullptr);
    listen(*surface, *v, kEnterLeave, pw::view::kStateHovered);
    parent = v.get();
    keep.push_back(v);
  }
  // The innermost view starts at (kDepth, kDepth) and is 22 DIPs wide; its
  // parent shows one DIP above and left of it.
  const float inner = static_cast<float>(kDepth);
  run_moves(state, *surface, [&](int i) {
    return i % 2 == 0 ? std::pair{inner + 5, inner + 5} : std::pair{inner - 0.5f, inner - 0.5f};
  });
  // The chain is released from the top down, without a deep recursion.
  for (auto it = keep.rbegin(); it != keep.rend(); ++it) pw::view::remove_from_parent(**it);
}
BENCHMARK(BM_HoverDeep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
