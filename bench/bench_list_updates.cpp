// Data updates of a virtualised `List` (of `qel/list`, reached through
// `qel`) of 10,000 items, driven from script: each iteration writes the
// list's `each` signal with one of two prepared arrays, in turn; the list's
// data memo works out the change, its flush queues the diff of runs and
// the count, and the iteration takes the queued commands and reads each
// diff's runs as the core does when it applies them. "runs" is the number of runs sent for one change.
//   - swap: two items ten apart trade places (a keyed middle of 11 items);
//   - far swap: the second and the second-to-last items trade places (a
//     middle of 9,998 items, past the keyed limit: one splice);
//   - middle insert: one item inserted at 5,000 (and removed again);
//   - middle 5,000: the middle 5,000 items replaced by new ones.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/list/list_state.h"
#include "qel_core/messages/op_record.h"
#include "script_host.h"

namespace {

constexpr int kItems = 10'000;

std::unique_ptr<qel_js::host::JsHost> make_host(const std::string& make_b) {
  const std::string source =
      "import { List, signal } from 'qel';"
      "const a = Array.from({ length: " + std::to_string(kItems) + " }, (_, i) => ({ id: i }));"
      "let b = a.slice();" + make_b +
      "const items = signal(a);"
      "List({ get each() { return items(); }, keyExtractor: (item) => item.id });"
      "let flip = false;"
      "globalThis.step = () => { flip = !flip; items.set(flip ? b : a); };";
  return bench_support::make_script_host(source);
}

// Takes the queued commands; the runs of every list diff among them.
size_t take_runs(qel_js::host::JsHost& host) {
  size_t runs = 0;
  for (const qel_core::messages::OpRecord& r : host.shared->pending_ops.take()) {
    const auto* set = r.get_if<qel_core::messages::SetNativeProp>();
    if (set == nullptr || set->value.kind != 33) continue;
    const auto* shared = std::get_if<std::shared_ptr<const void>>(&set->value.payload);
    runs += static_cast<const qel_core::list::RowDiffProp*>(shared->get())->diff->runs().size();
  }
  return runs;
}

void run_steps(benchmark::State& state, qel_js::host::JsHost& host) {
  take_runs(host);
  size_t runs = 0;
  bench_support::run_global_step(state, host, [&] { runs = take_runs(host); });
  state.counters["runs"] = static_cast<double>(runs);
}

void BM_ListSwap(benchmark::State& state) {
  auto host = make_host("[b[5000], b[5010]] = [b[5010], b[5000]];");
  run_steps(state, *host);
}
BENCHMARK(BM_ListSwap)->Unit(benchmark::kMicrosecond);

void BM_ListFarSwap(benchmark::State& state) {
  auto host = make_host("[b[1], b[9998]] = [b[9998], b[1]];");
  run_steps(state, *host);
}
BENCHMARK(BM_ListFarSwap)->Unit(benchmark::kMicrosecond);

void BM_ListMiddleInsert(benchmark::State& state) {
  auto host = make_host("b.splice(5000, 0, { id: -1 });");
  run_steps(state, *host);
}
BENCHMARK(BM_ListMiddleInsert)->Unit(benchmark::kMicrosecond);

void BM_ListMiddle5000(benchmark::State& state) {
  auto host = make_host("b = [...a.slice(0, 2500), ...Array.from({ length: 5000 }, (_, i) => ({ id: 20000 + i })),"
                        " ...a.slice(7500)];");
  run_steps(state, *host);
}
BENCHMARK(BM_ListMiddle5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
