// The headless window system with the compositor stepped by hand, for the
// benchmarks of the flatten step (bench_os_present, bench_os_flatten): a
// fixture's first member, so that the windows, chains and visuals after it
// go before it resets everything, and the allocations per frame.
#pragma once

#include <benchmark/benchmark.h>

#include "os/clock/compositor.h"
#include "os/gfx/presentation.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "testing/allocation_counter.h"

namespace bench {

// The window class of the benchmarks' windows.
inline constexpr char16_t kCompositorBenchClass[] = u"BenchWindow";

struct ManualCompositor {
  ManualCompositor() {
    os::window::testing::reset_for_testing();
    os::clock::Compositor::get().reset_for_testing();
    os::clock::Compositor::get().set_manual_for_testing(true);
    (void)os::window::register_class({kCompositorBenchClass, 0, os::window::def_window_proc});
  }
  ~ManualCompositor() {
    os::clock::Compositor::get().reset_for_testing();
    os::gfx::testing::reset_presentation();
    os::window::testing::reset_for_testing();
  }
  ManualCompositor(const ManualCompositor&) = delete;
  ManualCompositor& operator=(const ManualCompositor&) = delete;

  // One blank, on this thread.
  static void blank() { os::clock::Compositor::get().step_for_testing(); }
};

inline void report_frame_allocations(benchmark::State& state, long before) {
  state.counters["allocs/frame"] = benchmark::Counter(
      static_cast<double>(qel_testing::thread_allocations() - before) / static_cast<double>(state.iterations()));
}

}  // namespace bench
