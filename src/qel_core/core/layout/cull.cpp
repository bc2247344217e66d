/*
 * Builds the index in a single walk over the container's children and gives up with nullopt at the
 * first child that rules it out. A key the tree does not contain is treated differently: it goes
 * to invariant_stop.
 */
#include "qel_core/core/layout/cull.h"

#include <cmath>
#include <limits>

#include "qel_util/panic.h"

namespace qel_core::core::inline layout::cull {

namespace {

constexpr const char* kInvalidKey = "invalid key";

bool own_layer(NodeKind kind) {
  switch (kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return false;
  }
}

}  // namespace

std::optional<AxisIndex> axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal) {
  if (!tree.contains(container)) qel_util::invariant_stop(kInvalidKey);
  const ElementNode& parent = tree.element(container);
  AxisIndex index;
  index.horizontal = horizontal;
  index.starts.reserve(parent.children.size());
  index.ends.reserve(parent.children.size());
  float previous_start = -std::numeric_limits<float>::infinity();
  float previous_end = previous_start;
  for (std::uint32_t key : parent.children) {
    if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
    const ElementNode& child = tree.element(key);
    if (!child.layout || own_layer(child.node_kind) || child.outside_flow) return std::nullopt;
    if (const auto& style = node_extra_or_default(child).computed_style) {
      if (style->position_fixed || style->transform_step_count() > 0) return std::nullopt;
    }
    const auto& [x, y, width, height] = child.frame;
    // Written as a negated comparison so that a NaN width or height is refused too.
    if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    float start = horizontal ? x : y;
    float end = start + (horizontal ? width : height);
    // Starts and ends must both never decrease. Children at 0 to 50 and 40 to 60 pass, but 0 to 50
    // followed by 10 to 30 does not.
    if (start < previous_start || end < previous_end) return std::nullopt;
    std::uint32_t at = index.count++;
    index.starts.push_back(start);
    index.ends.push_back(end);
    if (child.view_created) {
      if (index.first_mounted == kNoChild) index.first_mounted = at;
      // Views on children 2 and 5 give the range 2 to 6, which also covers those between without a
      // view.
      index.last_mounted = at + 1;
    }
    previous_start = start;
    previous_end = end;
  }
  index.first_mounted_work = index.first_mounted;
  index.last_mounted_work = index.last_mounted;
  return index;
}

}  // namespace qel_core::core::layout::cull
