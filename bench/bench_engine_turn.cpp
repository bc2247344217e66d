// The cost of the engine thread's spine around the script: one turn with
// nothing due (the timer check and the drain-only entry), one message
// dispatched to the core followed by a turn, as the wait loop does per
// burst; the script's node commands through one commit; many timers due in
// one turn; many element events handed to the script in one turn; a sort
// of a List of heavy rows through the commit that shows it.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_engine/engine/engine.h"
#include "qel_util/panic.h"
#include "testing/allocation_counter.h"

namespace {

using namespace qel_engine::engine;

struct Started {
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

Started start_engine(const std::string& source, std::shared_ptr<qel_util::ManualClock> clock = nullptr) {
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  EngineSetup setup;
  setup.kind = AppKind::SourceBundle;
  setup.bundle.assign(source.begin(), source.end());
  setup.root_global = "root";
  setup.clock = std::move(clock);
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
    dispatch_event(*s.state, EngineEvent(qel_core::messages::Wake{}), s.record->receiver);
    run_turn(*s.state);
  }
}
BENCHMARK(BM_DispatchWakeAndTurn);

void run_script(EngineState& state, const std::string& code) {
  qel_js::host::enter_js(*state.host, [&](JSContext* ctx) {
    JSValue r = JS_Eval(ctx, code.c_str(), code.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
    JS_FreeValue(ctx, r);
  });
}

constexpr const char* kBuilder = R"(
  import { element, append, prop } from 'qel:rt';
  const style = { width: 10, height: 10 };
  globalThis.build = (n) => {
    for (let i = 0; i < n; i++) {
      const v = element('view');
      prop(v, 'style', style);
      append(root, v);
    }
  };
)";

// The script creates n views, sets each one's style and appends it under
// the root (3 n commands); the commit hands them over and applies them. A
// fresh engine per round, so every round starts from an empty tree.
void BM_ScriptCommandsThroughOneCommit(benchmark::State& bench) {
  const int64_t n = bench.range(0);
  const std::string call = "build(" + std::to_string(n) + ");";
  long allocations = 0;
  long hand_over_allocations = 0;
  uint64_t commands = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    Started s = start_engine(kBuilder);
    bench.ResumeTiming();
    run_script(*s.state, call);
    const long before = qel_testing::thread_allocations();
    qel_js::host::flush_pending_changes(*s.state->host->shared, s.state->ops);
    const long handed = qel_testing::thread_allocations();
    (void)commit(*s.state);
    hand_over_allocations += handed - before;
    allocations += qel_testing::thread_allocations() - handed;
    commands += 3 * static_cast<uint64_t>(n);
    bench.PauseTiming();
    s.state.reset();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(static_cast<int64_t>(commands));
  bench.counters["hand-over allocs/command"] =
      static_cast<double>(hand_over_allocations) / static_cast<double>(commands);
  bench.counters["apply allocs/command"] = static_cast<double>(allocations) / static_cast<double>(commands);
}
BENCHMARK(BM_ScriptCommandsThroughOneCommit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 10,000 one-shot timers due in one turn, each called in its own entry.
void BM_TenThousandTimersFired(benchmark::State& bench) {
  auto clock = std::make_shared<qel_util::ManualClock>();
  Started s = start_engine("globalThis.count = 0; globalThis.tick = () => { count++; };", clock);
  constexpr int kTimers = 10'000;
  for (auto _ : bench) {
    bench.PauseTiming();
    run_script(*s.state, "for (let i = 0; i < 10000; i++) setTimeout(tick, 1);");
    clock->advance(std::chrono::milliseconds(1));
    bench.ResumeTiming();
    run_turn(*s.state);
  }
  bench.SetItemsProcessed(bench.iterations() * kTimers);
}
BENCHMARK(BM_TenThousandTimersFired)->Unit(benchmark::kMillisecond);

// 10,000 element events (onLayout with a frame) on 100 nodes, handed to the
// script's handlers in one turn.
void BM_TenThousandElementEventsOn100Nodes(benchmark::State& bench) {
  Started s = start_engine(R"(
    import { element, append, prop } from 'qel:rt';
    globalThis.seen = 0;
    for (let i = 0; i < 100; i++) {
      const v = element('view');
      prop(v, 'onLayout', e => { seen += e.layout.size.width; });
      append(root, v);
    }
  )");
  const std::vector<qel_core::records::NodeId> nodes = s.state->dispatcher->child_ids(1);
  namespace ev = qel_core::records;
  constexpr int kEvents = 10'000;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto& queue = s.state->dispatcher->outgoing_events();
    for (int i = 0; i < kEvents; ++i) {
      ev::FieldList fields;
      fields.fields.push_back({"layout", ev::RectF{0, 0, 100, 50}});
      queue.push_back(
          {std::move(fields), nodes[static_cast<size_t>(i) % nodes.size()], qel_core::records::EventKind::Layout});
    }
    bench.ResumeTiming();
    run_turn(*s.state);
  }
  bench.SetItemsProcessed(bench.iterations() * kEvents);
}
BENCHMARK(BM_TenThousandElementEventsOn100Nodes)->Unit(benchmark::kMillisecond);


// A keyed List of 5,000 rows of 20 in a 300-high box, each row a view of 48
// parts (about 150 node commands: a commit's row budget once frames tick
// is about one row); `sort()` puts the rows in another order.
constexpr const char* kHeavyRowList = R"(
  import { List, signal } from 'qel';
  import { element, insert, prop, spread } from 'qel:rt';
  const rows = signal(Array.from({ length: 5000 }, (_, i) => ({ id: i })));
  globalThis.sort = () => rows.set([...rows()].sort((a, b) => (b.id % 11) - (a.id % 11) || a.id - b.id));
  insert(root, List({
    get each() { return rows(); },
    keyExtractor: (row) => row.id,
    estimatedItemSize: 20,
    style: { width: 200, height: 300 },
    children: (row) => {
      const cell = element('view');
      spread(cell, { get style() { return { height: 20, flexDirection: 'row', opacity: (row().id % 6) / 6 }; } });
      for (let i = 0; i < 48; ++i) {
        const part = element('view');
        prop(part, 'style', { flexGrow: 1, height: 20 });
        insert(cell, part);
      }
      return cell;
    },
  }));
)";

// A commit after a frame's tick, as every frame after the first makes.
void ticked_commit(EngineState& state) {
  state.core_state->ticks_started = true;
  state.core_state->ticked_since_batch = true;
  benchmark::DoNotOptimize(commit(state));
}

// The first sort of the list at its top, whose other cells hold no row yet,
// so the rows the sort shows are built: a fresh engine per round, the
// list's first rows all settled, the sort made by the script; the timed
// ticked commit hands the change over, applies it, builds the rows it must
// and lays the frame out. "rows": the rows that commit built.
void BM_ListSortThroughOneCommit(benchmark::State& bench) {
  uint64_t rows = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    Started s = start_engine(kHeavyRowList);
    EngineState& state = *s.state;
    for (int i = 0; i < 1000 && !state.dispatcher->pending_lists().empty(); ++i) ticked_commit(state);
    run_script(state, "sort();");
    run_pending_jobs(state);
    const ListRowEntry entry = state.list_row_entry;
    state.list_row_entry = [&](EngineState& engine, const qel_core::commands::SettledCells& request) {
      rows += request.cells.size();
      entry(engine, request);
    };
    bench.ResumeTiming();
    ticked_commit(state);
    bench.PauseTiming();
    s.state.reset();
    bench.ResumeTiming();
  }
  bench.counters["rows"] = static_cast<double>(rows) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_ListSortThroughOneCommit)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
