// Key bindings: 500 single `keymap.bind` calls, then their unbinding, in
// one script step. Every bind sends the whole set of bindings again, so a
// bind costs more the more bindings there are; the figure is per bind
// (the items), the unbinding included.
#include <benchmark/benchmark.h>

#include "script_host.h"

namespace {

void BM_FiveHundredBinds(benchmark::State& state) {
  auto host = bench_support::make_script_host(R"(
    import { keymap } from 'qel';
    const letters = 'abcdefghijklmnopqrstuvwxyz';
    const keys = Array.from({ length: 500 }, (_, i) => (i % 2 ? 'ctrl+alt+' : 'ctrl+shift+') + letters[i % 26]);
    const handler = () => {};
    globalThis.step = () => {
      const offs = keys.map((key) => keymap.bind(key, handler));
      for (const off of offs) off();
    };
  )");
  bench_support::run_global_step(state, *host, [&] { (void)host->shared->pending_ops.take(); });
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FiveHundredBinds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
