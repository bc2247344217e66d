/*
 * Answers questions about a node for the terminal layout: whether it is dropped, what kind of box
 * it is, which borders and padding it gets in cells, and whether text lies at a given cell. The
 * answers come from styles, hints and tree structure, and in a few queries from stored placements
 * or layouts. terminal_skips is the base of most of it, since classify, the bleed walk and the box
 * rules pass over dropped children. classify feeds box_cells through packed flags, and box_cells
 * takes in bleed_cells, which reads the placements of ancestors, so parents need their placement
 * before their children.
 */
#include "qel_core/layout/terminal/queries.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qel_core/layout/terminal/cells.h"

namespace qel_core::layout::terminal {

namespace {

using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LengthKind;
using qel_layout::LayoutStyle;

// Backdrop used when the tree has no terminal settings. The lowest byte of a colour is its alpha.
constexpr std::uint32_t kOpaqueBlack = 0x000000FFu;
// Slack for comparing pixel values, so that a radius of 8 on a side of 16 still counts as round
// when float arithmetic lands a hair short.
constexpr float kEpsilon = 1e-4f;

bool is_length(const Length& l) { return l.kind == LengthKind::pixels; }

const TerminalHints& hints(const LayoutTree& tree, NodeKey key) {
  return tree.node(key).terminal_hints;
}

bool flag(const LayoutTree& tree, NodeKey key, std::size_t index) {
  return hints(tree, key).flag(index) != 0;
}

bool has_measure(const LayoutTree& tree, NodeKey key) { return tree.node(key).measure() != nullptr; }

std::uint8_t alpha(std::uint32_t colour) { return static_cast<std::uint8_t>(colour & 0xFF); }

// Largest minus smallest of red, green and blue.
int channel_spread(std::uint32_t colour) {
  const int r = static_cast<int>((colour >> 8) & 0xFF);
  const int g = static_cast<int>((colour >> 16) & 0xFF);
  const int b = static_cast<int>((colour >> 24) & 0xFF);
  // The largest less the smallest does not depend on the order of the three channels. A grey gives
  // 0 and a pure primary colour 255.
  return std::max({r, g, b}) - std::min({r, g, b});
}

bool is_column(const LayoutStyle& s) {
  return s.flex_direction == FlexDirection::column ||
         s.flex_direction == FlexDirection::column_reverse;
}

// A box no larger than 48 pixels a side, by its own width and height.
bool small_box(const LayoutStyle& s) {
  return meets_min_hit_size(s.size.width, s.size.height, kLargeSizeClass);
}

// Tests the node itself first, then its children depth first, and stops at the first match.
// Dropped nodes are visited like any others.
template <class Pred>
bool subtree_any(const LayoutTree& tree, NodeKey key, Pred pred) {
  if (pred(key)) return true;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    if (subtree_any(tree, tree.child_at(key, i), pred)) return true;
  }
  return false;
}

// True for a node without children, so callers that need at least one child test the count
// themselves.
template <class Pred>
bool all_children(const LayoutTree& tree, NodeKey key, Pred pred) {
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    if (!pred(tree.child_at(key, i))) return false;
  }
  return true;
}

// Circular by the decoration rule: the smaller known side against the
// radius; with no side known, a very large radius.
bool circular(const LayoutStyle& s, float radius) {
  const bool w = is_length(s.size.width);
  const bool h = is_length(s.size.height);
  // Percentage and automatic sides count as unknown here.
  if (!w && !h) return radius >= 1000.0f;
  const float side = w && h ? std::min(s.size.width.value, s.size.height.value)
                            : (w ? s.size.width.value : s.size.height.value);
  // A 20 by 40 box with radius 10 is circular, as 2 * 10 reaches the smaller side. A zero radius
  // fails even on a side of zero.
  return radius > 0.0f && 2.0f * radius >= side - kEpsilon;
}

}  // namespace

bool has_parent(const LayoutTree& tree, NodeKey key) { return tree.node(key).parent != kNoNode; }

bool has_origin(const LayoutTree& tree, NodeKey key) { return tree.node(key).origin() != kNoNode; }

// The walk starts at the parent, so the node's own fill plays no part. Partly transparent fills
// are passed over rather than blended.
std::uint32_t backdrop_of(const LayoutTree& tree, NodeKey key, std::uint32_t default_background) {
  for (std::uint32_t p = tree.node(key).parent; p != kNoNode; p = tree.node(p).parent) {
    const std::uint32_t fill = tree.node(p).terminal_hints->fill;
    if (alpha(fill) == 255) return fill;
  }
  return default_background;
}

std::uint32_t backdrop_of(const LayoutTree& tree, NodeKey key) {
  return backdrop_of(tree, key, tree.terminal() ? tree.terminal()->default_background : kOpaqueBlack);
}

bool fill_contrasts(const LayoutTree& tree, NodeKey key, std::uint32_t colour) {
  return layout::terminal::fill_contrasts(colour, backdrop_of(tree, key));
}

