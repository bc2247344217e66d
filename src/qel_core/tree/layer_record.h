// The side record of the elements laid out as roots of their own (screens,
// modals, header items, input accessories and overlays): how a header item
// sits in its stack's bar, the header settings of a screen, what a modal
// knows of its window, and the inputs of the layer root's last layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/layout/layout_style.h"
#include "qel_core/records/node_id.h"

namespace qel_core::tree {

// Header item modes: the two side items of a stack's bar, its middle item,
// and a header laid out above its screen's content.
inline constexpr std::uint8_t kBarSideStart = 0;
inline constexpr std::uint8_t kBarSideEnd = 1;
inline constexpr std::uint8_t kBarMiddle = 2;
inline constexpr std::uint8_t kHeaderAboveContent = 3;
inline constexpr std::uint8_t kNoLayerMode = 255;

// What the layer root was last laid out with: the available width and
// height (infinity for max-content) and the extra (a screen's header
// height, a middle header item's width budget).
struct LayerRootState {
  bool set = false;
  float width = 0;
  float height = 0;
  float extra = 0;
};

struct LayerRecord {
  // Header items: their mode, and whether the last layout left them without
  // width (collapsed).
  std::uint8_t mode = kNoLayerMode;
  bool collapsed = false;
  // Screens: whether the header shows, whether it takes the second header
  // offset, whether it lies over the content, the height it is given
  // (none: the platform's), how many bar items stand for each side while
  // no side item of that side exists, and whether the bar keeps room for
  // the back button.
  bool header_shown = true;
  bool second_offset = false;
  bool header_over_content = false;
  std::optional<float> header_height;
  std::array<std::uint64_t, 2> bar_item_counts{0, 0};
  bool back_space = false;
  // Modals: the top inset of the modal's space, and its window's client
  // size as the window reported it.
  float top_inset = 0;
  std::optional<std::array<float, 2>> client_size;
  LayerRootState root;
  // The layout style the element's styles gave (the base the layer layout
  // sizes), and the style the layer layout stored last: a stored style that
  // is no longer the one in force was replaced by a new style.
  layout::SharedLayoutStyle base_style;
  layout::SharedLayoutStyle stored_style;
};

// A screen's bar as its view is sent it (`SetBarRecord`): its header items
// with their modes and collapsed state, in child order, and the screen's
// bar settings.
struct BarItem {
  records::NodeId node = 0;
  std::uint8_t mode = kNoLayerMode;
  bool collapsed = false;
  friend bool operator==(const BarItem&, const BarItem&) = default;
};
struct BarRecord {
  std::vector<BarItem> items;
  bool header_shown = true;
  std::array<std::uint64_t, 2> bar_item_counts{0, 0};
  bool back_space = false;
  friend bool operator==(const BarRecord&, const BarRecord&) = default;
};

}  // namespace qel_core::tree
