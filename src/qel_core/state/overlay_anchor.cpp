#include "qel_core/state/overlay_anchor.h"

#include <array>
#include <bit>
#include <cmath>

namespace qel_core::state {

namespace {

float word_number(std::uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace

std::optional<tree::PlacedAnchor> anchor_rect(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& state = tree.overlays();
  const auto found = state.records.find(key);
  if (found == state.records.end()) return std::nullopt;
  const tree::OverlayRecord& r = found->second;
  if (r.external_anchor) {
    for (const tree::ExternalAnchorEntry& e : state.external_anchors) {
      if (e.id != *r.external_anchor) continue;
      const std::array<float, 4>& a = e.anchor.rect;
      return tree::PlacedAnchor{e.anchor.point ? std::array<float, 4>{a[0], a[1], 0, 0} : a, false};
    }
    return std::nullopt;
  }
  if (r.anchor_kind == 2) {
    float x = word_number(r.placement[0]);
    float y = word_number(r.placement[1]);
    // On terminal cells a point stands for the whole cell that holds it.
    if (core.settings.terminal && core.settings.terminal->cell_width > 0 && core.settings.terminal->cell_height > 0) {
      const float cw = core.settings.terminal->cell_width;
      const float ch = core.settings.terminal->cell_height;
      return tree::PlacedAnchor{{std::floor(x / cw) * cw, std::floor(y / ch) * ch, cw, ch}, false};
    }
    return tree::PlacedAnchor{{x, y, 0, 0}, false};
  }
  if (r.anchor_kind == 3) {
    return tree::PlacedAnchor{{word_number(r.placement[0]), word_number(r.placement[1]), word_number(r.placement[2]),
                               word_number(r.placement[3])},
                              false};
  }
  const std::optional<std::uint32_t> anchor = tree::anchor_key(state, tree, key);
  if (!anchor || !tree.contains(*anchor)) return std::nullopt;
  const tree::ElementNode& a = tree.element(*anchor);
  if (!a.mounted || std::isnan(a.window_rect[2])) return std::nullopt;
  return tree::PlacedAnchor{a.window_rect, true};
}

}  // namespace qel_core::state
