#include "qel_core/commands/tooltip.h"

#include <array>
#include <optional>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace {

using commands::Dispatcher;
using messages::PropKind;
using records::NodeId;

// The script's element kind of an overlay element.
constexpr std::uint8_t kOverlayElementKind = 16;
// Overlay option sub-kinds of the tooltip's overlay.
constexpr std::uint8_t kOptionPlacement = 6;
constexpr std::uint8_t kOptionOffset = 8;
constexpr std::uint8_t kOptionMargin = 9;
constexpr std::uint8_t kOptionDelay = 10;

messages::PropValue option(std::uint8_t sub_kind, messages::PropPayload payload) {
  messages::PropValue v;
  v.kind = messages::to_byte(PropKind::PopoverGroup);
  v.sub_kind = sub_kind;
  v.payload = std::move(payload);
  return v;
}

// Puts an element that still hangs somewhere back into the ordinary
// layout: its layout node is laid out again.
void reattach(Dispatcher& d, NodeId id) {
  const std::optional<std::uint32_t> key = d.key_of(id);
  if (!key) return;
  const tree::ElementNode& n = d.tree().element(*key);
  if (n.parent == layout::kNoNode || !n.layout) return;
  d.tree_mut().layout_tree().mark_dirty(*n.layout);
  d.flags().relayout_needed = true;
}

// Makes the overlay element under the host; none when a command failed.
std::optional<NodeId> make_overlay(Dispatcher& d, NodeId host) {
  const NodeId id = d.take_core_node_id();
  messages::PropValue accessibility;
  accessibility.kind = messages::to_byte(PropKind::InteractionFlagE);
  accessibility.payload = std::int64_t{1};
  std::array<messages::OpRecord, 6> commands = {
      messages::OpRecord{messages::CreateElement{id, kOverlayElementKind}},
      messages::OpRecord{messages::SetNativeProp{id, std::move(accessibility)}},
      messages::OpRecord{messages::SetNativeProp{id, option(kOptionDelay, kTooltipDelayNanoseconds)}},
      messages::OpRecord{messages::SetNativeProp{id, option(kOptionPlacement, std::int64_t{0})}},
      messages::OpRecord{messages::SetNativeProp{id, option(kOptionOffset, kTooltipOffset)}},
      messages::OpRecord{messages::SetNativeProp{id, option(kOptionMargin, kTooltipMargin)}},
  };
  for (messages::OpRecord& command : commands) {
    if (commands::OpResult r = d.apply_op(std::move(command)); !r) {
      QEL_ERROR(kTooltipLogTarget, "{}{}", kTooltipNotMade, commands::to_string(r.error()));
      return std::nullopt;
    }
  }
  if (commands::OpResult r = d.insert_child(host, id, std::nullopt); !r) {
    QEL_ERROR(kTooltipLogTarget, "{}{}", kTooltipNotMade, commands::to_string(r.error()));
    (void)d.release_removed_subtree(id);
    return std::nullopt;
  }
  return id;
}

}  // namespace

void set_tooltip(Dispatcher& d, TooltipState& state, std::uint32_t host_key, bool present, NodeId element) {
  const NodeId host = d.tree().element(host_key).id;
  std::optional<NodeId> overlay;
  if (auto it = state.table.find(host); it != state.table.end()) {
    const TooltipEntry entry = it->second;
    if (entry.state == kTooltipShown && entry.element == entry.overlay) {
      if (present && element == entry.element) return;
      state.table.erase(it);
      reattach(d, entry.element);
      if (!present) return;
    } else if (present) {
      if (entry.state == kTooltipShown && entry.element == element) return;
      if (entry.state == kTooltipShown) reattach(d, entry.element);
      overlay = entry.overlay;
    } else {
      state.table.erase(it);
      if (entry.state == kTooltipShown) reattach(d, entry.element);
      (void)d.release_removed_subtree(entry.overlay);
      return;
    }
  } else if (!present) {
    return;
  }
  if (!overlay) {
    overlay = make_overlay(d, host);
    if (!overlay) return;
  }
  TooltipEntry entry{kTooltipMade, 0, *overlay};
  if (commands::OpResult r = d.insert_child(*overlay, element, std::nullopt); r) {
    entry.state = kTooltipShown;
    entry.element = element;
    if (element != *overlay) state.hosts_to_place.push_back(host);
  } else {
    entry.wanted = element;
    state.pending.push_back(host);
  }
  state.table[host] = entry;
}

}  // namespace qel_core::commands
