// The culling axis index: for a container whose children lie one after the
// other along an axis, the sorted starts and ends of the children, so that
// culling finds the visible children by binary search, and the range of
// children that have platform views. When any child could appear outside
// its laid-out box (a transform, a layer of its own, a fixed position, no
// layout), there is no index and culling checks the children one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/core/element_tree.h"

namespace qel_core::core::inline layout::cull {

inline constexpr std::uint32_t kNoChild = 0xFFFFFFFF;

struct AxisIndex {
  std::vector<float> starts;
  std::vector<float> ends;
  std::uint32_t count = 0;
  // The first child with a platform view and one past the last; kNoChild
  // and 0 when none has one. The second pair is the culling pass's copy.
  std::uint32_t first_mounted = kNoChild, last_mounted = 0;
  std::uint32_t first_mounted_work = kNoChild, last_mounted_work = 0;
  bool horizontal = false;
};

// The index of the children of `container` along x (`horizontal`) or y.
std::optional<AxisIndex> axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal);

}  // namespace qel_core::core::layout::cull
