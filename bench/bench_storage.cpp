// The app storage's two hot calls on a store of 10,000 keys: `getItem`
// (a lookup and a copy of the value) and `setItem` (the quota sum, the
// backend's write and the store), through the shared store with its lock,
// on the in-memory backend, with one change subscriber of another runtime.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/storage/shared_storage.h"

namespace {

namespace store = qel_core::storage;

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

}  // namespace

BENCHMARK_MAIN();
