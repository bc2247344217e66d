// The key dispatch (qel_platform_windows::input::dispatch_key) of 10,000
// key-downs a round in a shown main window whose key map holds 200
// bindings (letters and digits with Control, Alt and Shift combinations):
// one key in eight is bound, the others are letters, digits, function and
// arrow keys that no binding takes and go through every stage of the
// dispatch. "ns_per_key" is one key-down; "search_allocs" counts the heap
// allocations per key-down of the bindings' search alone, which must stay
// 0 (the bindings are searched from the last to the first on every
// key-down).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_window.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"
#include "qel_core/tree/node_events.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/keys/key_record.h"
#include "testing/allocation_counter.h"

namespace {

namespace pw = qel_platform_windows;
namespace w = os::window;
namespace tree = qel_core::tree;
namespace kb = pw::key_bindings;

constexpr int kBindings = 200;
constexpr int kKeys = 10'000;

// Control, Alt, Shift and their pairs (never none, so that plain letters
// stay unbound).
constexpr std::uint8_t kBindingModifiers[] = {
    kb::kBindingControl, kb::kBindingAlt, kb::kBindingControl | kb::kBindingShift,
    kb::kBindingAlt | kb::kBindingShift, kb::kBindingControl | kb::kBindingAlt, kb::kBindingShift};

std::shared_ptr<const tree::KeyBindingsRecord> key_map() {
  tree::RootKeyBindings bindings;
  for (int i = 0; i < kBindings; ++i) {
    const std::uint32_t key = i % 36 < 26 ? 'A' + static_cast<std::uint32_t>(i % 36) : '0' + (i % 36 - 26);
    bindings.push_back({.kind = kb::kPlatformBinding,
                        .modifiers = kBindingModifiers[static_cast<std::size_t>(i / 36)],
                        .key = key,
                        .action = static_cast<std::uint32_t>(i)});
  }
  auto record = std::make_shared<tree::KeyBindingsRecord>();
  record->bindings = std::make_shared<const tree::RootKeyBindings>(std::move(bindings));
  return record;
}

std::vector<pw::keys::KeyRecord> key_downs() {
  constexpr std::uint32_t kUnbound[] = {'Q', 'W', '4', w::VK_F1 + 4, w::VK_LEFT, 'Z', w::VK_F1 + 1};
  std::vector<pw::keys::KeyRecord> out;
  out.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    const bool bound = i % 8 == 0;
    const std::uint32_t vk = bound ? 'A' + static_cast<std::uint32_t>(i / 8 % 26) : kUnbound[i % std::size(kUnbound)];
    const std::uint32_t modifiers = bound ? pw::keys::kCtrlBit : 0;
    out.push_back(pw::keys::make_key_record(w::WM_KEYDOWN, vk, 1, 0, modifiers));
  }
  return out;
}

void BM_KeyDispatch(benchmark::State& state) {
  bench::HeadlessWindow window;
  window.surface->key_capture.lists[1] = key_map();
  const std::vector<pw::keys::KeyRecord> keys = key_downs();
  (void)w::testing::pump_until_idle();
  for (auto _ : state) {
    for (const pw::keys::KeyRecord& k : keys) benchmark::DoNotOptimize(pw::input::dispatch_key(*window.surface, 1, k));
    state.PauseTiming();
    (void)w::testing::pump_until_idle();
    state.ResumeTiming();
  }
  const long before = qel_testing::thread_allocations();
  for (const pw::keys::KeyRecord& k : keys) {
    benchmark::DoNotOptimize(kb::bound_key(window.surface->key_capture, 1, k));
  }
  state.counters["search_allocs"] =
      static_cast<double>(qel_testing::thread_allocations() - before) / static_cast<double>(kKeys);
  state.counters["ns_per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * kKeys),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyDispatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
