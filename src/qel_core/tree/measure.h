// Hit testing of element nodes on the engine thread: which element under a
// point handles presses. It works on the element tree itself (frames, the
// resolved pointer-events mode, clip settings, scroll positions, stacking),
// not on the platform views, so the frame update can answer point queries
// and collect hit paths with the same per-node test and child order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/tree/element_tree_fwd.h"
#include "qel_core/tree/pointer_query.h"

namespace qel_core::tree {

// What the per-node test found for a point inside a node's subtree.
struct NodeHit {
  // The point in the coordinates of the node's children (after scrolling
  // and zoom).
  float x = 0;
  float y = 0;
  // The node itself is under the point and may be the result.
  bool self_hit = false;
  // The node's children are to be searched.
  bool search_children = false;
};

struct HitResult {
  records::NodeId id = 0;
  // The point relative to the found node's box.
  float x = 0;
  float y = 0;
  friend bool operator==(const HitResult&, const HitResult&) = default;
};

// Lists up to this long are sorted by insertion, without scratch storage.
inline constexpr std::size_t kInsertionSortLimit = 20;

// The per-node test; (x, y) is relative to the node's box. `is_root` is set
// for the node a search starts at, whose pointer-events mode counts as
// auto. None: the node and its whole subtree are out.
std::optional<NodeHit> hit_node(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root);

// Sorts element keys in place, stably, ascending by stacking (z-order, then
// a separate layer after a plain one).
void sort_by_stacking(const ElementTree& tree, std::vector<std::uint32_t>& keys);

// The topmost node under the point that is enabled and listens for
// presses, searched from `key`; (x, y) is relative to `key`'s box.
std::optional<HitResult> hit_topmost(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root);

// Appends every element under the point, searched from `key` ((x, y)
// relative to its box), innermost first, each with the point in its own
// box; answers whether anything was hit. Only children that can hold the
// point are tried, top-most first, and the first hit child ends the search
// of its level. Overlays and inline runs are never hit through their parent.
bool hit_test(const ElementTree& tree, std::uint32_t key, float x, float y, bool is_root,
              std::vector<PointerHit>& hits);

// Whether `root_key` is the element or one of its ancestors.
bool reaches_root(const ElementTree& tree, std::uint32_t root_key, std::uint32_t key);

// The element's origin in window coordinates: the positions of the element
// and its ancestors up to `root_key`, less the scroll offsets (zoom applied)
// of the scroll views on the way; above a placed layer the way goes on from
// its window's node (`frame_parent`). None when the element is not mounted,
// not laid out or not below `root_key`.
std::optional<std::array<float, 2>> absolute_origin(const ElementTree& tree, std::uint32_t root_key,
                                                    std::uint32_t key);

// A node's box in the root element's coordinate space.
struct NodeRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const NodeRect&, const NodeRect&) = default;
};

// The box of a mounted node in the root element's coordinates: its frame,
// moved by the frame of each ancestor below the root (past a placed layer,
// of its window's node and those above it); a scroll view on the
// way shows it moved by its scroll offset and scaled by its zoom. None when
// the node is not mounted, or it or an ancestor below the root is hidden
// by the list layout or has no frame yet; with `clip`, also when a scroll
// view on the way shows none of it (touching an edge shows none).
std::optional<NodeRect> node_rect_in_root(const ElementTree& tree, std::uint32_t key, bool clip);

// A node's box and where its top-left corner stands in its window.
struct WindowRect {
  NodeRect local;
  float origin_x = 0;
  float origin_y = 0;
};

// The node's frame and its window position: its position and those of its
// ancestors, less the scroll offsets (zoom applied) of the scroll views on
// the way (past a placed layer, those of its window's node and above). A
// modal, a header item or an input accessory is a window of its own: its
// position and what lies above it do not count. None when the
// node is neither mounted nor culled (a culled node keeps its frame), has
// no layout node or a NaN frame, or hangs under no root.
std::optional<WindowRect> node_window_rect(const ElementTree& tree, std::uint32_t key);

// Children reaching less than this far beyond their parent's box do not
// make it overflow.
inline constexpr float kOverflowSlack = 0.5f;

// The extent by which the children of a mounted element (other than the
// root) spill beyond its box: their frames, and the extents they reported
// themselves, merged over the element's own box (NaN ignored). Children in
// a layer of their own, not mounted or not laid out do not count; an
// element that clips its content, a scroll view, a list or a stack never
// overflows. When the extent differs from the one its view was last told,
// it is stored and a HitRect (none: no overflow) is queued; answers
// whether one was.
bool overflow_extent(ElementTree& tree, std::uint32_t key);

// Node ids are even, so this id names no node.
inline constexpr records::NodeId kNoModalAncestor = 1;
// The id of the nearest ancestor of the node that is a registered modal
// element; kNoModalAncestor when there is none.
records::NodeId registered_modal_ancestor(const ElementTree& tree, std::uint32_t key);

}  // namespace qel_core::tree
