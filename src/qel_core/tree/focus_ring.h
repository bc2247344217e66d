// The focus ring of a focused element: its outline and its ring shadows
// (no offset, no blur, a positive spread) are drawn outside its box. When
// an ancestor that clips (a scroll view or list to its scrollable size,
// any other element whose style clips its content) would cut that ring
// off, the ring is drawn inside the box instead: the outline takes the
// offset minus its width and the ring shadows become inset.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/records/view_update.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

// Focus, focus-within and the focus-visible mark: the states that show the
// ring.
inline constexpr std::uint16_t kRingStates = 0x0814;

// Whether the element's state shows its focus ring.
bool ring_shown(const ElementNode& n);

// How far the ring reaches outside the box: the outline's width plus its
// offset (a drawn outline with a positive width and an offset not below
// 0), raised to the spread of any ring shadow; 0 without a ring.
float ring_reach(const records::NodePaint& paint);

// Whether the element's ring, drawn as `paint` says, is shown and would be
// clipped by an ancestor. The walk up stops (false) at a layer of its own
// (screens, modals, header items, input accessories, overlays, overlay
// layers, the top layer, inline pieces) and at the root; an element with
// no frame yet, or an ancestor without a width, answers false. Stops the
// thread with "invalid key" on a vacant key.
bool ring_is_clipped(const ElementTree& tree, std::uint32_t key, const records::NodePaint& paint);

// The paint with its ring drawn inside the box.
records::NodePaint ring_inside(const records::NodePaint& paint);

// The element's paint record as it is to be drawn: `paint` itself, or a
// copy with its ring drawn inside when an ancestor would clip it. `inside`
// gets whether the ring was moved.
std::shared_ptr<const records::NodePaint> fit_focus_ring(const ElementTree& tree, std::uint32_t key,
                                                         std::shared_ptr<const records::NodePaint> paint,
                                                         bool& inside);

}  // namespace qel_core::tree
