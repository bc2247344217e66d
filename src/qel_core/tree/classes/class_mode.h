// The class mode of element nodes: the pointer-events mode a node's own
// classes or inline style set (0 auto, 1 none, 2 box-none, 3 box-only;
// kModeNotSet when they set none and the node takes its parent's), and the
// descendant-mode flag that marks a node inside a `none` region below which
// some node takes pointer events again.
//
// The frame update walks a region whose modes may have changed with
// `propagate_class_mode`, then resolves each node's hit-test mode from the
// modes and the flags (frame/layout.cpp): a `none` element with such a
// descendant is hit-tested as box-none, so that the descendant stays
// reachable while the element itself is passed over.
//
// Engine thread only; a key that names no live element stops the thread.
#pragma once

#include <cstdint>

namespace qel_core::tree {
class ElementTree;
struct ElementNode;
}  // namespace qel_core::tree

namespace qel_core::tree::classes {

inline constexpr std::uint8_t kModeAuto = 0;
inline constexpr std::uint8_t kModeNone = 1;
inline constexpr std::uint8_t kModeBoxNone = 2;
inline constexpr std::uint8_t kModeBoxOnly = 3;
inline constexpr std::uint8_t kModeNotSet = 255;

// The mode the node's resolved classes and inline style set, or
// kModeNotSet (also for a node never styled).
std::uint8_t class_mode(const ElementNode& node);

// The mode of the nearest ancestor of `key` (its parent first) that sets
// one, or kModeNotSet.
std::uint8_t inherited_class_mode(const ElementTree& tree, std::uint32_t key);

// Walks the subtree of `key`, which receives `inherited` from above: a
// node's own mode is its class mode when set, else the inherited one;
// box-none and box-only hand auto to their children, the other modes
// themselves. Each node's descendant-mode flag becomes whether one of its
// children answered true. A node answers true when a child did, or when it
// sets a mode of its own other than `none` while `none` reaches it.
bool propagate_class_mode(ElementTree& tree, std::uint32_t key, std::uint8_t inherited);

}  // namespace qel_core::tree::classes
