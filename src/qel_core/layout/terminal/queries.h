// Queries of the terminal layout on layout nodes: which nodes a terminal
// drops (icons, dots, empty decoration), what is behind a node's fill, and
// searches through a subtree. Children are taken as the layout engine sees
// them, so pass-through wrappers are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "qel_core/layout/terminal/hints.h"

#include "qel_core/layout/layout_tree.h"

namespace qel_core::layout::terminal {

bool has_parent(const LayoutTree& tree, NodeKey key);
bool has_origin(const LayoutTree& tree, NodeKey key);

// The fill of the nearest ancestor whose fill is opaque; at the root the
// terminal default background, or opaque black outside terminal mode.
std::uint32_t backdrop_of(const LayoutTree& tree, NodeKey key);
// The same with `default_background` at the root.
std::uint32_t backdrop_of(const LayoutTree& tree, NodeKey key, std::uint32_t default_background);
// `colour` over the node's backdrop differs from it by 15 or more in
// lightness.
bool fill_contrasts(const LayoutTree& tree, NodeKey key, std::uint32_t colour);

// Whether a box of this width and height is too small to keep its cells
// for its size class (the terminal hints' icon class): class 1 (images)
// when both are lengths of at most 20 pixels, any other non-zero class
// (canvas-like surfaces) when both are at most 48. Class 0, a size that is
// not a length, and NaN answer false.
bool meets_min_hit_size(const qel_layout::Length& width, const qel_layout::Length& height, std::uint8_t size_class);

// True when the terminal does not show the node.
bool terminal_skips(const LayoutTree& tree, NodeKey key);
// A small circular coloured dot beside text.
bool is_status_dot(const LayoutTree& tree, NodeKey key);
// Dropped, or a plain container whose children are all decorative.
bool is_decorative(const LayoutTree& tree, NodeKey key);
// Has children, each dropped or an empty absolutely positioned leaf, and at
// least one dropped.
bool only_dropped_or_empty_absolute(const LayoutTree& tree, NodeKey key);

// How the terminal treats a node, from its children and hints.
struct Classification {
  bool leaf = false;        // a measured node without children
  bool decorative = false;  // a counted mark whose children are all decorative
  bool empty = false;       // nothing kept inside, not a leaf or mark
  std::uint8_t block = 0;   // bit 0: draws as a block
  std::uint8_t line = 0;    // 1: one line; 2 or more: a run of lines

