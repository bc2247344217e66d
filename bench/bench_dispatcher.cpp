// Node command dispatch: a stream of 100,000 creation and insertion commands
// applied to an empty tree, reported per command.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/commands/dispatcher.h"

namespace {

using qel_core::commands::Dispatcher;
using qel_core::op_record::OpRecord;

constexpr std::uint32_t kCommands = 100'000;

// Elements under a fan-out of 16, every fourth element a text element with
// one text node that stays deferred.
std::vector<OpRecord> build_stream() {
  std::vector<OpRecord> ops;
  ops.reserve(kCommands);
  std::uint32_t next = 2;
  std::vector<std::uint32_t> views{1};
  while (ops.size() + 4 <= kCommands) {
    std::uint32_t id = next;
    next += 2;
    std::uint32_t parent = views[(views.size() - 1) / 16];
    bool text_element = id % 8 == 0;
    ops.push_back({qel_core::op_record::CreateElement{id, static_cast<std::uint8_t>(text_element ? 1 : 0)}});
    ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, parent, id}});
    if (text_element) {
      std::uint32_t t = next;
      next += 2;
      ops.push_back({qel_core::op_record::CreateText{"label", t}});
      ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, id, t}});
    } else {
      views.push_back(id);
    }
  }
  return ops;
}

void BM_ApplyCommandStream(benchmark::State& state) {
  const std::vector<OpRecord> stream = build_stream();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OpRecord> ops = stream;
    Dispatcher d;
    state.ResumeTiming();
    for (OpRecord& op : ops) benchmark::DoNotOptimize(d.apply_op(std::move(op)));
    state.PauseTiming();
    {
      Dispatcher gone = std::move(d);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["ns_per_command"] = benchmark::Counter(
      static_cast<double>(state.iterations() * stream.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyCommandStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
