#include "qel_core/events/press_outside.h"

#include <algorithm>
#include <utility>

#include "qel_core/events/bubble.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/state/windows.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::events {

namespace {

namespace ev = records;
using records::EventKind;

constexpr std::uint8_t kPressOutside = records::to_byte(EventKind::PressOutside);

// The overlay options that decide what a press outside does: the first
// lets presses through to what lies under the pointer, the second marks
// an overlay that is closing.
constexpr std::size_t kPassesPresses = 0;
constexpr std::size_t kClosing = 1;

bool closing(const tree::OverlayRecord& record) { return record.options14_16[kClosing] == 1; }

bool listens(const tree::ElementNode& node) { return events::node_frame_flags(node).has(kPressOutside); }

bool in_ancestry(const std::vector<records::NodeId>& ancestry, records::NodeId id) {
  return std::find(ancestry.begin(), ancestry.end(), id) != ancestry.end();
}

// The element whose presses are the overlay's own: the trigger that opened
// it (option 13 naming a node); while option 13 was never given, the
// element it is placed against by id (placements 1, 4 and 5: a node, a
// trigger, the first of a pair). An option 13 of none leaves no such
// element, and neither does an anchor found through the tree.
std::optional<records::NodeId> own_press_anchor(const tree::OverlayRecord& r) {
  if (r.requested_kind == tree::kAnchorNode) return r.requested_id;
  if (r.requested_kind != tree::kAnchorUnset) return std::nullopt;
  if (tree::anchored_to_node(r.anchor_kind)) return r.anchor_id;
  return std::nullopt;
}

}  // namespace

std::vector<Notice> collect(const state::CoreState& core, float x, float y, const PressScope& scope) {
  std::vector<Notice> notices;
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& overlays = tree.overlays();
  for (const std::uint32_t key : overlays.stack) {
    const auto record = overlays.records.find(key);
    if (record == overlays.records.end() || !record->second.shown || closing(record->second)) continue;
    const tree::ElementNode& node = tree.element(key);
    if (!listens(node)) continue;
    if (scope.window && window_of(core, key) != *scope.window) continue;
    if (in_ancestry(scope.ancestry, node.id)) continue;
    // A press on the element that opened the overlay is that element's.
    if (const std::optional<records::NodeId> own = own_press_anchor(record->second);
        own && in_ancestry(scope.ancestry, *own)) {
      continue;
    }
    notices.emplace_back(node.id, ev::FieldList{{{std::string(kPagePositionField), ev::PointF{x, y}}}});
  }
  return notices;
}

std::vector<Notice> collect_for_node(const state::CoreState& core, records::NodeId node, float x, float y) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  if (!key) return {};
  PressScope scope;
  for (std::uint32_t at = *key; at != layout::kNoNode;) {
    const tree::ElementNode& n = tree.element(at);
    scope.ancestry.push_back(n.id);
    at = n.parent;
  }
  return collect(core, x, y, scope);
}

std::vector<Notice> targets_for_node(const state::CoreState& core, records::NodeId node, const ev::Point& point) {
  if (point.flag != 0 || core.tree().overlays().stack.empty()) return {};
  return collect_for_node(core, node, point.page_position.x, point.page_position.y);
}

bool blocks_press(const state::CoreState& core, const std::vector<Notice>& notices) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& overlays = tree.overlays();
  for (const Notice& notice : notices) {
    const std::optional<std::uint32_t> key = tree.find(notice.first);
    if (!key) continue;
    if (!listens(tree.element(*key))) continue;
    const auto record = overlays.records.find(*key);
    if (record == overlays.records.end()) continue;
    if (record->second.options14_16[kPassesPresses] == 0 && !closing(record->second)) return true;
  }
  return false;
}

void deliver(state::ScriptDelivery* host, state::CoreState& core, std::vector<Notice> notices) {
  for (Notice& notice : notices) {
    (void)run_in_engine_context(core, host, notice.first, EventKind::PressOutside, notice.second);
  }
}

void press_on_node(state::ScriptDelivery* host, state::CoreState& core, records::NodeId node, float x, float y) {
  std::vector<Notice> notices = collect_for_node(core, node, x, y);
  // Decided before the delivery: a handler that closes the overlay marks
  // it closing, and the press that closed it is still swallowed.
  core.swallowed_press.reset();
  if (blocks_press(core, notices)) {
    state::CoreState::SwallowedPress swallowed;
    const tree::ElementTree& tree = core.tree();
    for (std::optional<std::uint32_t> at = tree.find(node); at && *at != layout::kNoNode;) {
      const tree::ElementNode& n = tree.element(*at);
      swallowed.ancestry.push_back(n.id);
      at = n.parent;
    }
    core.swallowed_press = std::move(swallowed);
  }
  deliver(host, core, std::move(notices));
}

bool swallowed_press_event(state::CoreState& core, const records::ElementEvent& event) {
  if (!core.swallowed_press) return false;
  switch (event.kind) {
    case EventKind::Press:
    case EventKind::LongPress:
    case EventKind::PressDown:
    case EventKind::PressUp:
      break;
    default:
      return false;
  }
  state::CoreState::SwallowedPress& swallowed = *core.swallowed_press;
  if (!in_ancestry(swallowed.ancestry, event.target) ||
      (event.kind == EventKind::PressDown && std::exchange(swallowed.began, true))) {
    core.swallowed_press.reset();
    return false;
  }
  if (event.kind == EventKind::Press) core.swallowed_press.reset();
  return true;
}

void press_on_node_ended(state::CoreState& core, records::NodeId node) {
  if (core.swallowed_press && !core.swallowed_press->ancestry.empty() &&
      core.swallowed_press->ancestry.front() == node) {
    core.swallowed_press.reset();
  }
}

}  // namespace qel_core::events
