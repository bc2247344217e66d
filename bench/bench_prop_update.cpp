// A component's props record at 60 Hz: 25 props of seven value types
// (8 bools, 5 counts, 4 f32, 3 f64, 3 texts, an optional bool and an axis),
// each read by an effect, updated through their typed updates from boxed
// values as the set-prop handler hands them on. "Equal" gives every prop
// the value it holds (nothing is written, no effect runs); "Changed" gives
// every prop a new value each time (each written in place, each effect
// runs once). The boxes are made in the loop, as the decoder makes them.
// `allocs_per_update` counts operator new calls per update.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <vector>

#include "qel_core/messages/prop_slots.h"
#include "testing/allocation_counter.h"

namespace {

namespace r = qel_core::reactive;
namespace m = qel_core::messages;

constexpr int kProps = 25;

struct Record {
  std::array<m::PropSlot, 8> flags;
  std::array<m::PropSlot, 5> counts;
  std::array<m::PropSlot, 4> lengths;
  std::array<m::PropSlot, 3> numbers;
  std::array<m::PropSlot, 3> texts;
  m::PropSlot open;
  m::PropSlot axis;
};

template <class T>
m::PropSlot watched_slot(T value, long& runs) {
  r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, m::value_eq<T>);
  r::create_typed_effect(r::NodeKind::Effect, [h, &runs]() -> r::Done {
    ++runs;
    auto read = r::get_ref<T>(h, m::kPropWord, true);
    if (!read) return std::unexpected(std::move(read.error()));
    return {};
  });
  return {h.index, h.generation, m::PropSlot::Kind::OwnSignal};
}

const std::function<bool()> kNoFlag = [] { return false; };
const std::function<uint32_t()> kNoCount = [] { return 0u; };
const std::function<float()> kNoLength = [] { return 0.0f; };
const std::function<double()> kNoNumber = [] { return 0.0; };
const m::ItemText kTexts[2] = {m::ItemText::from_static("first label"), m::ItemText::from_static("second label")};

// One round of 25 updates; `v` picks the values (0 or 1).
bool update_all(Record& record, int v) {
  bool ok = true;
  for (m::PropSlot& slot : record.flags) {
    ok &= m::update_bool_from_props(slot, r::make_value<bool>(v != 0), "disabled", kNoFlag).has_value();
  }
  for (m::PropSlot& slot : record.counts) {
    ok &= m::update_count_from_props(slot, r::make_value<uint32_t>(v), "page", kNoCount).has_value();
  }
  for (m::PropSlot& slot : record.lengths) {
    ok &= m::update_f32_from_props(slot, r::make_value<float>(v * 2.0f), "offset", kNoLength).has_value();
  }
  for (m::PropSlot& slot : record.numbers) {
    ok &= m::update_number_from_props(slot, r::make_value<double>(v * 3.0), "delay", kNoNumber).has_value();
  }
  for (m::PropSlot& slot : record.texts) {
    ok &= m::update_text_from_props(slot, r::make_value<m::PropText>(kTexts[v]), "title").has_value();
  }
  ok &= m::update_open_from_props(record.open, r::make_value<m::OptionalBool>(m::OptionalBool(v)), "open")
            .has_value();
  ok &= m::update_axis_from_props(record.axis, r::make_value<m::Axis>(m::Axis(v)), m::Axis::Horizontal).has_value();
  return ok;
}

void run_updates(benchmark::State& state, bool change) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  long runs = 0;
  Record record;
  for (auto& s : record.flags) s = watched_slot<bool>(false, runs);
  for (auto& s : record.counts) s = watched_slot<uint32_t>(0, runs);
  for (auto& s : record.lengths) s = watched_slot<float>(0.0f, runs);
  for (auto& s : record.numbers) s = watched_slot<double>(0.0, runs);
  for (auto& s : record.texts) s = watched_slot<m::PropText>(kTexts[0], runs);
  record.open = watched_slot<m::OptionalBool>(m::OptionalBool::False, runs);
  record.axis = watched_slot<m::Axis>(m::Axis::Vertical, runs);
  // Warm the box lists once before counting.
  update_all(record, 1);
  update_all(record, 0);
  int v = 0;
  const long runs_before = runs;
  const long allocations_before = qel_testing::thread_allocations();
  for (auto _ : state) {
    if (change) v ^= 1;
    benchmark::DoNotOptimize(update_all(record, v));
  }
  const double updates = static_cast<double>(state.iterations()) * kProps;
  state.counters["ns_per_update"] =
      benchmark::Counter(updates, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_update"] =
      static_cast<double>(qel_testing::thread_allocations() - allocations_before) / updates;
  state.counters["effect_runs_per_update"] = static_cast<double>(runs - runs_before) / updates;
}

void BM_PropUpdateEqual(benchmark::State& state) { run_updates(state, false); }
void BM_PropUpdateChanged(benchmark::State& state) { run_updates(state, true); }

BENCHMARK(BM_PropUpdateEqual);
BENCHMARK(BM_PropUpdateChanged);

}  // namespace

BENCHMARK_MAIN();
