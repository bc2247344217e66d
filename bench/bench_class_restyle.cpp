// Class resolution on the node tree: restyling many rows that share one
// class string (the shared path: one rule evaluation, then cache hits), the
// cost of the insert that finds the shared-style cache full, and a hover
// flip in a large tree (only the flipped node and the group members that
// test it are restyled), and rows whose widths count in characters hovered
// frame after frame (one cached zero-width lookup a row a frame).
// Allocations are counted by the tests' counting
// operator new (testing/allocation_counter.h).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/tree/classes/classes.h"
#include "testing/allocation_counter.h"

namespace {

namespace classes = qel_core::tree::classes;
using qel_core::frame::testing::CoreFixture;
using qel_core::messages::PropKind;

constexpr const char* kRowClasses = "flex flex-row items-center gap-2 px-4 py-2 rounded-md bg-white";

struct Tree : CoreFixture {
  qel_core::records::NodeId next = 2;
  qel_core::records::NodeId add(qel_core::records::NodeId parent, const char* classes_text) {
    const qel_core::records::NodeId id = next;
    next += 2;
    create(id);
    if (classes_text) {
      apply({qel_core::messages::SetNativeProp{
          id, qel_core::commands::testing::pv(PropKind::Class, qel_core::commands::testing::shared(classes_text))}});
    }
    insert(parent, id);
    return id;
  }
};

void BM_RestyleRowsWithOneClassString(benchmark::State& state) {
  Tree t;
  t.core.tree().class_context().warn_unknown = false;
  const qel_core::records::NodeId list = t.add(1, nullptr);
  std::vector<std::uint32_t> keys;
  for (int i = 0; i < 10'000; ++i) keys.push_back(t.key(t.add(list, kRowClasses)));
  (void)t.step();
  classes::ClassContext& cx = t.core.tree().class_context();
  const std::uint64_t hits0 = cx.shared_styles.hits;
  const std::uint64_t misses0 = cx.shared_styles.misses;
  long allocations = 0;
  for (auto _ : state) {
    const long before = qel_testing::thread_allocations();
    classes::Resolver r = t.core.tree().classes();
    for (std::uint32_t k : keys) r.restyle_node(k);
    allocations += qel_testing::thread_allocations() - before;
  }
  const double rows = double(state.iterations()) * double(keys.size());
  const double lookups = double(cx.shared_styles.hits - hits0 + cx.shared_styles.misses - misses0);
  state.counters["ns_per_row"] = benchmark::Counter(rows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["hit_ratio"] = double(cx.shared_styles.hits - hits0) / lookups;
  state.counters["allocs_per_row"] = double(allocations) / rows;
  state.SetItemsProcessed(int64_t(rows));
}
BENCHMARK(BM_RestyleRowsWithOneClassString)->Unit(benchmark::kMillisecond);

// The first restyle of rows whose class string is new: one evaluation for
// the first row, hits for the rest.
void BM_FirstRestyleOfRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Tree t;
    const qel_core::records::NodeId list = t.add(1, nullptr);
    std::vector<qel_core::records::NodeId> ids;
    for (int i = 0; i < 10'000; ++i) ids.push_back(t.add(list, nullptr));
    state.ResumeTiming();
    for (qel_core::records::NodeId id : ids) {
      t.apply({qel_core::messages::SetNativeProp{
          id, qel_core::commands::testing::pv(PropKind::Class, qel_core::commands::testing::shared(kRowClasses))}});
    }
    benchmark::DoNotOptimize(t.core.tree().class_context().shared_styles.size());
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_FirstRestyleOfRows)->Unit(benchmark::kMillisecond);

// One insert into the shared-style cache holding `range(0)` entries: at
// 4,096 the insert empties the cache first.
void BM_SharedCacheInsert(benchmark::State& state) {
  const int filled = int(state.range(0));
  qel_core::style::utility::CompiledClasses owner;
  auto key = [&](int i) {
    qel_core::style::utility::ResolvedStyleKey k;
    k.classes = &owner;
    k.viewport_width = float(i);
    return k;
  };
  classes::SharedResolvedRef record = classes::SharedResolvedRef::make();
  std::optional<classes::SharedStyleCache> cache;
  for (auto _ : state) {
    state.PauseTiming();
    cache.reset();
    cache.emplace();
    for (int i = 0; i < filled; ++i) cache->insert(key(i), record);
    state.ResumeTiming();
    cache->insert(key(-1), record);
    benchmark::DoNotOptimize(cache->size());
  }
}
BENCHMARK(BM_SharedCacheInsert)->Arg(4095)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A 10,000-node tree: 100 groups of 99 rows; one row of the first group
// tests the group's hover, one row elsewhere has a hover variant of its own.
struct HoverTree : Tree {
  std::uint32_t group = 0;
  std::uint32_t hover_row = 0;
  HoverTree() {
    core.tree().class_context().warn_unknown = false;
    for (int g = 0; g < 100; ++g) {
      const qel_core::records::NodeId gid = add(1, "group p-1");
      if (g == 0) group = key(gid);
      for (int r = 0; r < 99; ++r) {
        const char* text = "px-4 py-2";
        if (g == 0 && r == 50) text = "px-4 py-2 group-hover:bg-red-500";
        if (g == 60 && r == 10) text = "px-4 py-2 hover:bg-red-500";
        const qel_core::records::NodeId id = add(gid, text);
        if (g == 60 && r == 10) hover_row = key(id);
      }
    }
    (void)step();
  }
};

void BM_HoverFlip(benchmark::State& state) {
  HoverTree t;
  const std::uint32_t target = state.range(0) == 0 ? t.hover_row : t.group;
  classes::ClassContext& cx = t.core.tree().class_context();
  const std::uint64_t restyles0 = cx.restyles;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    t.core.tree().classes().set_hover(target, on);
  }
  state.counters["restyles_per_flip"] = double(cx.restyles - restyles0) / double(state.iterations());
}
BENCHMARK(BM_HoverFlip)->Arg(0)->Arg(1)->ArgNames({"group"});

// 1,000 rows whose maximum width counts in characters ("max-w-prose") and
// whose hover changes their background, all hovered on and off: one frame
// per flip of every row. Each frame checks every `ch` row's zero-digit
// width once, a lookup in the font-keyed cache; the text engine measures
// "0" once for the one font.
void BM_ChRowsHovered(benchmark::State& state) {
  Tree t;
  classes::ClassContext& cx = t.core.tree().class_context();
  cx.warn_unknown = false;
  std::uint64_t lookups = 0;
  std::uint64_t measured = 0;
  classes::ZeroWidthMeasure cached = qel_core::frame::cached_zero_width_measure(
      [&, system = t.text_system](const qel_core::text::TextRunStyle& run) {
        ++measured;
        return system->zero_width(run);
      });
  cx.measure_zero = [&](const qel_core::tree::ElementTree& tree, std::uint32_t parent,
                        const qel_core::style::ComputedStyle& own) {
    ++lookups;
    return cached(tree, parent, own);
  };
  const qel_core::records::NodeId list = t.add(1, nullptr);
  std::vector<std::uint32_t> keys;
  for (int i = 0; i < 1'000; ++i) keys.push_back(t.key(t.add(list, "max-w-prose hover:bg-red-500")));
  (void)t.step();
  const std::uint64_t lookups0 = lookups;
  bool on = false;
  std::int64_t frames = 0;
  for (auto _ : state) {
    on = !on;
    classes::Resolver r = t.core.tree().classes();
    for (std::uint32_t k : keys) r.set_hover(k, on);
    (void)t.step();
    ++frames;
  }
  const double node_frames = double(frames) * double(keys.size());
  state.counters["ns_per_node_frame"] =
      benchmark::Counter(node_frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ch_lookups_per_node_frame"] = double(lookups - lookups0) / node_frames;
  state.counters["ch_list"] = double(cx.ch_nodes.size());
  state.counters["text_measurements"] = double(measured);
}
BENCHMARK(BM_ChRowsHovered)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
