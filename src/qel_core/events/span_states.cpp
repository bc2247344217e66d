#include "qel_core/events/span_states.h"

#include "qel_core/style/utility/compiler.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/press_states.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

namespace {

using records::EventKind;
namespace utility = style::utility;

struct SpanChange {
  std::uint16_t state = 0;
  bool on = false;
};

std::optional<SpanChange> change_of(EventKind kind) {
  switch (kind) {
    case EventKind::PressDown:
      return SpanChange{utility::kStateActive, true};
    case EventKind::PressUp:
      return SpanChange{utility::kStateActive, false};
    case EventKind::MouseEnter:
      return SpanChange{utility::kStateHover, true};
    case EventKind::MouseLeave:
      return SpanChange{utility::kStateHover, false};
    default:
      return std::nullopt;
  }
}

}  // namespace

void update_span_state(state::CoreState& core, const records::ElementEvent& event) {
  const std::optional<SpanChange> change = change_of(event.kind);
  if (!change) return;
  tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(event.target);
  if (!key) return;
  const tree::ElementNode& node = tree.element(*key);
  // A text element inside a text element is laid out as runs of its
  // parent's block (its layout node takes no part in the layout).
  if (node.node_kind != tree::NodeKind::Text || !node.inline_text) return;
  const tree::classes::NodeStyle& style = node.class_state;
  if (!style.classes || (style.classes->tracked_states & change->state) == 0) return;
  // Hover is kept apart from the other states, as the pointer's hover
  // tracking keeps it for boxes; both setters restyle only on a change.
  if (change->state == utility::kStateHover) {
    tree.classes().set_hover(*key, change->on);
    return;
  }
  tree::set_pressed_state(tree, *key, change->on);
}

}  // namespace qel_core::events