// A dot is a small round leaf with both sides from 4 to just under 16 pixels. In the flow it also
// needs a row parent with text in another child; out of the flow it needs no neighbour.
// compute_skips asks this to keep such nodes, and nothing here calls terminal_skips, so the two
// cannot loop.
bool is_status_dot(const LayoutTree& tree, NodeKey key) {
  const LayoutStyle& s = tree.style_of(key);
  const auto dot_side = [](const Length& l) {
    return is_length(l) && l.value >= 3.9999f && l.value < 15.9999f;
  };
  if (!dot_side(s.size.width) || !dot_side(s.size.height)) return false;
  const TerminalHints& h = hints(tree, key);
  const bool in_flow = !s.is_absolutely_positioned();
  const std::optional<NodeKey> parent = tree.nearest_real_ancestor(key);
  // Text in the parent's other children, before and after this node.
  bool text_before = false;
  bool text_after = false;
  if (parent) {
    bool seen_self = false;
    const std::size_t n = tree.child_count(*parent);
    for (std::size_t i = 0; i < n; ++i) {
      const NodeKey sibling = tree.child_at(*parent, i);
      if (sibling == key) {
        seen_self = true;
        continue;
      }
      // The conditional picks which of the two variables is set: siblings met before this node
      // count as text before it, later ones as text after it.
      if (subtree_has_text_13(tree, sibling)) (seen_self ? text_after : text_before) = true;
    }
  }
  const bool row_parent = parent && !is_column(tree.style_of(*parent));
  if (in_flow && !(row_parent && (text_before || text_after))) return false;
  if (tree.child_count(key) != 0 || has_measure(tree, key) || h.icon_class() != 0 ||
      h.flag(3) != 0) {
    return false;
  }
  if (!(2.0f * h.radius >= std::min(s.size.width.value, s.size.height.value) - kEpsilon)) {
    return false;
  }
  // A strong colour is enough by itself: 0xFF0000FF has alpha 255 and a spread of 255. A grey has
  // no spread, so it must pass the stricter test below, which wants text after the node, none
  // before it, and contrast with the backdrop.
  if (alpha(h.fill) >= 129 && channel_spread(h.fill) >= 51) return true;
  if (!in_flow || !row_parent || text_before) return false;
  return text_after && fill_contrasts(tree, key, h.fill);
}

// A node is decorative when it is dropped, or when it has none of the listed flags and its
// children are all decorative. A kept leaf is not. The recursion with terminal_skips ends because
// each round moves down to the children.
bool is_decorative(const LayoutTree& tree, NodeKey key) {
  if (terminal_skips(tree, key)) return true;
  const TerminalHints& h = hints(tree, key);
  if (h.flag(3) || h.is_text() || h.flag(6) || h.flag(7)) return false;
  if (tree.child_count(key) == 0 || has_measure(tree, key)) return false;
  return all_children(tree, key, [&](NodeKey c) { return is_decorative(tree, c); });
}

bool only_dropped_or_empty_absolute(const LayoutTree& tree, NodeKey key) {
  const std::size_t n = tree.child_count(key);
  if (n == 0) return false;
  bool dropped = false;
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (terminal_skips(tree, c)) {
      dropped = true;
      continue;
    }
    const bool empty_absolute = tree.style_of(c).is_absolutely_positioned() &&
                                tree.child_count(c) == 0 && !has_measure(tree, c) &&
                                hints(tree, c).icon_class() == 0;
    if (!empty_absolute) return false;
  }
  // At least one child must really be dropped. A node holding nothing but empty absolute children
  // gives false.
  return dropped;
}

namespace {

// Declared ahead because terminal_skips and compute_skips call each other.
bool compute_skips(const LayoutTree& tree, NodeKey key);

}  // namespace

// The result is remembered in the tree, as the rules ask about the same children again and again
// while they recurse. It depends on style, hints, children, siblings and ancestor fills, so a
// remembered answer holds only while those stay the same.
bool terminal_skips(const LayoutTree& tree, NodeKey key) {
  if (const std::optional<bool> known = tree.remembered_skips(key)) return *known;
  const bool skips = compute_skips(tree, key);
  tree.remember_skips(key, skips);
  return skips;
}

namespace {

// The rules run in order and the first one that decides wins, so moving one changes which nodes
// are kept.
bool compute_skips(const LayoutTree& tree, NodeKey key) {
  const LayoutStyle& s = tree.style_of(key);
  const TerminalHints& h = hints(tree, key);
  if (s.display == qel_layout::Display::none) return true;
  // This test and the one for display none come before flag 0, so that flag does not keep a node
  // they drop.
  if (meets_min_hit_size(s.size.width, s.size.height, h.icon_class())) {
    return true;
  }
  if (h.flag(0) != 0) return false;
  const std::size_t children = tree.child_count(key);
  const bool sized = is_length(s.size.width) && is_length(s.size.height);
  // Covers childless nodes of fixed size that carry no measure or icon and do not grow. Status
  // dots are exempt, which is why they survive the size limits below.
  if (children == 0 && !has_measure(tree, key) && h.icon_class() == 0 && h.flag(7) == 0 &&
      !(s.flex_grow > 0.0f) && sized && !is_status_dot(tree, key)) {
    const float small_side = std::min(s.size.width.value, s.size.height.value);
    const float large_side = std::max(s.size.width.value, s.size.height.value);
    // Drops roundish shapes up to 48 pixels on the small side. A 20 by 30 box with radius 10 just
    // passes, since 30 is 1.5 * 20; with radius 0 it is not dropped here.
    if (small_side <= 48.0001f && h.flag(3) == 0 && large_side <= 1.5f * small_side &&
        2.0f * h.radius >= small_side - kEpsilon) {
      return true;
    }
    if (s.size.width.value < 15.9999f && s.size.height.value < 15.9999f) return true;
  }
  // With a nonzero `count_a` the same kind of node is kept, and classify calls it decorative
  // instead.
  if (h.count_a == 0 && children != 0 && h.flag(3) != 0 &&
      all_children(tree, key, [&](NodeKey c) { return is_decorative(tree, c); })) {
    return true;
  }
  const bool small = small_box(s) && h.flag(3) == 0 && h.flag(6) == 0 &&
                     h.flag(7) == 0;
  // Flag 17 counts against plainness only together with a fully opaque fill.
  const bool plain = h.flag(16) == 0 && (h.flag(17) == 0 || alpha(h.fill) != 255);
  if (plain) {
    // From here to the growth test the code sorts out nodes that must stay. A circular node with a
    // painted border, one with flag 3, 6 or 7, or one that is not plain is kept unless it is
    // small; what is left may still be dropped because of its children.
    if (circular(s, h.radius) && h.border_mark != 0 && has_painted_border(true, s)) {
      if (!small) return false;
    } else if (h.flag(3) != 0 || h.flag(6) != 0 || h.flag(7) != 0) {
      return false;
    }
  } else if (!small) {
    return false;
  }
  if (s.flex_grow > 0.0f) return false;
  // A node with no children at all is not dropped by this rule: an empty
  // box of any size still takes its place.
  if (children != 0 && all_children(tree, key, [&](NodeKey c) { return terminal_skips(tree, c); })) {
    return true;
  }
  // Last chance for a small box: its kept children may be empty absolute ones, provided another
  // child is dropped.
  return small_box(s) && only_dropped_or_empty_absolute(tree, key);
}

}  // namespace

