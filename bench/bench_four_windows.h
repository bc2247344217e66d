// Per-call figures of a query made on four windows in turn (one on each
// screen of a four-screen desktop): `kCallsPerRound` calls per benchmark
// iteration, the time per call in a unit of the caller's choice and the
// heap allocations per call after the first round.
#pragma once

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "os/window/types.h"
#include "testing/allocation_counter.h"

namespace bench {

inline constexpr int kCallsPerRound = 1'000;

// `counter` names the time per call, `per_second` how many of its units
// make a second (1e9 for ns, 1e6 for µs).
template <class Call>
void run_on_four_windows(benchmark::State& state, const std::array<os::window::Hwnd, 4>& windows, Call call,
                         const char* counter, double per_second) {
  long allocations = 0;
  bool warm = false;
  uint64_t sum = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    for (int i = 0; i < kCallsPerRound; ++i) sum += call(windows[static_cast<size_t>(i & 3)]);
    if (warm) allocations += qel_testing::thread_allocations() - before;
    warm = true;
  }
  benchmark::DoNotOptimize(sum);
  const double calls = static_cast<double>(state.iterations()) * kCallsPerRound;
  state.SetItemsProcessed(state.iterations() * kCallsPerRound);
  state.counters[counter] =
      benchmark::Counter(calls / per_second, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] =
      state.iterations() > 1 ? static_cast<double>(allocations) / ((state.iterations() - 1) * kCallsPerRound) : 0;
}

}  // namespace bench
