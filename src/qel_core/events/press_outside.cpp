#include "qel_core/events/press_outside.h"

#include <algorithm>

#include "qel_core/events/bubble.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/state/windows.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::core::inline events::press_outside {

namespace {

namespace ev = element_event;
using event_kind::EventKind;

constexpr std::uint8_t kPressOutside = event_kind::to_byte(EventKind::PressOutside);

// The overlay options that decide what a press outside does: the first
// lets presses through to what lies under the pointer, the second marks
// an overlay that is closing.
constexpr std::size_t kPassesPresses = 0;
constexpr std::size_t kClosing = 1;

bool closing(const overlay::OverlayRecord& record) { return record.options14_16[kClosing] == 1; }

bool listens(const ElementNode& node) { return components::effective_listeners(node).has(kPressOutside); }

bool in_ancestry(const std::vector<node_id::NodeId>& ancestry, node_id::NodeId id) {
  return std::find(ancestry.begin(), ancestry.end(), id) != ancestry.end();
}

}  // namespace

std::vector<Notice> collect(const CoreState& core, float x, float y, const PressScope& scope) {
  std::vector<Notice> notices;
  const ElementTree& tree = core.tree();
  const overlay::OverlayState& overlays = tree.overlays();
  for (const std::uint32_t key : overlays.stack) {
    const auto record = overlays.records.find(key);
    if (record == overlays.records.end() || !record->second.shown || closing(record->second)) continue;
    const ElementNode& node = tree.element(key);
    if (!listens(node)) continue;
    if (scope.window && window_of(core, key) != *scope.window) continue;
    if (in_ancestry(scope.ancestry, node.id)) continue;
    // A press on the element that opened the overlay is that element's.
    const overlay::OverlayRecord& r = record->second;
    if (r.requested_kind == overlay::kAnchorNode && in_ancestry(scope.ancestry, r.requested_id)) continue;
    notices.emplace_back(node.id, ev::FieldList{{{std::string(kPagePositionField), ev::PointF{x, y}}}});
  }
  return notices;
}

std::vector<Notice> collect_for_node(const CoreState& core, node_id::NodeId node, float x, float y) {
  const ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(node);
  if (!key) return {};
  PressScope scope;
  for (std::uint32_t at = *key; at != kNoNode;) {
    const ElementNode& n = tree.element(at);
    scope.ancestry.push_back(n.id);
    at = n.parent;
  }
  return collect(core, x, y, scope);
}

std::vector<Notice> targets_for_node(const CoreState& core, node_id::NodeId node, const ev::Point& point) {
  if (point.flag != 0 || core.tree().overlays().stack.empty()) return {};
  return collect_for_node(core, node, point.page_position.x, point.page_position.y);
}

bool blocks_press(const CoreState& core, const std::vector<Notice>& notices) {
  const ElementTree& tree = core.tree();
  const overlay::OverlayState& overlays = tree.overlays();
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

void deliver(ScriptDelivery* host, CoreState& core, std::vector<Notice> notices) {
  for (Notice& notice : notices) {
    (void)run_in_engine_context(core, host, notice.first, EventKind::PressOutside, notice.second);
  }
}

}  // namespace qel_core::core::events::press_outside