// Looks at the node and its direct children, no deeper. Flags 6 and 9 must both be set on the same
// node.
bool inline_only(const LayoutTree& tree, NodeKey key) {
  const auto both = [&](NodeKey k) { return flag(tree, k, 6) && flag(tree, k, 9); };
  if (both(key)) return true;
  return tree.child_count(key) != 0 && all_children(tree, key, both);
}

// The node itself is not tested. A depth of 1 covers the children, and the depth of 4 used by
// box_cells covers four levels below the node.
bool marked_within(const LayoutTree& tree, NodeKey key, int depth) {
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (flag(tree, c, 12)) return true;
    if (depth >= 2 && marked_within(tree, c, depth - 1)) return true;
  }
  return false;
}

bool subtree_has_flag_0(const LayoutTree& tree, NodeKey key) {
  return subtree_any(tree, key, [&](NodeKey k) { return flag(tree, k, 0); });
}
bool subtree_has_flag_3(const LayoutTree& tree, NodeKey key) {
  return subtree_any(tree, key, [&](NodeKey k) { return flag(tree, k, 3); });
}
bool subtree_has_flag_19(const LayoutTree& tree, NodeKey key) {
  return subtree_any(tree, key, [&](NodeKey k) { return flag(tree, k, 19); });
}
bool subtree_has_text_13(const LayoutTree& tree, NodeKey key) {
  // Both conditions must hold on one node; text in one place and the flag in another do not add
  // up.
  return subtree_any(tree, key,
                     [&](NodeKey k) { return hints(tree, k).is_text() && flag(tree, k, 13); });
}
bool subtree_has_text_14(const LayoutTree& tree, NodeKey key) {
  return subtree_any(tree, key,
                     [&](NodeKey k) { return hints(tree, k).is_text() && flag(tree, k, 14); });
}

// Searches in document order and, unlike subtree_has_text_13, does not enter dropped nodes.
std::optional<NodeKey> first_text_13(const LayoutTree& tree, NodeKey key) {
  if (terminal_skips(tree, key)) return std::nullopt;
  if (hints(tree, key).is_text() && flag(tree, key, 13)) return key;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto found = first_text_13(tree, tree.child_at(key, i))) return found;
  }
  return std::nullopt;
}

// One byte per field, from the lowest: leaf, decorative, empty, block, line. An empty, line-like
// node packs to 0x100010000. The casts come before the shifts so that the shift by 32 happens in
// 64 bits. box_cells and is_circular_badge read these positions, so they must change together.
std::uint64_t Classification::packed() const {
  return (leaf ? 1ull : 0ull) | (decorative ? 1ull << 8 : 0ull) | (empty ? 1ull << 16 : 0ull) |
         (static_cast<std::uint64_t>(block) << 24) | (static_cast<std::uint64_t>(line) << 32);
}

// Looks at the kept children and their kept children, gathers five facts in one pass and derives
// the fields from them. `nested` ends up true when some kept child is in the flow; `tight` stays
// true while no such child breaks the conditions below.
Classification classify(const LayoutTree& tree, NodeKey key) {
  const LayoutStyle& s = tree.style_of(key);
  const TerminalHints& h = hints(tree, key);
  bool tight = true;
  bool seen = false;
  bool loose = false;
  bool nested = false;
  bool content = false;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey k = tree.child_at(key, i);
    if (terminal_skips(tree, k)) continue;
    seen = true;
    const LayoutStyle& ks = tree.style_of(k);
    const bool in_flow = !ks.is_absolutely_positioned();
    // A growing in-flow child with flag 6 and no fixed height is enough to make the whole node
    // line-like.
    if (in_flow && flag(tree, k, 6) && ks.flex_grow > 0.0f && !is_length(ks.size.height)) {
      loose = true;
    }
    bool kept_child = false;
    bool kept_in_flow = false;
    const std::size_t kn = tree.child_count(k);
    for (std::size_t j = 0; j < kn; ++j) {
      const NodeKey g = tree.child_at(k, j);
      if (terminal_skips(tree, g)) continue;
      kept_child = true;
      if (!tree.style_of(g).is_absolutely_positioned()) kept_in_flow = true;
    }
    // A child without flag 9 breaks `tight` when it has in-flow content or keeps no children. The
    // other in-flow children break it only through a fixed height or an aspect ratio.
    if (in_flow && !flag(tree, k, 9) && (kept_in_flow || !kept_child)) {
      tight = false;
      nested = true;
    } else if (in_flow) {
      if (is_length(ks.size.height) || ks.aspect_ratio) tight = false;
      nested = true;
    }
    // Text children do not count as content. Others count through a kept child or, without
    // children, through a measure or an icon.
    if (!hints(tree, k).is_text()) {
      if (kn != 0) {
        content = content || kept_child;
      } else {
        content = content || has_measure(tree, k) || hints(tree, k).icon_class() != 0;
      }
    }
  }
  Classification c;
  c.leaf = n == 0 && has_measure(tree, key);
  c.decorative = h.count_a != 0 && h.flag(0) == 0 && n != 0 && h.flag(3) != 0 &&
                 all_children(tree, key, [&](NodeKey k) { return is_decorative(tree, k); });
  // Empty means that no child is kept and neither of the two fields above applies.
  c.empty = !seen && !c.decorative && !c.leaf;
  if (content) {
    c.block = (h.is_text() || h.flag(3) != 0) ? 0 : 1;
  } else if (seen) {
    const bool all_borders = is_length(s.border.left) && s.border.left.value > 0.0f &&
                             is_length(s.border.right) && s.border.right.value > 0.0f &&
                             is_length(s.border.top) && s.border.top.value > 0.0f &&
                             is_length(s.border.bottom) && s.border.bottom.value > 0.0f;
    const bool round = h.radius > 0.0f && is_length(s.size.width) &&
                       is_length(s.size.height) &&
                       2.0f * h.radius >=
                           std::min(s.size.width.value, s.size.height.value) - kEpsilon;
    // A bordered box without content is a block from a height of 40 pixels, or 48 when its width
    // is not fixed or it is round. At 120 by 44 with four borders, radius 4 gives a block; radius
    // 22 makes it round and 44 is too low.
    const float least = (!is_length(s.size.width) || round) ? 47.9999f : 39.9999f;
    c.block = (all_borders && is_length(s.size.height) && s.size.height.value >= least &&
               h.flag(3) == 0 && !h.is_text())
                  ? 1
                  : 0;
  }
  // Takes up no rows: zero height with its overflow cut off.
  const bool clipped_flat = is_length(s.size.height) && s.size.height.value == 0.0f &&
                            (s.overflow.height == qel_layout::Overflow::clip ||
                             s.overflow.height == qel_layout::Overflow::hidden);
  const bool absolute_bar = s.is_absolutely_positioned() && is_length(s.size.width) &&
                            s.size.width.value == 0.0f && is_length(s.size.height);
  // Any one of these makes the node line-like: kept children that are all out of the flow,
  // emptiness, the two zero-size shapes, a loose child, or in-flow children that all stayed tight.
  if ((seen && !nested) || (!seen && !c.decorative && !c.leaf) || clipped_flat || absolute_bar ||
      loose || (nested && tight)) {
    c.line = 1;
  } else if (h.flag(6) != 0 || h.flag(7) != 0 || h.flag(8) != 0) {
    c.line = 1;
  } else {
    c.line = h.flag(9);
  }
  return c;
}

