// The cost of the engine thread's spine around the script: one turn with
// nothing due (the timer check and the drain-only entry), and one message
// dispatched to the core followed by a turn, as the wait loop does per burst.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_engine/engine/engine.h"
#include "qel_util/panic.h"

namespace {

using namespace qel_engine::engine;

struct Started {
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

Started start_engine(const std::string& source) {
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  EngineSetup setup;
  setup.kind = AppKind::SourceBundle;
  setup.bundle.assign(source.begin(), source.end());
  Started s;
  s.record.emplace(EngineStart{std::move(setup), nullptr, std::move(tx), std::move(rx)});
  s.state = start(*s.record);
  if (!s.state) qel_util::invariant_stop("the bench engine did not start");
  return s;
}

void BM_EmptyTurn(benchmark::State& bench) {
  Started s = start_engine("export default 1;");
  for (auto _ : bench) run_turn(*s.state);
}
BENCHMARK(BM_EmptyTurn);

// A turn while a far timer waits: the timer queue is looked at, nothing runs.
void BM_TurnWithAWaitingTimer(benchmark::State& bench) {
  Started s = start_engine("setTimeout(() => {}, 1e9);");
  for (auto _ : bench) run_turn(*s.state);
}
BENCHMARK(BM_TurnWithAWaitingTimer);

void BM_DispatchWakeAndTurn(benchmark::State& bench) {
  Started s = start_engine("export default 1;");
  for (auto _ : bench) {
    dispatch_event(*s.state, EngineEvent(qel_core::engine_event::Wake{}), s.record->receiver);
    run_turn(*s.state);
  }
}
BENCHMARK(BM_DispatchWakeAndTurn);

}  // namespace
BENCHMARK_MAIN();
