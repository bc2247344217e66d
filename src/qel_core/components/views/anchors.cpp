/*
 * Scans a view's items backwards from a position and moves the anchors it meets that still name
 * the replaced node. Items that place no node are passed over; the first that does ends the scan,
 * and so does a nested list, whatever it holds. Anchors above that point are left as they are.
 */
#include "qel_core/components/views/anchors.h"

#include "qel_util/panic.h"

namespace qel_core::core::views {

namespace {

bool follows_nodes(std::uint32_t mode) { return mode == 1 || mode == 3; }

void retarget(Anchor& anchor, node_id::NodeId old_id, Anchor replacement) {
  // Kind and id must both match, so {kBeforeList, 7} stays when node 7 is replaced.
  if (anchor == Anchor{kBeforeNode, old_id}) anchor = replacement;
}

}  // namespace

void retarget_anchors(ListAnchorTable& lists, std::span<const ViewItem> items, std::size_t position,
                      node_id::NodeId old_id, Anchor replacement, ViewAnchors& view) {
  if (position > items.size()) qel_util::invariant_stop(kPositionOutOfRange);
  for (std::size_t i = position; i-- > 0;) {
    const ViewItem& item = items[i];
    switch (item.kind) {
      case kItemRegion:
        if (follows_nodes(view.region_mode)) retarget(view.region_anchor, old_id, replacement);
        // Tested after the region's own anchor has moved, since that anchor lies behind the
        // region's nodes.
        if (view.region_nodes > 0) return;
        break;
      case kItemList:
        if (!lists.empty()) {
          if (auto it = lists.find(item.list_id); it != lists.end()) retarget(it->second, old_id, replacement);
        }
        return;
      case kItemNoNodeA:
      case kItemNoNodeB:
        break;
      case kItemSlot:
        for (NamedSlot& slot : view.slots) {
          if (slot.name == item.slot_name && follows_nodes(slot.mode)) retarget(slot.anchor, old_id, replacement);
        }
        break;
      default:
        if (item.node != 0) return;
        break;
    }
  }
}

}  // namespace qel_core::core::views