// Dropped children are ignored, and a node that keeps no child gives false. place_cells uses the
// answer to choose exact margins.
bool only_out_of_flow(const LayoutTree& tree, NodeKey key) {
  bool any = false;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (terminal_skips(tree, c)) continue;
    if (!tree.style_of(c).is_absolutely_positioned()) return false;
    any = true;
  }
  return any;
}

// Counts the line-like items under a node, with 0 meaning that it does not fit on one line. A
// single child that gives 0 makes the whole result 0.
std::int32_t line_items(const LayoutTree& tree, NodeKey key) {
  if (classify(tree, key).line_like()) return 1;
  const TerminalHints& h = hints(tree, key);
  if (h.flag(3) != 0 || h.is_text() || h.flag(6) != 0 || has_measure(tree, key)) return 0;
  std::int32_t sum = 0;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (terminal_skips(tree, c) || tree.style_of(c).is_absolutely_positioned()) continue;
    const std::int32_t items = line_items(tree, c);
    if (items == 0) return 0;
    sum += items;
  }
  const LayoutStyle& s = tree.style_of(key);
  const bool row_flex = s.display == qel_layout::Display::flex && !is_column(s);
  // Three line-like children give 3 in a row but 0 in a column, where they would be stacked. A
  // column with one such child still gives 1.
  return row_flex || sum < 2 ? sum : 0;
}

namespace {

// A positive border on some side, or without borders a fill that is more
// than 3% opaque.
bool draws_box(const LayoutTree& tree, NodeKey key) {
  if (has_painted_border(true, tree.style_of(key))) return true;
  // An alpha of 8 is about 3.1% and draws a box; 7 is about 2.7% and does not.
  return static_cast<float>(alpha(hints(tree, key).fill)) / 255.0f > 0.03f;
}

std::optional<NodeKey> last_kept_in_flow_child(const LayoutTree& tree, NodeKey key) {
  // The test comes before the decrement, so the unsigned index does not wrap below zero, also when
  // there are no children.
  for (std::size_t i = tree.child_count(key); i-- > 0;) {
    const NodeKey c = tree.child_at(key, i);
    if (!terminal_skips(tree, c) && !tree.style_of(c).is_absolutely_positioned()) return c;
  }
  return std::nullopt;
}

std::optional<NodeKey> first_kept_in_flow_child(const LayoutTree& tree, NodeKey key) {
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (!terminal_skips(tree, c) && !tree.style_of(c).is_absolutely_positioned()) return c;
  }
  return std::nullopt;
}

}  // namespace

// Flag 18 on the node itself settles it. Otherwise the nearest ancestor that draws a box or has
// flag 7 or 18 decides, and it must have flag 18 without drawing a box.
bool unboxed_to_marker(const LayoutTree& tree, NodeKey key) {
  if (flag(tree, key, 18)) return true;
  for (std::uint32_t p = tree.node(key).parent; p != kNoNode; p = tree.node(p).parent) {
    const bool box = draws_box(tree, p);
    if (box || flag(tree, p, 7) || flag(tree, p, 18)) return flag(tree, p, 18) && !box;
  }
  return false;
}

// Gives 0 or 2, which box_cells uses as the least left padding in cells.
std::int32_t label_kind(const LayoutTree& tree, NodeKey key) {
  if (hints(tree, key).flag(10) != 1) return 0;
  if (const auto first = first_kept_in_flow_child(tree, key)) {
    const bool goes_on = tree.child_count(*first) != 0 || hints(tree, *first).is_text();
    const Length& width = tree.style_of(*first).size.width;
    // A first child that is a bare box at least 16 pixels wide already fills the start of the
    // node, so no label padding is asked for.
    if (!goes_on && is_length(width) && width.value >= 16.0f) return 0;
  }
  const std::optional<NodeKey> text = first_text_13(tree, key);
  if (!text) return 2;
  return flag(tree, *text, 11) ? 0 : 2;
}

// Follows the last kept in-flow child from node to node until it meets text. A step is allowed
// only through nodes with direction row and without flag 6, and running out of children gives
// false.
bool trailing_text(const LayoutTree& tree, NodeKey key) {
  for (std::optional<NodeKey> k = key; k; k = last_kept_in_flow_child(tree, *k)) {
    if (hints(tree, *k).is_text()) {
      return has_measure(tree, *k) && !flag(tree, *k, 12) && !flag(tree, *k, 13);
    }
    if (tree.style_of(*k).flex_direction != FlexDirection::row || flag(tree, *k, 6)) return false;
  }
  return false;
}

