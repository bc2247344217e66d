// The coalescing pass over one turn's batch of view updates: batches of
// 10,000 and 100,000 records, of which a given share (0, 10, 50, 90 percent)
// repeat the key of an earlier record; one Transaction (a layout animation)
// per 1,000 records.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "qel_engine/view_update_coalescing.h"

namespace {

struct BenchUpdate {
  uint32_t tag = 0;
  uint32_t node = 0;
  std::array<float, 4> frame{};
  std::unique_ptr<std::array<float, 16>> transform;  // owned by ViewTransform records
};
uint32_t view_update_tag(const BenchUpdate& u) { return u.tag; }
uint32_t view_update_node(const BenchUpdate& u) { return u.node; }

using qel_core::records::to_word;
using qel_core::records::ViewUpdateTag;

constexpr uint32_t kTransformTag = to_word(ViewUpdateTag::SetTransform);
constexpr uint32_t kKeyedTags[] = {to_word(ViewUpdateTag::SetFrame), to_word(ViewUpdateTag::HitRect), kTransformTag,
                                   to_word(ViewUpdateTag::SetEventMask)};
constexpr uint32_t kInsertTag = to_word(ViewUpdateTag::SetFocusContext);

std::vector<BenchUpdate> make_batch(size_t count, int repeat_percent, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<BenchUpdate> batch;
  batch.reserve(count);
  uint32_t next_node = 1;
  for (size_t i = 0; i < count; ++i) {
    BenchUpdate u;
    if (i % 1000 == 999) {
      u.tag = to_word(ViewUpdateTag::Transaction);
    } else if (i % 10 == 0) {
      u.tag = kInsertTag;
      u.node = next_node;
    } else {
      u.tag = kKeyedTags[rng() % 4];
      const bool repeat = next_node > 1 && static_cast<int>(rng() % 100) < repeat_percent;
      u.node = repeat ? 1 + rng() % (next_node - 1) : next_node++;
      if (u.tag == kTransformTag) u.transform = std::make_unique<std::array<float, 16>>();
    }
    batch.push_back(std::move(u));
  }
  return batch;
}

void BM_CoalesceViewUpdates(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const int repeat_percent = static_cast<int>(state.range(1));
  qel_engine::UpdatePositions positions;  // kept across turns, as the core record keeps it
  size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = make_batch(count, repeat_percent, 42);
    state.ResumeTiming();
    qel_engine::coalesce_view_updates(batch, 2, positions);
    kept = batch.size();
    benchmark::DoNotOptimize(batch.data());
    state.PauseTiming();
    batch.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_CoalesceViewUpdates)
    ->ArgsProduct({{10'000, 100'000}, {0, 10, 50, 90}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
