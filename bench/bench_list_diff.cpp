// The keyed list diff on 10,000 keys: a few random moves, one insert, and a
// reversal; the diff is made, its runs computed, and (lazily) a few old
// indices mapped.
#include <algorithm>
#include <random>

#include <benchmark/benchmark.h>

#include "qel_core/list/list_diff.h"

namespace {

namespace ld = qel_core::list_diff;

constexpr uint32_t kRows = 10'000;

std::vector<uint64_t> base_keys() {
  std::vector<uint64_t> keys(kRows);
  for (uint32_t i = 0; i < kRows; ++i) keys[i] = 0x1000 + i * 2654435761ull;
  return keys;
}

std::vector<uint64_t> with_moves(int moves) {
  std::vector<uint64_t> keys = base_keys();
  std::mt19937 rng(42);
  for (int m = 0; m < moves; ++m) {
    uint32_t from = rng() % kRows, to = rng() % kRows;
    uint64_t k = keys[from];
    keys.erase(keys.begin() + from);
    keys.insert(keys.begin() + to, k);
  }
  return keys;
}

void run_diff(benchmark::State& state, const std::vector<uint64_t>& next) {
  ld::KeyListRef old_keys = ld::make_keys(base_keys());
  ld::KeyListRef new_keys = ld::make_keys(next);
  for (auto _ : state) {
    std::optional<ld::ListDiff> d = ld::ListDiff::keyed(old_keys, new_keys);
    benchmark::DoNotOptimize(d->runs().size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DiffRandomMoves(benchmark::State& state) { run_diff(state, with_moves(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_DiffRandomMoves)->Arg(5)->Arg(50);

void BM_DiffOneInsert(benchmark::State& state) {
  std::vector<uint64_t> keys = base_keys();
  keys.insert(keys.begin() + kRows / 2, 7);
  run_diff(state, keys);
}
BENCHMARK(BM_DiffOneInsert);

void BM_DiffReversal(benchmark::State& state) {
  std::vector<uint64_t> keys = base_keys();
  std::reverse(keys.begin(), keys.end());
  run_diff(state, keys);
}
BENCHMARK(BM_DiffReversal);

// Mapping 8 old indices without computing the pairing (the virtual list's
// measured rows and anchor).
void BM_MapFewIndicesLazily(benchmark::State& state) {
  ld::KeyListRef old_keys = ld::make_keys(base_keys());
  ld::KeyListRef new_keys = ld::make_keys(with_moves(5));
  std::vector<uint32_t> asked{10, 500, 2000, 4000, 5000, 7000, 9000, 9990};
  for (auto _ : state) {
    std::optional<ld::ListDiff> d = ld::ListDiff::keyed(old_keys, new_keys);
    benchmark::DoNotOptimize(d->map_old_indices(asked));
  }
}
BENCHMARK(BM_MapFewIndicesLazily);

}  // namespace

BENCHMARK_MAIN();