  // leaf at bit 0, decorative at bit 8, empty at bit 16, block in the byte at
  // bit 24 and line in the byte at bit 32.
  std::uint64_t packed() const;
  bool block_like() const { return (block & 1) != 0 || line >= 2; }
  bool line_like() const { return decorative || line >= 2; }
};

Classification classify(const LayoutTree& tree, NodeKey key);

// Among the kept children, at least one and all absolutely positioned.
bool only_out_of_flow(const LayoutTree& tree, NodeKey key);
// How many line-like items the node stands for in a row (0 when it holds
// anything else).
std::int32_t line_items(const LayoutTree& tree, NodeKey key);

// The node has flag_18, or the nearest ancestor that draws a box or has
// flag_7 or flag_18 has flag_18 and draws no box.
bool unboxed_to_marker(const LayoutTree& tree, NodeKey key);
// 2 for a label (flag_10) whose first text is not marked by flag_11, else 0.
std::int32_t label_kind(const LayoutTree& tree, NodeKey key);
// Following the last kept in-flow child down through rows: ends in a
// measured text leaf without flag_12 or flag_13.
bool trailing_text(const LayoutTree& tree, NodeKey key);

// A round bordered badge: circular, `flags` (a classification's packed
// bits) has bit 16, no flag_3, a painted border of positive width, and not
// small on both sides. A percentage width counts against `base` when
// `axis_allows`.
bool is_circular_badge(const LayoutTree& tree, NodeKey key, std::uint64_t flags, bool axis_allows,
                       std::optional<float> base);
// Some child from `start` on has no flag_3 and either is not block-like or
// has a fill that does not show against its backdrop (the nearest opaque
// ancestor fill, else `default_background`).
bool has_unfilled_child(const LayoutTree& tree, NodeKey key, std::size_t start,
                        std::uint32_t default_background);

// Magnitudes in cells of the left and right margins (0 for one that is not
// negative) of the first node, walking up from `key` through inline-only
// nodes, whose stored layout has a negative margin of at least one cell;
// (0, 0) when the walk meets a node that is not inline-only or runs out.
std::pair<std::int32_t, std::int32_t> negative_margin_cells(const LayoutTree& tree, NodeKey key,
                                                           float cell_width);

// A node with flag_4 that sits in a gapless row beside a sibling holding a
// flag_14 text leaf (the earlier such sibling first, else the later one).
bool beside_text(const LayoutTree& tree, NodeKey key);
// Rows a line-like node or a run of them takes.
std::int32_t row_span(const LayoutTree& tree, NodeKey key);

// How far a node that spans the full width of an ancestor reaches over that
// ancestor's horizontal padding (the taken counts, which come off its
// margins), and the padding of its own that keeps its content in place.
struct BleedCells {
  std::int32_t left_taken = 0;
  std::int32_t left_padding = 0;
  std::int32_t right_taken = 0;
  std::int32_t right_padding = 0;
  friend bool operator==(const BleedCells&, const BleedCells&) = default;
};

// `inside_border` is the layout context's switch: off, nothing bleeds
// (except a root standing for an origin with negative margins). A
// percentage margin counts against `base` when `axis_allows`.
BleedCells bleed_cells(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                       bool inside_border, bool axis_allows, std::optional<float> base);

// `flags` is the node's packed classification; `filled` whether the caller
// found the node's fill showing. Percentage widths count against `base`
// when `axis_allows`; the left and right paddings are at least the node's
// bleed paddings.
BoxCells box_cells(const LayoutTree& tree, NodeKey key, std::uint64_t flags, bool axis_allows,
                   std::optional<float> base, const TerminalSettings& settings,
                   bool inside_border, bool filled);

// Following the chain of only kept children down, each in flow, drawing as a
// block and without flag_3 or flag_8: the first child whose box has a border
// answers true, one with padding false; a node with no or several kept
// children ends the chain with false.
bool single_child_box(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                      bool inside_border, bool axis_allows, std::optional<float> base);

// Both of flag_6 and flag_9, on the node or on all of its children.
bool inline_only(const LayoutTree& tree, NodeKey key);
// A child has flag_12, or with depth 2 or more has a marked child within
// depth - 1.
bool marked_within(const LayoutTree& tree, NodeKey key, int depth);

// A cell position in whole cells.
struct CellPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const CellPoint&, const CellPoint&) = default;
};

// Whether a text leaf with flag_13 in the node's subtree covers `row` (or
// the cell `target`), walking the stored layouts in cells from `origin`, the
// node's own cell position; children sit at their stored positions rounded
// to the nearest cell.
bool row_hits_text(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                   CellPoint origin, std::int32_t row);
bool cell_hits_text(const LayoutTree& tree, NodeKey key, const TerminalSettings& settings,
                    CellPoint origin, CellPoint target);

// Subtree searches: the node or a descendant satisfies the condition.
bool subtree_has_flag_0(const LayoutTree& tree, NodeKey key);
bool subtree_has_flag_3(const LayoutTree& tree, NodeKey key);
bool subtree_has_flag_19(const LayoutTree& tree, NodeKey key);
bool subtree_has_text_13(const LayoutTree& tree, NodeKey key);
bool subtree_has_text_14(const LayoutTree& tree, NodeKey key);
// The first text leaf with flag_13, skipping dropped nodes.
std::optional<NodeKey> first_text_13(const LayoutTree& tree, NodeKey key);

}  // namespace qel_core::layout::terminal
