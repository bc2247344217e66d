// Presses outside overlays: a press somewhere else tells every shown
// overlay that listens for `PressOutside` and that the press did not hit
// (the pressed node and its ancestors are not the overlay, nor the
// overlay's trigger element: the one option 13 names, else the element its
// placement names by id). The events are delivered before the press
// itself; an overlay that lets no press through (its outside-press option
// clear) and is not closing swallows the press. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"

namespace qel_core::events {

inline constexpr std::string_view kPagePositionField = "pagePosition";

// One overlay to notify and its event's data.
using Notice = std::pair<records::NodeId, records::EventPayload>;

// What the press may not count as outside of: the pressed node and its
// ancestors (nearest first), and for a press in a popup window only the
// overlays of that window's root.
struct PressScope {
  std::vector<records::NodeId> ancestry;
  std::optional<records::NodeId> window;
};

// The overlays to notify of a press at (x, y) in window points, in
// stacking order (bottom first). Empty while no overlay is shown.
std::vector<Notice> collect(const state::CoreState& core, float x, float y, const PressScope& scope);

// The same for a press on `node`, its ancestry excluded; an unknown node
// notifies nobody.
std::vector<Notice> collect_for_node(const state::CoreState& core, records::NodeId node, float x, float y);

// The overlays a pressed point of an element event notifies: none when
// the point's flag is set.
std::vector<Notice> targets_for_node(const state::CoreState& core, records::NodeId node, const records::Point& point);

// Whether one of the notified overlays swallows the press.
bool blocks_press(const state::CoreState& core, const std::vector<Notice>& notices);

// Offers each notice, in order, to the core's handlers of the overlay and
// then to the script.
void deliver(state::ScriptDelivery* host, state::CoreState& core, std::vector<Notice> notices);

// A press that begins on `node` at (x, y): tells the overlays it lies
// outside of and, when one of them swallows it, remembers the gesture so
// that its press events do not reach the node or its ancestors.
void press_on_node(state::ScriptDelivery* host, state::CoreState& core, records::NodeId node, float x, float y);

// Whether a press event (Press, LongPress, PressDown, PressUp) belongs to a
// swallowed gesture and goes nowhere. The gesture ends with its Press, with
// a second press-down (a new gesture on the same node), with a press event
// on a node outside its ancestry, or with the end of the press
// (`press_on_node_ended`).
bool swallowed_press_event(state::CoreState& core, const records::ElementEvent& event);

// The press that began on `node` has ended (its pointer came up, or was
// cancelled): a gesture swallowed when it began is over, so a release off
// an element that hears only Press leaves nothing to swallow its next press.
void press_on_node_ended(state::CoreState& core, records::NodeId node);

}  // namespace qel_core::events
