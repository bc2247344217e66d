// The component runtime's placement and binding costs, through a real
// dispatcher and element tree: 10,000 new keyed rows placed under one
// parent, the same rows placed again unchanged (nothing may be sent), and
// applying 10,000 unchanged prop records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/components/props/prop_records.h"
#include "testing/allocation_counter.h"

namespace {

namespace c = qel_core::core::components;
namespace r = qel_core::element::reactive;
using qel_core::node_id::NodeId;

constexpr NodeId kHost = 2;

struct World {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope{runtime};
  qel_core::commands::Dispatcher d;
  c::ComponentState state{d};
  // Points at the record that state holds, as returned by put(); it is not owned here and must not
  // be used after state is gone.
  c::ComponentInstance* instance = nullptr;
  uint64_t sent = 0;

  World() {
    (void)d.apply_op({qel_core::op_record::CreateElement{kHost, 0}});
    (void)d.apply_op({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, 1, kHost}});
    // The host has no component object of its own; its record serves as the instance that the
    // benchmarks pass to place_children().
    instance = &state.put(kHost, c::new_instance_record(c::NoObject{}, nullptr, {}, std::nullopt));
    state.on_send = [this](const qel_core::op_record::OpRecord&) { ++sent; };
  }
};

// Keys are passed with from_static() and not copy_of(), so the strings in keys have to stay alive
// and unchanged for as long as the builders and the rows placed from them. The callers keep this
// by declaring keys before the World and the rows, which makes it the last to be destroyed.
std::vector<c::ElementBuilder> keyed_rows(const std::vector<std::string>& keys) {
  std::vector<c::ElementBuilder> out;
  out.reserve(keys.size());
  for (const std::string& k : keys) {
    c::ElementBuilder b;
    b.key = c::StrRef::from_static(k);
    out.push_back(std::move(b));
  }
  return out;
}

// The index makes each key unique, "row0" to "row9999" for 10,000 rows, so matching by key has one
// candidate per row.
std::vector<std::string> make_keys(int64_t n) {
  std::vector<std::string> keys;
  for (int64_t i = 0; i < n; ++i) keys.push_back("row" + std::to_string(i));
  return keys;
}

// New rows: each a create and an append.
void BM_PlaceNewRows(benchmark::State& state) {
  const std::vector<std::string> keys = make_keys(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // A new World for each iteration keeps every row new; in a World used before, the host would
    // already have children.
    auto world = std::make_unique<World>();
    std::vector<c::ElementBuilder> builders = keyed_rows(keys);
    state.ResumeTiming();
    // The empty third argument is the list of rows placed earlier: with none to match, every
    // builder becomes a new row.
    auto rows = c::place_children(world->state, kHost, {}, std::move(builders), kHost, world->instance);
    benchmark::DoNotOptimize(rows.data());
    state.PauseTiming();
    // The rows are dropped while the World they were placed in still exists, and both go outside
    // the timed stretch.
    rows.clear();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlaceNewRows)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The same rows again: matched by key through the index, nothing sent.
void BM_PlaceUnchangedRows(benchmark::State& state) {
  const std::vector<std::string> keys = make_keys(state.range(0));
  World world;
  std::vector<c::ViewRow> rows =
      c::place_children(world.state, kHost, {}, keyed_rows(keys), kHost, world.instance);
  // Forgets the commands of the first placement, so that the check after the loop sees only those
  // of the repeated ones.
  world.sent = 0;
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // place_children() takes the builders by move, so each iteration needs a new set. They are
    // made before the allocation count is read, which keeps their own allocations out of the
    // result.
    std::vector<c::ElementBuilder> builders = keyed_rows(keys);
    state.ResumeTiming();
    const long before = qel_testing::thread_allocations();
    // The rows go in as the earlier placement and the result replaces them, so each iteration
    // matches against the one before it.
    rows = c::place_children(world.state, kHost, std::move(rows), std::move(builders), kHost, world.instance);
    allocations += qel_testing::thread_allocations() - before;
  }
  // The total covers all iterations, so a single command sent in any of them fails the run.
  if (world.sent != 0) state.SkipWithError("unchanged rows sent commands");
  state.counters["allocs_per_row"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlaceUnchangedRows)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Unchanged records with extras: every field compared, nothing sent.
void BM_ApplyUnchangedBindings(benchmark::State& state) {
  World world;
  const int64_t n = state.range(0);
  std::vector<c::ElementProps> records;
  for (int64_t i = 0; i < n; ++i) {
    c::ElementProps p;
    // The label is a temporary string and has to be copied, while the literal used for the extras
    // below lives as long as the program.
    p.first_text = c::StrRef::copy_of("label " + std::to_string(i));
    p.g = 3;
    p.extras = std::make_unique<c::PropExtras>();
    p.extras->first_text = c::StrRef::from_static("hint");
    p.extras->bits = 1;
    records.push_back(std::move(p));
  }
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    // The same record is passed as both the old and the new one, so no field can differ. All the
    // records go to the one host, and none of them is changed by the loop, so every iteration does
    // the same work.
    for (const c::ElementProps& p : records) qel_core::core::apply_binding(world.state, kHost, p, p, nullptr);
    allocations += qel_testing::thread_allocations() - before;
  }
  if (world.sent != 0) state.SkipWithError("unchanged records sent commands");
  // Averaged over every record of every iteration: 100 allocations in 10 iterations of 10,000
  // records would show as 0.001.
  state.counters["allocs_per_record"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ApplyUnchangedBindings)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
