#include "qel_platform_windows/view/focus_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace qel_platform_windows::view {

namespace {

// Sorting beyond this many children merges instead of inserting; the merge
// keeps its scratch on the stack up to kFocusStackScratch entries.
constexpr std::size_t kFocusInsertionLimit = 20;
constexpr std::size_t kFocusStackScratch = 512;
// Deeper views are not visited: the walk recurses once per level.
constexpr int kFocusDepthLimit = 1024;

// A float as an integer that orders as IEEE 754 totalOrder does.
std::int32_t focus_total_order(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7FFF'FFFF : bits;
}

bool focus_before(const FocusKey& a, const FocusKey& b) {
  const std::int32_t a1 = focus_total_order(a.first), b1 = focus_total_order(b.first);
  if (a1 != b1) return a1 < b1;
  return focus_total_order(a.second) < focus_total_order(b.second);
}

void insertion_sort_keys(FocusKey* keys, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const FocusKey k = keys[i];
    std::size_t j = i;
    for (; j > 0 && focus_before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

// Stable: the left half goes to `scratch` (at least n / 2 entries) and an
// entry of the right half moves ahead only when strictly before.
void merge_sort_keys(FocusKey* keys, std::size_t n, FocusKey* scratch) {
  if (n <= kFocusInsertionLimit) {
    insertion_sort_keys(keys, n);
    return;
  }
  const std::size_t half = n / 2;
  merge_sort_keys(keys, half, scratch);
  merge_sort_keys(keys + half, n - half, scratch);
  std::copy(keys, keys + half, scratch);
  std::size_t i = 0, j = half, k = 0;
  while (i < half && j < n) keys[k++] = focus_before(keys[j], scratch[i]) ? keys[j++] : scratch[i++];
  while (i < half) keys[k++] = scratch[i++];
}

bool hidden_from_focus(const View& v) { return v.suppressed || v.paint_props->hidden; }

// The children in the order the view visits them. Out of line so that the
// sort's stack scratch is gone before the walk goes a level deeper.
[[gnu::noinline]] std::vector<View*> focus_ordered_children(const View& view) {
  const auto& children = view.children();
  std::vector<View*> out;
  out.reserve(children.size());
  const std::uint8_t axis = view.scroll ? (view.scroll->horizontal ? 1 : 0) : view.side->semantics->focus_axis;
  if (view.scroll == nullptr && axis == 2) {
    for (const ViewRef& c : children) out.push_back(c.get());
    return out;
  }
  const bool horizontal_first = (axis & 1) != 0;
  std::vector<FocusKey> keys;
  keys.reserve(children.size());
  for (const ViewRef& c : children) {
    const float x = c->frame.x, y = c->frame.y;
    keys.push_back(horizontal_first ? FocusKey{c.get(), x, y} : FocusKey{c.get(), y, x});
  }
  sort_focus_keys(keys);
  for (const FocusKey& k : keys) out.push_back(k.view);
  return out;
}

void visit_for_focus(FocusWalk& walk, View& view, int depth) {
  walk.order.emplace_back(&view);
  if (depth >= kFocusDepthLimit || hidden_from_focus(view) || view.side->semantics->focus_excluded) return;
  // Children that follow another view wait for it under its node id.
  std::vector<ViewRef> regular;
  std::vector<std::pair<ViewRef, NodeId>> set_aside;
  for (View* child : focus_ordered_children(view)) {
    if (const std::optional<NodeId> target = child->side->semantics->focus_after) {
      walk.waiting[*target].emplace_back(child);
      set_aside.emplace_back(ViewRef(child), *target);
    } else {
      regular.emplace_back(child);
    }
  }
  if (auto own = walk.waiting.find(view.node_id); own != walk.waiting.end()) {
    const std::vector<ViewRef> followers = std::move(own->second);
    walk.waiting.erase(own);
    for (const ViewRef& f : followers) visit_for_focus(walk, *f, depth + 1);
  }
  for (const ViewRef& child : regular) visit_for_focus(walk, *child, depth + 1);
  // Those whose view was not reached come after the regular children.
  for (const auto& [child, target] : set_aside) {
    auto entry = walk.waiting.find(target);
    if (entry == walk.waiting.end()) continue;
    std::vector<ViewRef>& list = entry->second;
    const auto at = std::ranges::find_if(list, [&](const ViewRef& v) { return v.get() == child.get(); });
    if (at == list.end()) continue;
    list.erase(at);
    if (list.empty()) walk.waiting.erase(entry);
    visit_for_focus(walk, *child, depth + 1);
  }
}

}  // namespace

void sort_focus_keys(std::span<FocusKey> keys) {
  const std::size_t n = keys.size();
  if (n <= kFocusInsertionLimit) {
    insertion_sort_keys(keys.data(), n);
    return;
  }
  std::array<FocusKey, kFocusStackScratch> on_stack;
  std::vector<FocusKey> allocated;
  FocusKey* scratch = on_stack.data();
  if (n / 2 > kFocusStackScratch) {
    allocated.resize(n / 2);
    scratch = allocated.data();
  }
  merge_sort_keys(keys.data(), n, scratch);
}

void collect_focus_order(FocusWalk& walk, View& view) { visit_for_focus(walk, view, 0); }

}  // namespace qel_platform_windows::view
