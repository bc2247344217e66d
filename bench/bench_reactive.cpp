// The reactive runtime's hot paths: one signal write reaching many effects,
// a deep memo chain, a wide diamond, and effect creation and disposal, built
// with the typed nodes and closures. Each benchmark reports ns per node and
// heap allocations per flush.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_typed.h"
#include "testing/allocation_counter.h"


namespace reactive = qel_core::element::reactive;
using reactive::ReactiveHandle;

namespace {

ReactiveHandle int_signal(int v) { return reactive::create_typed_signal<int>(v); }

// A tracked typed read, as an application's closure reads: in place, with
// no reference taken.
int read(ReactiveHandle h) { return **reactive::get_ref<int>(h); }

template <class F>
void effect(F f) {
  reactive::create_typed_effect(reactive::NodeKind::Effect, f);
}

template <class F>
ReactiveHandle memo(F f) {
  return reactive::create_typed_memo<int>(f);
}

// The least of the repetitions: on a shared machine it is the figure least
// disturbed by other work.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void report(benchmark::State& state, long nodes, long allocations) {
  double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(nodes) * iterations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_flush"] = static_cast<double>(allocations) / iterations;
}

// One signal read by N effects; time per write.
void BM_FanOut(benchmark::State& state) {
  reactive::ReactiveRuntime rt;
  reactive::set_current_runtime(&rt);
  const int n = static_cast<int>(state.range(0));
  ReactiveHandle s = int_signal(0);
  long sink = 0;
  for (int i = 0; i < n; ++i) effect([&sink, s] { sink += read(s); });
  int v = 0;
  for (int i = 0; i < 3; ++i) (void)reactive::write_typed<int>(s, ++v);
  long before = qel_testing::thread_allocations();
  for (auto _ : state) (void)reactive::write_typed<int>(s, ++v);
  report(state, n, qel_testing::thread_allocations() - before);
  benchmark::DoNotOptimize(sink);
  reactive::set_current_runtime(nullptr);
}
BENCHMARK(BM_FanOut)->Arg(1000)->Arg(100000)->ComputeStatistics("min", least);

// One signal read by N memos, each read by its own effect; time per write.
void BM_FanOutMemos(benchmark::State& state) {
  reactive::ReactiveRuntime rt;
  reactive::set_current_runtime(&rt);
  const int n = static_cast<int>(state.range(0));
  ReactiveHandle s = int_signal(0);
  long sink = 0;
  for (int i = 0; i < n; ++i) {
    ReactiveHandle m = memo([s, i] { return read(s) + i; });
    effect([&sink, m] { sink += read(m); });
  }
  int v = 0;
  for (int i = 0; i < 3; ++i) (void)reactive::write_typed<int>(s, ++v);
  long before = qel_testing::thread_allocations();
  for (auto _ : state) (void)reactive::write_typed<int>(s, ++v);
  report(state, 2L * n, qel_testing::thread_allocations() - before);
  benchmark::DoNotOptimize(sink);
  reactive::set_current_runtime(nullptr);
}
BENCHMARK(BM_FanOutMemos)->Arg(1000)->ComputeStatistics("min", least);

// N memos each reading the previous one, one effect at the end.
void BM_Chain(benchmark::State& state) {
  reactive::ReactiveRuntime rt;
  reactive::set_current_runtime(&rt);
  const int n = static_cast<int>(state.range(0));
  ReactiveHandle s = int_signal(0);
  ReactiveHandle last = s;
  for (int i = 0; i < n; ++i) {
    ReactiveHandle prev = last;
    last = memo([prev] { return read(prev) + 1; });
  }
  long sink = 0;
  effect([&sink, last] { sink += read(last); });
  int v = 0;
  for (int i = 0; i < 3; ++i) (void)reactive::write_typed<int>(s, ++v);
  long before = qel_testing::thread_allocations();
  for (auto _ : state) (void)reactive::write_typed<int>(s, ++v);
  report(state, n + 1, qel_testing::thread_allocations() - before);
  benchmark::DoNotOptimize(sink);
  reactive::set_current_runtime(nullptr);
}
BENCHMARK(BM_Chain)->Arg(1000)->ComputeStatistics("min", least);

// One signal, N memos reading it, one memo summing them, one effect.
void BM_Diamond(benchmark::State& state) {
  reactive::ReactiveRuntime rt;
  reactive::set_current_runtime(&rt);
  const int n = static_cast<int>(state.range(0));
  ReactiveHandle s = int_signal(0);
  auto memos = std::make_shared<std::vector<ReactiveHandle>>();
  for (int i = 0; i < n; ++i) memos->push_back(memo([s, i] { return read(s) + i; }));
  ReactiveHandle sum = memo([memos] {
    int total = 0;
    for (ReactiveHandle m : *memos) total += read(m);
    return total;
  });
  long sink = 0;
  effect([&sink, sum] { sink += read(sum); });
  int v = 0;
  for (int i = 0; i < 3; ++i) (void)reactive::write_typed<int>(s, ++v);
  long before = qel_testing::thread_allocations();
  for (auto _ : state) (void)reactive::write_typed<int>(s, ++v);
  report(state, n + 2, qel_testing::thread_allocations() - before);
  benchmark::DoNotOptimize(sink);
  reactive::set_current_runtime(nullptr);
}
BENCHMARK(BM_Diamond)->Arg(1000)->ComputeStatistics("min", least);

// Create N effects reading one signal under an owner, then dispose the owner;
// time per round.
void BM_Churn(benchmark::State& state) {
  reactive::ReactiveRuntime rt;
  reactive::set_current_runtime(&rt);
  const int n = static_cast<int>(state.range(0));
  ReactiveHandle s = int_signal(0);
  long sink = 0;
  auto round = [&] {
    uint32_t owner = reactive::create_owner();
    reactive::OwnerGuard g = reactive::push_owner(owner);
    for (int i = 0; i < n; ++i) effect([&sink, s] { sink += read(s); });
    reactive::pop_owner(g);
    reactive::dispose_node(owner);
  };
  round();
  long before = qel_testing::thread_allocations();
  for (auto _ : state) round();
  report(state, n, qel_testing::thread_allocations() - before);
  // A round has no flush: count per effect made and disposed instead.
  state.counters.erase("allocs_per_flush");
  state.counters["allocs_per_effect"] = static_cast<double>(qel_testing::thread_allocations() - before) /
                                        static_cast<double>(state.iterations()) / n;
  benchmark::DoNotOptimize(sink);
  reactive::set_current_runtime(nullptr);
}
BENCHMARK(BM_Churn)->Arg(100000)->ComputeStatistics("min", least);

}  // namespace

BENCHMARK_MAIN();
