// The app storage's two hot calls on a store of 10,000 keys: `getItem`
// (a lookup and a copy of the value) and `setItem` (the quota sum, the
// backend's write and the store), through the shared store with its lock,
// on the in-memory backend, with one change subscriber of another runtime.
// Then the file store under it: the cost a change pays there (a map update
// and a push onto the writer's queue; the disk is the writer thread's), how
// few writes a burst costs, and a read of a large map.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/storage/shared_storage.h"
#include "qel_engine/storage.h"

namespace {

namespace store = qel_core::storage;
namespace fs = std::filesystem;
namespace storage = qel_engine::storage;

constexpr int kKeys = 10'000;

std::vector<std::string> make_keys() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) keys.push_back(fmt::format("settings.item.{:05}", i));
  return keys;
}

struct Filled {
  std::shared_ptr<store::MemoryBackend> backend = std::make_shared<store::MemoryBackend>();
  store::SharedStorage storage{backend};
  std::vector<std::string> keys = make_keys();
  Filled() {
    for (const std::string& key : keys) (void)storage.set(1, key, "a value of some thirty bytes..");
  }
};

void BM_GetItem(benchmark::State& state) {
  Filled filled;
  std::size_t i = 0;
  for (auto _ : state) {
    std::optional<std::string> value = filled.storage.get(filled.keys[i]);
    benchmark::DoNotOptimize(value);
    i = i + 1 == filled.keys.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetItem);

void BM_SetItem(benchmark::State& state) {
  Filled filled;
  // A listening runtime: each change is queued for it and drained now and
  // then, as its pump would.
  auto subscriber = std::make_shared<store::ChangeSubscriber>();
  filled.storage.subscribe(subscriber, 2);
  const std::string values[] = {"first value of thirty bytes...", "second value of thirty bytes.."};
  std::size_t i = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filled.storage.set(1, filled.keys[i], values[round & 1]));
    if (++i == filled.keys.size()) {
      i = 0;
      ++round;
      state.PauseTiming();
      while (subscriber->take(qel_core::executor::Waker{})) {
      }
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetItem);

fs::path scratch_file(const char* name) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("qel-bench-storage-{}-{}", name, ::getpid());
  fs::remove_all(dir);
  return dir / "storage.json";
}

// 1,000 `Set`s in a row through one store, then its release (which waits
// for the last write); time per `Set` without the release, and the file
// writes the burst took.
void BM_ThousandSets(benchmark::State& state) {
  const fs::path file = scratch_file("sets");
  std::uint64_t writes = 0;
  std::uint64_t rounds = 0;
  for (auto _ : state) {
    std::shared_ptr<storage::StorageBackend> store = storage::open_file_storage(file);
    (void)store->load();
    const std::uint64_t before = storage::file_writes();
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(store->write({storage::StorageChange::Kind::Set, fmt::format("key{:04}", i), "value"}));
    }
    state.PauseTiming();
    store.reset();
    writes += storage::file_writes() - before;
    ++rounds;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["writes_per_1000_sets"] = static_cast<double>(writes) / static_cast<double>(rounds);
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_ThousandSets)->Unit(benchmark::kMicrosecond);

// `load` (the script's first read and every later `entries`) of a store of
// 10,000 keys: a copy of the whole map.
void BM_EntriesOfTenThousandKeys(benchmark::State& state) {
  const fs::path file = scratch_file("entries");
  std::shared_ptr<storage::StorageBackend> store = storage::open_file_storage(file);
  for (int i = 0; i < 10'000; ++i) {
    (void)store->write({storage::StorageChange::Kind::Set, fmt::format("key{:05}", i), "a value of some length"});
  }
  for (auto _ : state) benchmark::DoNotOptimize(store->load());
  store.reset();
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_EntriesOfTenThousandKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
