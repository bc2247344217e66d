// A view's batched reorder of 1,000 children: the layout keys of the new
// order, the increasing run over the old positions, the kept set, the
// layout tree's set_children and the marked paths of the children that
// moved. Two orders: one child moved from the front to the back (999
// keep their place) and the whole list reversed (one keeps its place).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "qel_core/tree/child_order.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/list/list_diff.h"

namespace {

using qel_core::frame::testing::CoreFixture;
namespace core = qel_core::layout;
namespace list_diff = qel_core::list;

constexpr int kChildren = 1000;

void reorder(benchmark::State& state, bool reverse) {
  CoreFixture f;
  f.create(2);
  f.insert(1, 2);
  std::vector<qel_core::records::NodeId> ids;
  for (int i = 0; i < kChildren; ++i) {
    const auto id = static_cast<qel_core::records::NodeId>(10 + 2 * i);
    f.create(id);
    f.insert(2, id);
    ids.push_back(id);
  }
  qel_core::tree::ElementTree& tree = f.core.tree();
  const std::uint32_t parent = f.key(2);
  const core::NodeKey parent_layout = *tree.element(parent).layout;
  std::size_t marked = 0;
  const auto& first_children = tree.element(parent).children;
  std::vector<std::uint32_t> order(first_children.begin(), first_children.end());
  for (auto _ : state) {
    // The new order, then the old position of each child.
    std::vector<std::uint32_t> old_order = order;
    if (reverse) {
      std::reverse(order.begin(), order.end());
    } else {
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    std::unordered_map<std::uint32_t, std::uint32_t> old_position;
    old_position.reserve(old_order.size());
    for (std::size_t i = 0; i < old_order.size(); ++i) old_position.emplace(old_order[i], static_cast<std::uint32_t>(i));
    std::vector<std::uint32_t> positions;
    positions.reserve(order.size());
    for (std::uint32_t child : order) positions.push_back(old_position.at(child));
    const std::vector<core::NodeKey> keys = qel_core::tree::laid_out_child_keys(tree, order);
    const std::vector<bool> kept = list_diff::longest_increasing_chain(positions);
    tree.element_mut(parent).children = order;
    tree.layout_tree().set_children(parent_layout, keys);
    marked = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (kept[i]) continue;
      tree.layout_tree().mark_path_dirty(*tree.element(order[i]).layout);
      ++marked;
    }
    benchmark::DoNotOptimize(marked);
  }
  state.counters["marked"] = static_cast<double>(marked);
}

void BM_ReorderMoveOne(benchmark::State& state) { reorder(state, false); }
void BM_ReorderReverse(benchmark::State& state) { reorder(state, true); }
BENCHMARK(BM_ReorderMoveOne);
BENCHMARK(BM_ReorderReverse);

// set_children alone over the same 1,000 children.
void BM_SetChildren(benchmark::State& state) {
  CoreFixture f;
  for (int i = 0; i < kChildren; ++i) {
    const auto id = static_cast<qel_core::records::NodeId>(10 + 2 * i);
    f.create(id);
    f.insert(1, id);
  }
  core::LayoutTree& layout = f.core.tree().layout_tree();
  const core::NodeKey root = *f.core.tree().element(f.core.root_key).layout;
  std::vector<core::NodeKey> keys(layout.children(root).begin(), layout.children(root).end());
  for (auto _ : state) {
    std::reverse(keys.begin(), keys.end());
    layout.set_children(root, keys);
  }
}
BENCHMARK(BM_SetChildren);

}  // namespace

BENCHMARK_MAIN();
