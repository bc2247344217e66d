// Reordering the children of one plain view: reverse, rotate by one and a
// fixed shuffle of 1,000 and 10,000 children, placed node by node (one
// insert-child command per node out of place, from the last) against the
// batched reorder (one rewrite of the child array and the layout children;
// only the nodes off the longest kept run are attached again).
//
// Each iteration applies the pattern to the current order, so the work per
// iteration stays the same; the counter "moved" is the nodes an iteration
// attached (commands for node by node, batch attachments for batched). The
// parent hangs under the root, so moved views are taken out and put back
// at their new paint position.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/flow/children_update.h"
#include "qel_core/components/flow/reorder.h"

namespace {

namespace c = qel_core::core::components;
namespace op = qel_core::op_record;
using qel_core::node_id::NodeId;

enum class Pattern { Reverse, Rotate, Shuffle };

void apply_pattern(Pattern pattern, std::vector<NodeId>& order, const std::vector<size_t>& shuffle) {
  switch (pattern) {
    case Pattern::Reverse: std::reverse(order.begin(), order.end()); break;
    case Pattern::Rotate: std::rotate(order.begin(), order.end() - 1, order.end()); break;
    case Pattern::Shuffle: {
      std::vector<NodeId> next(order.size());
      for (size_t i = 0; i < order.size(); ++i) next[i] = order[shuffle[i]];
      order = std::move(next);
      break;
    }
  }
}

void reorder(benchmark::State& bench, Pattern pattern, bool batched) {
  const size_t n = static_cast<size_t>(bench.range(0));
  qel_core::commands::Dispatcher d;
  c::ComponentState state{d};
  constexpr NodeId kParent = 2;
  (void)d.apply_op({op::CreateElement{kParent, 0}});
  (void)d.apply_op({op::InsertChild{0, qel_core::node_id::kNoNode, qel_core::node_id::kRootNode, kParent}});
  std::vector<NodeId> order;
  for (size_t i = 0; i < n; ++i) {
    const NodeId id = static_cast<NodeId>(10 + 2 * i);
    (void)d.apply_op({op::CreateElement{id, 0}});
    (void)d.apply_op({op::InsertChild{0, qel_core::node_id::kNoNode, kParent, id}});
    order.push_back(id);
  }
  std::vector<size_t> shuffle(n);
  for (size_t i = 0; i < n; ++i) shuffle[i] = i;
  std::mt19937 random(7);
  std::shuffle(shuffle.begin(), shuffle.end(), random);

  uint64_t moved = 0;
  for (auto _ : bench) {
    apply_pattern(pattern, order, shuffle);
    const uint64_t before = d.commands();
    if (batched) {
      if (!c::batched_reorder(state, kParent, order, std::nullopt)) bench.SkipWithError("the batch refused");
    } else {
      c::place_node_by_node(state, kParent, order, std::nullopt, n);
    }
    moved = d.commands() - before;
    // The frame update takes the view changes each frame.
    d.tree_mut().view_updates().clear();
  }
  if (d.child_ids(kParent) != order) bench.SkipWithError("wrong order");
  bench.counters["moved"] = static_cast<double>(moved);
  bench.counters["ns_per_child"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_ReverseNodeByNode(benchmark::State& s) { reorder(s, Pattern::Reverse, false); }
void BM_ReverseBatched(benchmark::State& s) { reorder(s, Pattern::Reverse, true); }
void BM_RotateNodeByNode(benchmark::State& s) { reorder(s, Pattern::Rotate, false); }
void BM_RotateBatched(benchmark::State& s) { reorder(s, Pattern::Rotate, true); }
void BM_ShuffleNodeByNode(benchmark::State& s) { reorder(s, Pattern::Shuffle, false); }
void BM_ShuffleBatched(benchmark::State& s) { reorder(s, Pattern::Shuffle, true); }

BENCHMARK(BM_ReverseNodeByNode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverseBatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateNodeByNode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateBatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShuffleNodeByNode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShuffleBatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
