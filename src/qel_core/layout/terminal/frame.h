// What the terminal layout knows about a container when it arranges the
// container's in-flow children: its size in cells (fixed or still to be
// derived), the space it was offered, its decoration and the children to
// arrange. The flow and the grid arrangement both read it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/terminal/hints.h"

namespace qel_core::core::terminal {

// A child as the engine sees it and its position among the container's
// children.
struct TerminalChild {
  NodeKey key = 0;
  std::uint32_t index = 0;
};

// A container's content size in cells.
struct ContentCells {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ContentCells&, const ContentCells&) = default;
};

struct ContainerFrame {
  NodeKey key = 0;
  TerminalSettings settings;
  // The container's own layout inputs (run mode, parent sizes).
  qel_layout::LayoutInputs inputs;
  // Outer size in cells when it is fixed before the children are laid out.
  std::optional<std::int32_t> fixed_width;
  std::optional<std::int32_t> fixed_height;
  // Outer space offered in cells, when definite.
  std::optional<std::int32_t> available_width;
  std::optional<std::int32_t> available_height;
  // Border, padding and edge-rule cells on both sides of each axis, and the
  // left and top ones (where the content starts).
  std::int32_t decoration_x = 0;
  std::int32_t decoration_y = 0;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  // The container's fill shows against its backdrop.
  bool filled = false;
  // Some out-of-flow child holds an edge rule (flag_0) in its subtree.
  bool rule_child = false;
  std::span<const TerminalChild> in_flow;

  bool full_layout() const { return inputs.run_mode == qel_layout::RunMode::full_layout; }
  // The content box along an axis: the fixed size less the decoration, else
  // the offered space less the decoration; nothing when neither is known.
  std::optional<std::int32_t> content_width() const {
    return content(fixed_width, available_width, decoration_x);
  }
  std::optional<std::int32_t> content_height() const {
    return content(fixed_height, available_height, decoration_y);
  }

 private:
  static std::optional<std::int32_t> content(std::optional<std::int32_t> fixed,
                                             std::optional<std::int32_t> available,
                                             std::int32_t decoration) {
    const std::optional<std::int32_t> outer = fixed ? fixed : available;
    if (!outer) return std::nullopt;
    return std::max(*outer - decoration, 0);
  }
};

}  // namespace qel_core::core::terminal