// `flags` is the packed classification, and bit 16 is its empty field. A percentage width counts
// when a base is known, but a height must be in pixels.
bool is_circular_badge(const LayoutTree& tree, NodeKey key, std::uint64_t flags, bool axis_allows,
                       std::optional<float> base) {
  const LayoutStyle& s = tree.style_of(key);
  const TerminalHints& h = hints(tree, key);
  std::optional<float> width;
  if (is_length(s.size.width)) {
    width = s.size.width.value;
  } else if (axis_allows && s.size.width.kind == LengthKind::percent && base) {
    width = s.size.width.resolve(base);
  }
  std::optional<float> height;
  if (is_length(s.size.height)) height = s.size.height.value;
  bool round = false;
  if (width || height) {
    const float side = width && height ? std::min(*width, *height) : (width ? *width : *height);
    round = h.radius > 0.0f && side <= 2.0f * h.radius + kEpsilon;
  } else {
    // With neither side known, only a very large radius counts as round.
    round = h.radius >= 1000.0f;
  }
  return round && (flags & (1ull << 16)) != 0 && h.flag(3) == 0 && h.border_mark != 0 &&
         has_painted_border(true, s) && !small_box(s);
}

// Looks for a direct child, from index `start` on, that is not a block with a visible fill.
// Children with flag 3 are passed over. The backdrop search begins at the child's parent, so an
// opaque fill on `key` itself is what the children are compared with.
bool has_unfilled_child(const LayoutTree& tree, NodeKey key, std::size_t start,
                        std::uint32_t default_background) {
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = start; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (flag(tree, c, 3)) continue;
    if (!classify(tree, c).block_like()) return true;
    std::uint32_t backdrop = default_background;
    for (std::uint32_t p = tree.node(c).parent; p != kNoNode; p = tree.node(p).parent) {
      if (alpha(tree.node(p).terminal_hints->fill) == 255) {
        backdrop = tree.node(p).terminal_hints->fill;
        break;
      }
    }
    if (!fill_is_visible(hints(tree, c).fill, backdrop)) return true;
  }
  return false;
}

// Climbs from the node while inline_only holds and returns the first margins that are negative by
// at least one cell, as positive counts: -20 pixels in cells of 10 gives 2. It reads stored
// layouts, so these nodes must have been placed before.
std::pair<std::int32_t, std::int32_t> negative_margin_cells(const LayoutTree& tree, NodeKey key,
                                                           float cell_width) {
  const auto cells_of = [&](float margin) {
    return margin < 0.0f ? cells_nearest(-margin, cell_width) : 0;
  };
  for (std::uint32_t k = key; k != kNoNode; k = tree.node(k).parent) {
    if (!inline_only(tree, k)) break;
    const auto& margin = tree.node(k).result().margin;
    const std::int32_t left = cells_of(margin.left);
    const std::int32_t right = cells_of(margin.right);
    if (left >= 1 || right >= 1) return {left, right};
  }
  return {0, 0};
}

// Climbs to the first ancestor with more kept in-flow children than the branch it came from, and
// that ancestor alone gives the answer. It must lay out a row with a gap of exactly 0 pixels.
bool beside_text(const LayoutTree& tree, NodeKey key) {
  if (hints(tree, key).flag(4) != 1) return false;
  NodeKey branch = key;
  for (std::optional<NodeKey> a = tree.nearest_real_ancestor(branch); a;
       branch = *a, a = tree.nearest_real_ancestor(branch)) {
    if (flag(tree, *a, 7)) return false;
    std::vector<NodeKey> kept;
    const std::size_t n = tree.child_count(*a);
    for (std::size_t i = 0; i < n; ++i) {
      const NodeKey c = tree.child_at(*a, i);
      if (!terminal_skips(tree, c) && !tree.style_of(c).is_absolutely_positioned()) {
        kept.push_back(c);
      }
    }
    // An ancestor that keeps just this branch adds no neighbours, so the climb goes on.
    if (kept.size() == 1 && kept[0] == branch) continue;
    const LayoutStyle& as = tree.style_of(*a);
    if (as.flex_direction != FlexDirection::row || as.display == qel_layout::Display::block ||
        !is_length(as.gap.width) || as.gap.width.value != 0.0f) {
      return false;
    }
    const auto at = std::find(kept.begin(), kept.end(), branch);
    const auto holds_something = [&](NodeKey c) {
      return tree.child_count(c) != 0 || has_measure(tree, c) || hints(tree, c).icon_class() != 0;
    };
    // Goes backwards past siblings that hold nothing. The nearest one holding something decides
    // this side; without the wanted text the search turns to the siblings after the branch. If the
    // branch is not in `kept`, `at` is the end and the later search finds nothing.
    for (auto it = at; it != kept.begin();) {
      --it;
      if (!holds_something(*it)) continue;
      if (subtree_has_text_14(tree, *it)) return true;
      break;
    }
    for (auto it = at == kept.end() ? at : at + 1; it != kept.end(); ++it) {
      if (holds_something(*it)) return subtree_has_text_14(tree, *it);
    }
    return false;
  }
  return false;
}

// A line-like node counts 1 beside text and otherwise its own `count_b`; other nodes add up their
// in-flow children that hold line items.
std::int32_t row_span(const LayoutTree& tree, NodeKey key) {
  if (classify(tree, key).line_like()) {
    return beside_text(tree, key) ? 1 : static_cast<std::int32_t>(hints(tree, key).count_b);
  }
  std::int32_t sum = 0;
  std::int32_t count = 0;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (terminal_skips(tree, c) || tree.style_of(c).is_absolutely_positioned()) continue;
    if (line_items(tree, c) < 1) continue;
    sum += row_span(tree, c);
    ++count;
  }
  // One cell is added between neighbours, so spans of 3 and 4 give 3 + 4 + 1 = 8. A single child
  // adds none.
  return count >= 2 ? sum + count - 1 : sum;
}

