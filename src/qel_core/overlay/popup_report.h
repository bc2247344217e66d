// Where the platform really put the popup window of an overlay whose
// window gives only a size: kept so the next placement reports that
// position and side, and so the overlay is not told of more room than the
// popup could take.
#pragma once

#include <array>
#include <cstdint>

#include "qel_core/records/node_id.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::overlay {

struct PopupPlacement {
  records::NodeId overlay = 0;
  std::array<float, 2> position{};
  std::array<float, 2> size{};
  std::uint8_t side = 0;
};

// Takes the report of a live, placed, anchored overlay that has reported
// once and whose window has size-only bounds; drops any other. An axis on
// which the popup came out more than 0.5 smaller than the overlay's last
// reported size limits that axis (never raising a limit recorded for the
// same anchor rectangle); with neither axis smaller, only such a limit is
// kept. Answers whether anything changed, which asks for a frame.
bool take_popup_placement(state::CoreState& core, const PopupPlacement& report);

}  // namespace qel_core::overlay
