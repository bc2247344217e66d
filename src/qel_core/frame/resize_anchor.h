// The scroll anchor of a scrolled vertical scroll view: the first node
// visible at its top edge and where that node sits in the view's content,
// so that a layout pass that changes the size of content above can move
// the scroll offset and keep the visible content in place.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

struct ResizeAnchor {
  std::uint32_t scroll_view = 0;
  std::uint32_t anchor = 0;
  // The anchor's top in the scroll view's content.
  float offset = 0;
  friend bool operator==(const ResizeAnchor&, const ResizeAnchor&) = default;
};

// The anchor of a vertical scroll view scrolled below its start whose
// anchoring is on and that scrolls no nested list; none for any other
// element.
std::optional<ResizeAnchor> find(const state::CoreState& core, std::uint32_t element);

}  // namespace qel_core::frame