namespace {

// The fill of the nearest opaque ancestor, else `default_background`.
std::uint32_t backdrop_or(const LayoutTree& tree, NodeKey key, std::uint32_t default_background) {
  for (std::uint32_t p = tree.node(key).parent; p != kNoNode; p = tree.node(p).parent) {
    const std::uint32_t fill = tree.node(p).terminal_hints->fill;
    if (alpha(fill) == 255) return fill;
  }
  return default_background;
}

bool fill_shows(const LayoutTree& tree, NodeKey key, std::uint32_t default_background) {
  return fill_is_visible(hints(tree, key).fill, backdrop_or(tree, key, default_background));
}

// A margin of more than 1e-4 pixels either way; a percentage counts only
// against a known base when the axis allows it.
bool has_margin(const Length& margin, bool axis_allows, std::optional<float> base) {
  if (is_length(margin)) return std::abs(margin.value) > kEpsilon;
  if (margin.kind == LengthKind::percent && axis_allows && base) {
    return std::abs(margin.value * *base) > kEpsilon;
  }
  return false;
}

// The child takes the parent's full width: an auto width in a block parent,
// or in a column flex parent that stretches it.
bool spans_parent(const LayoutStyle& child, const LayoutStyle& parent) {
  if (child.size.width.kind != LengthKind::automatic) return false;
  if (parent.display == qel_layout::Display::block) return true;
  if (!is_column(parent)) return false;
  // The child's own alignment comes before the parent's, so a child can leave the stretch or join
  // it.
  const qel_layout::AlignItems align = child.align_self.value_or(parent.align_items);
  return align == qel_layout::AlignItems::normal || align == qel_layout::AlignItems::stretch;
}

// `taken` is how far the node reaches over an ancestor's padding and is subtracted from its margin
// in place_cells. `padding` is the least padding box_cells then gives the node itself, so its
// content can stay clear of the edge.
struct BleedSide {
  std::int32_t taken = 0;
  std::int32_t padding = 0;
};

// Holds the settings by reference, so an instance must not outlive the call that built it. `shows`
// means a block with a visible fill; `quiet` nodes get no padding in return for what they take.
struct BleedInputs {
  const TerminalSettings& settings;
  bool inside_border;
  std::optional<float> base;
  bool shows;
  bool quiet;
};

// One side of the bleed walk; `left` picks the side.
BleedSide bleed_side(const LayoutTree& tree, NodeKey key, bool left, const BleedInputs& in) {
  const auto side = [left](const auto& edges) -> const auto& {
    return left ? edges.left : edges.right;
  };
  BleedSide out;
  // `c` climbs while the ancestors add nothing on this side, and the first one with padding ends
  // the walk whatever it yields.
  NodeKey c = key;
  while (true) {
    const std::uint32_t p = tree.node(c).parent;
    if (p == kNoNode) break;
    const LayoutStyle& ps = tree.style_of(p);
    if (!spans_parent(tree.style_of(c), ps)) break;
    // Ancestors without a placement count as having no padding and no border here.
    const TerminalPlacement* placement = tree.node(p).terminal_placement();
    const std::int32_t pad =
        placement ? (left ? placement->padding_left : placement->padding_right) : 0;
    const std::int32_t border =
        placement ? (left ? placement->border_left : placement->border_right) : 0;
    if (pad > 0) {
      const bool parent_is_root = tree.node(p).parent == kNoNode;
      if (parent_is_root && tree.node(p).origin() != kNoNode) {
        out = {pad, pad};
      } else if (unboxed_to_marker(tree, p)) {
        // Under an unboxed parent just the direct child reaches over the padding, while deeper
        // nodes still get the same number of cells as their own padding.
        out = {c == key ? pad : 0, pad};
      } else if (border > 0) {
        // Inside a bordered parent a visible fill runs up to the border, without extra padding of
        // its own.
        out = {in.shows ? pad : 0, 0};
      } else if (c == key && (in.shows || flag(tree, key, 3) || in.quiet)) {
        // The parent is asked for its own bleed, and its padding is taken only if it bleeds on the
        // same side. Each such call starts one level higher, so the recursion ends at the root.
        const BleedCells parent =
            bleed_cells(tree, p, in.settings, in.inside_border, false, in.base);
        if ((left ? parent.left_taken : parent.right_taken) > 0) out = {pad, pad};
      }
      if (in.quiet) out.padding = 0;
      break;
    }
    if (border > 0) break;
    // The climb passes a parent only if it is in the flow and has no pixel margin on this side, no
    // flag 6, no visible fill and a parent of its own.
    if (ps.is_absolutely_positioned() || has_margin(side(ps.margin), false, std::nullopt) ||
        flag(tree, p, 6) || tree.node(p).parent == kNoNode ||
        fill_shows(tree, p, in.settings.default_background)) {
      break;
    }
    c = p;
  }
  return out;
}

}  // namespace

// Works out each side by itself for nodes inside a border. Nodes outside one, or positioned
// absolutely, get no bleed.
BleedCells bleed_cells(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                       bool inside_border, bool axis_allows, std::optional<float> base) {
  const LayoutNode& node = tree.node(key);
  // A root with an origin node is handled apart: its numbers come from the negative margins stored
  // around that origin, even outside a border.
  if (node.parent == kNoNode && node.origin() != kNoNode) {
    const auto [l, r] = negative_margin_cells(tree, node.origin(), settings.cell_width);
    return {0, l, 0, r};
  }
  const LayoutStyle& s = tree.style_of(key);
  if (!inside_border || s.is_absolutely_positioned()) return {};
  const bool block_like = classify(tree, key).block_like();
  const bool shows = block_like && fill_shows(tree, key, settings.default_background);
  const bool text = hints(tree, key).is_text();
  // Text bleeds only when it is a block whose fill can be seen.
  if (text && !(block_like && shows)) return {};
  bool quiet = inline_only(tree, key);
  if (!quiet && !text) {
    if (unboxed_to_marker(tree, key) && !shows) return {};
    // A node that is not inline is still quiet when each of its children has flag 3 or is a block
    // with a visible fill.
    quiet = !flag(tree, key, 6) && tree.child_count(key) != 0 &&
            !has_unfilled_child(tree, key, 0, settings.default_background);
  }
  const BleedInputs in{settings, inside_border, base, shows, quiet};
  BleedCells out;
  // A margin of the node's own on one side rules out bleed there and leaves the other side alone.
  if (!has_margin(s.margin.left, axis_allows, base)) {
    const BleedSide l = bleed_side(tree, key, true, in);
    out.left_taken = l.taken;
    out.left_padding = l.padding;
  }
  if (!has_margin(s.margin.right, axis_allows, base)) {
    const BleedSide r = bleed_side(tree, key, false, in);
    out.right_taken = r.taken;
    out.right_padding = r.padding;
  }
  return out;
}

