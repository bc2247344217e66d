#include "qel_core/overlay/bounds.h"

#include <algorithm>
#include <cmath>

namespace qel_core::overlay {

namespace {

// Both sizes are laid out boxes or reported sizes: the difference is held
// at 0 so a padding wider than the window never gives a negative extent.
float inner(float extent, float less) { return std::max(extent - less, 0.0f); }

}  // namespace

bool set_window_bounds(state::CoreState& core, records::NodeId window, std::optional<tree::BoundsEntry> entry) {
  std::vector<tree::BoundsEntry>& table = core.tree().overlays().bounds_table;
  const auto at = std::find_if(table.begin(), table.end(), [&](const tree::BoundsEntry& e) { return e.window == window; });
  if (entry) {
    entry->window = window;
    if (at != table.end()) {
      if (*at == *entry) return false;
      *at = *entry;
    } else {
      table.push_back(*entry);
    }
  } else {
    if (at == table.end()) return false;
    table.erase(at);
  }
  for (const auto& [key, record] : core.tree().overlays().records) {
    if (record.bounds_id == window && record.anchor_state) {
      core.dispatcher.flags().overlay_refresh = true;
      core.layout_needed = true;
      break;
    }
  }
  return true;
}

const tree::BoundsEntry* bounds_entry(const state::CoreState& core, records::NodeId window) {
  for (const tree::BoundsEntry& e : core.tree().overlays().bounds_table) {
    if (e.window == window) return &e;
  }
  return nullptr;
}

std::optional<WindowFrame> window_frame(const state::CoreState& core, records::NodeId window) {
  if (window == kMainWindow) return WindowFrame{core.window_size, core.components.window_insets};
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(window);
  if (!key || !tree.contains(*key)) return std::nullopt;
  const tree::ElementNode& n = tree.element(*key);
  if (n.id != window || n.node_kind != tree::NodeKind::Modal) return std::nullopt;
  WindowFrame frame{{n.window_rect[2], n.window_rect[3]}, {}};
  if (const auto root = core.root_states.find(window); root != core.root_states.end()) {
    if (root->second.size_present) frame.size = root->second.size;
    frame.insets = root->second.insets;
  }
  if (std::isnan(frame.size[0]) || std::isnan(frame.size[1])) return std::nullopt;
  return frame;
}

float overlay_padding(const state::CoreState& core, const tree::OverlayRecord& record) {
  float p = 0;
  if (record.option9_seen) {
    p = record.option9;
  } else if (!core.settings.terminal) {
    p = core.dispatcher.snap_margin();
  }
  return p > 0 ? p : 0.0f;
}

std::optional<Rect> available_bounds(const state::CoreState& core, std::uint32_t key, records::NodeId window) {
  const auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end()) return std::nullopt;
  const float p = overlay_padding(core, found->second);
  if (const tree::BoundsEntry* e = bounds_entry(core, window)) {
    if (e->kind == tree::kBoundsSizeOnly) {
      return Rect{kUnboundedRect[0], kUnboundedRect[1], kUnboundedRect[2], kUnboundedRect[3]};
    }
    return Rect{e->rect[0] + p, e->rect[1] + p, inner(e->rect[2], 2 * p), inner(e->rect[3], 2 * p)};
  }
  const std::optional<WindowFrame> frame = window_frame(core, window);
  if (!frame) return std::nullopt;
  const float top = frame->insets[0];
  const float right = frame->insets[1];
  float bottom = frame->insets[2];
  const float left = frame->insets[3];
  // The keyboard covers the main window's bottom; a NaN height is ignored.
  if (window == kMainWindow && core.key_phase.keyboard_inset > bottom) bottom = core.key_phase.keyboard_inset;
  return Rect{left + p, top + p, inner(frame->size[0], left + right + 2 * p),
              inner(frame->size[1], top + bottom + 2 * p)};
}

}  // namespace qel_core::overlay
