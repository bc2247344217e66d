// The frame update's view-update compaction: one walk over 100,000 queued
// view updates with 10,000 elements whose earlier creating and inserting
// updates are superseded.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/frame/view_update_compaction.h"

namespace {

namespace vu = qel_core::records;

constexpr std::uint32_t kUpdates = 100'000;
constexpr std::uint32_t kRecorded = 10'000;

// A frame's queue: for each of 25,000 elements a create, an insert, a
// frame and an event mask, in that order.
std::vector<vu::ViewUpdate> make_queue() {
  std::vector<vu::ViewUpdate> q;
  q.reserve(kUpdates);
  for (std::uint32_t i = 0; q.size() < kUpdates; ++i) {
    const std::uint32_t id = 2 + 2 * i;
    q.emplace_back(vu::CreateView{id});
    q.emplace_back(vu::InsertView{std::nullopt, 1, id});
    q.emplace_back(vu::SetFrame{{}, id});
    q.emplace_back(vu::SetEventMask{id, 0, 0});
  }
  return q;
}

// Every tenth element of the first 100,000 ids is recorded in the middle
// of the queue: its create and insert before that point go.
qel_core::state::ViewUpdateIndex make_index() {
  qel_core::state::ViewUpdateIndex index;
  index.positions.reserve(kRecorded);
  for (std::uint32_t i = 0; i < kRecorded; ++i) index.positions.emplace(2 + 2 * (i * 2), kUpdates / 2);
  return index;
}

void BM_CompactQueuedUpdates(benchmark::State& state) {
  const std::vector<vu::ViewUpdate> original = make_queue();
  const qel_core::state::ViewUpdateIndex index = make_index();
  std::size_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vu::ViewUpdate> q = original;
    state.ResumeTiming();
    dropped = qel_core::frame::drop_superseded(q, index);
    benchmark::DoNotOptimize(q.data());
  }
  state.counters["dropped"] = static_cast<double>(dropped);
  state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_CompactQueuedUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