namespace {

// These are the empty and block positions of Classification::packed and must match it.
constexpr std::uint64_t kEmptyBit = 1ull << 16;
constexpr std::uint64_t kBlockBit = 1ull << 24;

// A side's width in pixels: a length, or a percentage of a known base when
// the axis allows it; else 0.
float side_pixels(const Length& l, bool axis_allows, std::optional<float> base) {
  if (is_length(l)) return l.value;
  if (l.kind == LengthKind::percent && axis_allows && base) return l.value * *base;
  return 0.0f;
}

std::optional<float> known_width(const LayoutStyle& s, bool axis_allows,
                                 std::optional<float> base) {
  if (is_length(s.size.width)) return s.size.width.value;
  if (s.size.width.kind == LengthKind::percent && axis_allows && base) {
    return s.size.width.value * *base;
  }
  return std::nullopt;
}

// The node touches its parent's left (or right) edge and the parent's
// placement draws a border there without padding. Children of a vertical
// parent touch both edges; in a row the first child touches the start edge
// and the last child the end edge.
bool touches_bare_border(const LayoutTree& tree, NodeKey key, bool left) {
  const std::uint32_t p = tree.node(key).parent;
  if (p == kNoNode || tree.style_of(key).is_absolutely_positioned()) return false;
  const TerminalPlacement* placement = tree.node(p).terminal_placement();
  if (!placement) return false;
  const std::int32_t border = left ? placement->border_left : placement->border_right;
  const std::int32_t padding = left ? placement->padding_left : placement->padding_right;
  if (border <= 0 || padding != 0) return false;
  const LayoutStyle& ps = tree.style_of(p);
  if (ps.display == qel_layout::Display::block || is_column(ps)) return true;
  const std::size_t n = tree.child_count(p);
  if (n == 0) return false;
  const bool reverse = ps.flex_direction == FlexDirection::row_reverse;
  // In a plain row the left edge belongs to child 0 and the right edge to the last child; in a
  // reversed row they change places.
  const std::size_t index = left != reverse ? 0 : n - 1;
  return tree.child_at(p, index) == key;
}

}  // namespace

// Turns pixel borders and padding into cells, with one set of limits for filled boxes and another
// for the rest. `flags` is the packed classification of the same node. In both cases a label sets
// the least left padding, a node with flag 12 gets one more cell on the right, and the bleed is
// applied last.
BoxCells box_cells(const LayoutTree& tree, NodeKey key, std::uint64_t flags, bool axis_allows,
                   std::optional<float> base, const TerminalSettings& settings,
                   bool inside_border, bool filled) {
  const LayoutStyle& s = tree.style_of(key);
  const TerminalHints& h = hints(tree, key);
  const bool block = (flags & kBlockBit) != 0;
  const bool unboxed = unboxed_to_marker(tree, key);
  const std::int32_t label = label_kind(tree, key);
  const std::int32_t marked = h.flag(12) != 0 ? 1 : 0;
  const float bl = side_pixels(s.border.left, axis_allows, base);
  const float br = side_pixels(s.border.right, axis_allows, base);
  const float bt = side_pixels(s.border.top, axis_allows, base);
  const float bb = side_pixels(s.border.bottom, axis_allows, base);
  const float pl = side_pixels(s.padding.left, axis_allows, base);
  const float pr = side_pixels(s.padding.right, axis_allows, base);
  const float pt = side_pixels(s.padding.top, axis_allows, base);
  const float pb = side_pixels(s.padding.bottom, axis_allows, base);
  BoxCells out;
  // Any positive border width becomes one cell, however thick it is.
  const auto draw_borders = [&] {
    out.border_left = bl > 0.0f ? 1 : 0;
    out.border_right = br > 0.0f ? 1 : 0;
    out.border_top = bt > 0.0f ? 1 : 0;
    out.border_bottom = bb > 0.0f ? 1 : 0;
  };
  if (filled) {
    // A filled box goes without borders unless it is a block with all four sides set and a node
    // with flag 12 within four levels below it.
    if (block && !marked && bl > 0.0f && br > 0.0f && bt > 0.0f && bb > 0.0f &&
        marked_within(tree, key, 4)) {
      draw_borders();
    }
    // Padding of 12 pixels gives 2 cells, or 1 when unboxed; 4 pixels give 1 and 3 give none.
    const auto side = [&](float w) {
      if (w >= 11.9999f) return unboxed ? 1 : 2;
      return w >= 3.9999f ? 1 : 0;
    };
    out.padding_left = std::max(side(pl), label);
    out.padding_right = side(pr) + marked;
    const auto vertical = [&](float w) { return !unboxed && w >= 11.9999f ? 1 : 0; };
    out.padding_top = vertical(pt);
    out.padding_bottom = vertical(pb);
  } else {
    const bool empty = (flags & kEmptyBit) != 0;
    const bool framed = block || (empty && h.flag(18) != 0);
    const std::optional<float> width = known_width(s, axis_allows, base);
    const std::optional<float> height =
        is_length(s.size.height) ? std::optional<float>(s.size.height.value) : std::nullopt;
    // `wide` includes a known height, so the dereference in the next test is reached only when
    // there is a value.
    const bool wide = empty && h.flag(3) == 0 && !s.is_absolutely_positioned() && width &&
                      cells_nearest(*width, settings.cell_width) > 1 && height;
    const bool badge = is_circular_badge(tree, key, flags, axis_allows, base);
    bool borders = false;
    // Nodes that are neither framed nor wide and at least two rows high get borders only as a
    // circular badge. For the others a round shape loses its borders unless it is a badge.
    if (!framed && (!wide || cells_nearest(*height, settings.cell_height) < 2)) {
      borders = badge;
    } else {
      bool round = false;
      if (width || height) {
        const float side = width && height ? std::min(*width, *height) : (width ? *width : *height);
        round = h.radius > 0.0f && 2.0f * h.radius >= side - kEpsilon;
      } else {
        round = h.radius >= 1000.0f;
      }
      borders = !round || badge;
    }
    bool fill_box = false;
    if (borders) {
      draw_borders();
    } else if (h.flag(3) == 0) {
      fill_box = fill_shows(tree, key, settings.default_background);
    }
    // This case sets no top or bottom padding, and padding of 4 pixels or more is one cell on a
    // side, whatever its size.
    if (borders && unboxed) {
      out.padding_left = std::max(pl >= 3.9999f ? 1 : 0, label);
      out.padding_right = (pr >= 3.9999f ? 1 : 0) + marked;
    } else {
      const auto side = [&](float w, bool left) {
        std::int32_t cells = 0;
        if (w >= 23.9999f) {
          cells = 2;
        } else if (w >= 7.9999f) {
          cells = 1;
        } else if (w >= 3.9999f && (fill_box || touches_bare_border(tree, key, left))) {
          cells = 1;
        }
        // Outside blocks the padding is cut to one cell: 24 pixels give 2 cells in a block and 1
        // elsewhere.
        return !block && cells > 0 ? 1 : cells;
      };
      out.padding_left = std::max(side(pl, true), label);
      out.padding_right = side(pr, false) + marked;
      const auto vertical = [&](float w) -> std::int32_t {
        // With flag 8 the rows follow the real height, rounded to the nearest cell and not below
        // 0. Otherwise a block gets one row from 12 pixels on.
        if (h.flag(8) != 0) {
          const std::int32_t rows = cells_nearest(w, settings.cell_height);
          return rows < 1 ? 0 : rows;
        }
        return block && w >= 11.9999f ? 1 : 0;
      };
      out.padding_top = vertical(pt);
      out.padding_bottom = vertical(pb);
    }
  }
  const BleedCells bleed = bleed_cells(tree, key, settings, inside_border, axis_allows, base);
  // The larger value wins and the two are not added: 1 cell of padding with 2 from the bleed gives
  // 2.
  out.padding_left = std::max(out.padding_left, bleed.left_padding);
  out.padding_right = std::max(out.padding_right, bleed.right_padding);
  return out;
}

