/*
 * Walks the element tree recursively to find a popup role or the last element in document order,
 * and sorts element keys by window position. Both walks follow a child only if the tree contains
 * it and it names the current element as its parent, and both leave out overlays through
 * `outside_order`. The sort compares integer keys made from the floats, which keeps the order well
 * defined even for NaN.
 */
#include "qel_core/frame/transitions/tree_search.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace qel_core::frame::transitions {

using tree::ElementNode;

namespace {

// Overlays and elements hosted as overlay layers stand outside the
// document order of their parent.
bool outside_order(const ElementNode& n) { return n.node_kind == tree::NodeKind::Overlay || n.overlay_layer; }

// A float as a key of the total order: -NaN < -inf < ... < -0 < +0 < ...
// < +inf < +NaN.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Flipping the lower 31 bits reverses the negative floats, whose bit patterns otherwise grow
  // with magnitude. -0 becomes -1, right before +0 at 0.
  return bits < 0 ? bits ^ 0x7FFF'FFFF : bits;
}

// Insertion sort up to this many keys, a general stable sort beyond.
constexpr std::size_t kInsertionSortLimit = 20;

}  // namespace

std::optional<std::uint8_t> find_popup_role(const tree::ElementTree& tree, std::uint32_t key, std::uint64_t depth) {
  const ElementNode& n = tree.element(key);
  if (n.accessibility() && (n.accessibility()->role == kMenuRole || n.accessibility()->role == kListBoxRole)) {
    return n.accessibility()->role;
  }
  // Comes after the element's own role check, so depth 0 still examines `key`, and before `depth -
  // 1`, which would wrap around at 0.
  if (depth == 0) return std::nullopt;
  for (std::uint32_t child : n.children) {
    // `contains` has to come first, since the later tests look the child up. The starting element
    // itself is not tested for being an overlay.
    if (!tree.contains(child) || tree.element(child).parent != key || outside_order(tree.element(child))) continue;
    if (std::optional<std::uint8_t> role = find_popup_role(tree, child, depth - 1)) return role;
  }
  return std::nullopt;
}

std::optional<records::NodeId> last_in_order(const tree::ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);
  if (outside_order(n) || !n.mounted) return std::nullopt;
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    if (!tree.contains(*it) || tree.element(*it).parent != key) continue;
    // A child that yields nothing, such as an overlay, hands over to the sibling before it.
    if (std::optional<records::NodeId> found = last_in_order(tree, *it)) return found;
  }
  return n.id;
}

void sort_by_position(std::span<std::uint32_t> keys, const tree::ElementTree& tree, bool horizontal) {
  const auto sort_key = [&](std::uint32_t k) {
    const auto& r = tree.element(k).window_rect;
    const float main = horizontal ? r[0] : r[1];
    const float cross = horizontal ? r[1] : r[0];
    return std::pair{total_order_key(main), total_order_key(cross)};
  };
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return sort_key(a) < sort_key(b); };
  if (keys.size() > kInsertionSortLimit) {
    std::stable_sort(keys.begin(), keys.end(), before);
    return;
  }
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const std::uint32_t k = keys[i];
    std::size_t j = i;
    // The strict comparison stops at an equal key, which keeps equal elements in their given
    // order.
    for (; j > 0 && before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

}  // namespace qel_core::frame::transitions
