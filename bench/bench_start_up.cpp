// Start-up to the first batch: the engine built on this thread around a
// source bundle that makes 1,000 styled views under the root, the bundle
// evaluated, start-up's own commit applied and its view updates handed to
// the sink as the first batch. The engine's teardown is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_engine/engine/engine.h"
#include "qel_util/panic.h"

namespace {

using namespace qel_engine::engine;

class FirstBatchSink final : public SurfaceSink {
 public:
  void show_error(const qel_engine::error::ScriptError&) override { ++errors; }
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    ++batches;
    items += updates.size();
  }
  uint64_t batches = 0;
  uint64_t items = 0;
  uint64_t errors = 0;
};

constexpr const char* kThousandViews = R"(
  import { element, append, prop } from 'qel:rt';
  const style = { width: 10, height: 10 };
  for (let i = 0; i < 1000; i++) {
    const v = element('view');
    prop(v, 'style', style);
    append(root, v);
  }
)";

void BM_StartUpToTheFirstBatchOf1000Nodes(benchmark::State& bench) {
  const std::string source = kThousandViews;
  uint64_t items = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    setup.bundle.assign(source.begin(), source.end());
    setup.root_global = "root";
    auto sink = std::make_shared<FirstBatchSink>();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    EngineStart record{std::move(setup), sink, std::move(tx), std::move(rx)};
    bench.ResumeTiming();
    std::unique_ptr<EngineState> state = start(record);
    bench.PauseTiming();
    if (!state || sink->batches != 1 || sink->errors != 0) qel_util::invariant_stop("the bench engine did not start");
    items = sink->items;
    drop_engine_state(std::move(state), record.receiver);
    bench.ResumeTiming();
  }
  bench.counters["first batch items"] = static_cast<double>(items);
}
BENCHMARK(BM_StartUpToTheFirstBatchOf1000Nodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
