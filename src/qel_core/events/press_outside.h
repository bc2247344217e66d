// Presses outside overlays: a press somewhere else tells every shown
// overlay that listens for `PressOutside` and that the press did not hit
// (the pressed node and its ancestors are not the overlay, nor the
// overlay's trigger element). The events are delivered before the press
// itself; an overlay that lets no press through (its outside-press option
// clear) and is not closing swallows the press. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::core::inline events::press_outside {

inline constexpr std::string_view kPagePositionField = "pagePosition";

// One overlay to notify and its event's data.
using Notice = std::pair<node_id::NodeId, element_event::EventPayload>;

// What the press may not count as outside of: the pressed node and its
// ancestors (nearest first), and for a press in a popup window only the
// overlays of that window's root.
struct PressScope {
  std::vector<node_id::NodeId> ancestry;
  std::optional<node_id::NodeId> window;
};

// The overlays to notify of a press at (x, y) in window points, in
// stacking order (bottom first). Empty while no overlay is shown.
std::vector<Notice> collect(const CoreState& core, float x, float y, const PressScope& scope);

// The same for a press on `node`, its ancestry excluded; an unknown node
// notifies nobody.
std::vector<Notice> collect_for_node(const CoreState& core, node_id::NodeId node, float x, float y);

// The overlays a pressed point of an element event notifies: none when
// the point's flag is set.
std::vector<Notice> targets_for_node(const CoreState& core, node_id::NodeId node, const element_event::Point& point);

// Whether one of the notified overlays swallows the press.
bool blocks_press(const CoreState& core, const std::vector<Notice>& notices);

// Offers each notice, in order, to the core's handlers of the overlay and
// then to the script.
void deliver(ScriptDelivery* host, CoreState& core, std::vector<Notice> notices);

}  // namespace qel_core::core::events::press_outside