// Follows a chain of nodes that each keep exactly one child and returns true at the first child
// whose box has a border. Two kept children, or none, end it with false. Each step goes one level
// down, so the loop ends.
bool single_child_box(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                      bool inside_border, bool axis_allows, std::optional<float> base) {
  NodeKey k = key;
  while (true) {
    std::optional<NodeKey> only;
    const std::size_t n = tree.child_count(k);
    for (std::size_t i = 0; i < n; ++i) {
      const NodeKey c = tree.child_at(k, i);
      if (terminal_skips(tree, c)) continue;
      if (only) return false;
      only = c;
    }
    if (!only) return false;
    const Classification cls = classify(tree, *only);
    if (tree.style_of(*only).is_absolutely_positioned() || (cls.block & 1) == 0 ||
        flag(tree, *only, 3) || flag(tree, *only, 8)) {
      return false;
    }
    const bool filled = fill_shows(tree, *only, settings.default_background);
    const BoxCells box = box_cells(tree, *only, cls.packed(), axis_allows, base, settings,
                                   inside_border, filled);
    // Borders are tested before padding, so a box with both gives true. Padding alone ends the
    // search, and a box with neither is looked through.
    if (box.border_left || box.border_right || box.border_top || box.border_bottom) return true;
    if (box.padding_left || box.padding_right || box.padding_top || box.padding_bottom) {
      return false;
    }
    k = *only;
  }
}

namespace {

// Walks the stored layouts of a subtree in cells; `hit` is asked of every
// text leaf with flag_13 with its cell rectangle.
template <class Hit>
bool text_hit(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
              CellPoint origin, const Hit& hit) {
  // Stored positions are relative to the parent, so `origin` is the cell where this node starts
  // and its own x and y are not added again. Rounding to the nearest cell recovers the whole
  // counts that place_cells scaled to pixels.
  const layout::PlacedBox& r = tree.node(key).layout;
  const std::int32_t width = cells_nearest(r.size.width, settings.cell_width);
  const std::int32_t height = cells_nearest(r.size.height, settings.cell_height);
  if (hints(tree, key).is_text() && flag(tree, key, 13) && hit(origin, width, height)) return true;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    const layout::PlacedBox& cr = tree.node(c).layout;
    const CellPoint at{origin.x + cells_nearest(cr.x, settings.cell_width),
                       origin.y + cells_nearest(cr.y, settings.cell_height)};
    if (text_hit(tree, c, settings, at, hit)) return true;
  }
  return false;
}

}  // namespace

bool row_hits_text(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                   CellPoint origin, std::int32_t row) {
  return text_hit(tree, key, settings, origin,
                  [row](CellPoint at, std::int32_t, std::int32_t height) {
                    // The bottom row is excluded: text at row 2 with height 1 covers row 2 alone,
                    // and a height of 0 covers nothing. Adding in 64 bits keeps a large position
                    // plus height from overflowing.
                    return row >= at.y && static_cast<std::int64_t>(row) < at.y + static_cast<std::int64_t>(height);
                  });
}

bool cell_hits_text(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                    CellPoint origin, CellPoint target) {
  return text_hit(tree, key, settings, origin,
                  [target](CellPoint at, std::int32_t width, std::int32_t height) {
                    // Both axes use the same half-open test, so a cell on the border between two
                    // texts belongs to the later one.
                    return target.x >= at.x &&
                           static_cast<std::int64_t>(target.x) < at.x + static_cast<std::int64_t>(width) &&
                           target.y >= at.y &&
                           static_cast<std::int64_t>(target.y) < at.y + static_cast<std::int64_t>(height);
                  });
}

}  // namespace qel_core::layout::terminal
