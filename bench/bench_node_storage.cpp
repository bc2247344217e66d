// The chunked slab under churn: a slab of 10,000 live node-sized values in
// which one value is removed and one inserted per step, and a fill of 10,000
// values drained again.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/records/chunked_slab.h"

namespace {

struct NodeSized {
  std::uint64_t words[12] = {};
};

using Slab = qel_core::chunked_slab::ChunkedSlab<NodeSized>;

// Removes a pseudo-random live key and inserts a value, which takes the slot
// just freed: the steady state of a tree whose nodes come and go.
void BM_SlabInsertRemoveChurn(benchmark::State& state) {
  const auto live = static_cast<std::size_t>(state.range(0));
  Slab slab;
  std::vector<std::uint64_t> keys;
  keys.reserve(live);
  for (std::size_t i = 0; i < live; ++i) keys.push_back(slab.insert(NodeSized{}));
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto _ : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::size_t i = x % live;
    benchmark::DoNotOptimize(slab.remove(keys[i]));
    keys[i] = slab.insert(NodeSized{});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SlabInsertRemoveChurn)->Arg(10000);

// Fills an empty slab and drains it from the front; the spare block and the
// empty-record list are exercised once per chunk.
void BM_SlabFillThenDrain(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint64_t> keys(count);
  Slab slab;
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) keys[i] = slab.insert(NodeSized{});
    for (std::size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(slab.remove(keys[i]));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count) * 2);
}
BENCHMARK(BM_SlabFillThenDrain)->Arg(10000);

// Lookup of live keys in a slab of 10,000 values.
void BM_SlabGet(benchmark::State& state) {
  Slab slab;
  std::vector<std::uint64_t> keys;
  for (int i = 0; i < 10000; ++i) keys.push_back(slab.insert(NodeSized{}));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(slab.get(keys[i]));
    i = (i + 7919) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SlabGet);

}  // namespace

BENCHMARK_MAIN();
