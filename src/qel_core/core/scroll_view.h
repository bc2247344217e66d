// The scroll view record: the side record of scroll and list elements that
// holds where the platform reports the content scrolled to, the zoom scale
// and the settings that switch scroll anchoring off. Hit testing and the
// scroll anchor search read it on the engine thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/list/window.h"

namespace qel_core::core {

struct ScrollViewRecord {
  bool horizontal = false;
  // top, right, bottom, left
  std::array<float, 4> content_insets{0, 0, 0, 0};
  // The scroll position the platform last reported, valid once reported.
  float reported_x = 0;
  float reported_y = 0;
  bool position_valid = false;
  float zoom_scale = 1;
  // `scrollable`: 0 the view does not scroll.
  std::uint8_t scroll_enabled = 1;
  // Either switch set: the view keeps no anchor when content above it
  // changes size.
  bool anchoring_off = false;
  bool maintain_position_off = false;
  // The lists that use this scroll view as their parent viewport, the
  // sticky records of its plain sticky children, and the script id whose
  // records come after all others.
  std::vector<std::uint32_t> nested_lists;
  std::vector<list::StickyRecord> sticky_records;
  std::optional<std::int32_t> front_sticky;
};

struct ElementNode;

// The current scroll position of a scroll view (x, y): what the platform
// last reported, (0, 0) before it reported one. Hit testing adds it to a
// point in the view's box before dividing by the zoom scale.
std::pair<float, float> scroll_extent(const ElementNode& node, const ScrollViewRecord& record);

}  // namespace qel_core::core
