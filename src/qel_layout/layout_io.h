// The records that cross the engine's boundary: the inputs of one node's
// layout, its output, the pending out-of-flow records and the per-node
// result the engine writes back into the tree.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_layout/style.h"

namespace qel_layout {

using NodeKey = std::uint64_t;

// https://drafts.csswg.org/css-sizing-3/#available
enum class AvailableKind : std::uint32_t { definite = 0, min_content = 1, max_content = 2 };

struct AvailableSpace {
  AvailableKind kind = AvailableKind::max_content;
  float value = 0.0f;  // only for definite

  static constexpr AvailableSpace definite(float v) { return {AvailableKind::definite, v}; }
  static constexpr AvailableSpace min_content() { return {AvailableKind::min_content, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {AvailableKind::max_content, 0.0f}; }
  constexpr bool is_definite() const { return kind == AvailableKind::definite; }
  constexpr std::optional<float> as_definite() const {
    if (kind == AvailableKind::definite) return value;
    return std::nullopt;
  }
  // The space left after taking `used` away; an intrinsic constraint stays.
  constexpr AvailableSpace minus(float used) const {
    if (kind != AvailableKind::definite) return *this;
    return definite(value - used);
  }
  friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// The root layout takes one of these per axis.
using AxisSpace = AvailableSpace;

// Content size ignores the node's own size, min and max size properties (the
// flex algorithm measures content-based sizes with it); inherent size
// applies them.
enum class SizingMode : std::uint8_t { content_size = 0, inherent_size = 1 };
// Full layout positions and stores every descendant; size only answers the
// node's size; hidden lays a subtree out as nothing.
enum class RunMode : std::uint8_t { full_layout = 0, size_only = 1, hidden = 2 };
enum class RequestedAxis : std::uint8_t { horizontal = 0, vertical = 1, both = 2 };

struct LayoutInputs {
  // A set value is the node's fixed border-box size in that axis.
  std::optional<float> known_width, known_height;
  // The containing block's size, against which percentages resolve.
  std::optional<float> parent_width, parent_height;
  AvailableSpace available_width, available_height;
  // A set flag makes the known size count as indefinite for percentages of
  // the node's children.
  bool width_indefinite = false, height_indefinite = false;
  // Set by block layout for in-flow block-level children of the same block
  // formatting context: their vertical margins may collapse through them.
  bool top_margin_collapsible = false, bottom_margin_collapsible = false;
  SizingMode sizing_mode = SizingMode::inherent_size;
  RunMode run_mode = RunMode::full_layout;
  RequestedAxis axis = RequestedAxis::both;

  static constexpr LayoutInputs hidden() {
    LayoutInputs in;
    in.width_indefinite = in.height_indefinite = true;
    in.run_mode = RunMode::hidden;
    return in;
  }
  friend constexpr bool operator==(const LayoutInputs&, const LayoutInputs&) = default;
};

// A collapsible margin set (https://www.w3.org/TR/CSS2/box.html#collapsing-margins):
// the largest positive and the most negative margin that adjoin.
struct CollapsibleMargin {
  float positive = 0.0f;
  float negative = 0.0f;

  static CollapsibleMargin from(float margin) {
    return margin >= 0 ? CollapsibleMargin{margin, 0.0f} : CollapsibleMargin{0.0f, margin};
  }
  CollapsibleMargin collapse(CollapsibleMargin o) const {
    return {std::fmax(positive, o.positive), std::fmin(negative, o.negative)};
  }
  float resolve() const { return positive + negative; }
  friend constexpr bool operator==(const CollapsibleMargin&, const CollapsibleMargin&) = default;
};

enum class OutOfFlowKind : std::uint8_t { absolute, fixed };

// Where the static position of an out-of-flow box lies along one axis: the
// start of an area plus an alignment of the box inside it (a block container
// gives a point, a flex container its content box and the alignment an only
// item would get, https://drafts.csswg.org/css-flexbox-1/#abspos-items).
enum class StaticAlign : std::uint8_t { start, center, end };

// An absolutely or fixed positioned descendant waiting for its containing
// block. Coordinates are in the border-box space of the node whose output
// carries the record; each ancestor that passes it on shifts them by the
// location of the child it came from.
struct PendingOutOfFlow {
  NodeKey node = 0;
  OutOfFlowKind kind = OutOfFlowKind::absolute;
  StaticAlign align_x = StaticAlign::start, align_y = StaticAlign::start;
  float static_x = 0, static_y = 0;            // start of the static-position area
  float static_width = 0, static_height = 0;   // its extent (0 for a point)
  float parent_x = 0, parent_y = 0;            // the box's parent's border-box origin
  // Document order among the records of one containing block.
  std::uint32_t order = 0;
  // The box's own justify-self and align-self place it in the area (a block
  // container's children); otherwise align_x and align_y do.
  bool self_aligned = false;

  void shift(float dx, float dy) {
    static_x += dx;
    static_y += dy;
    parent_x += dx;
    parent_y += dy;
  }
  friend bool operator==(const PendingOutOfFlow&, const PendingOutOfFlow&) = default;
};

// The padding box that absolutely positioned records are placed against:
// its width and height, then its offset inside the node's border box.
struct ContainingBox {
  float width = 0, height = 0, left = 0, top = 0;
  friend constexpr bool operator==(const ContainingBox&, const ContainingBox&) = default;
};

// Scrollable overflow of a node in its border-box space. The sign bit of an
// end value marks the axis as reversed (it scrolls from its end); the
// magnitude is the extent.
struct OverflowExtents {
  float x_start = 0, x_end = 0, y_start = 0, y_end = 0;
  friend constexpr bool operator==(const OverflowExtents&, const OverflowExtents&) = default;
};

struct LayoutOutput {
  std::optional<float> first_baseline_x, first_baseline_y;
  // The last baseline from the border-box top: the last in-flow child's
  // (block), the last line's (flex) or the last row's (grid).
  std::optional<float> last_baseline_y;
  AxisPair<float> size;
  OverflowExtents overflow;
  // Margins of descendants that collapse through the node's top and bottom
  // edges; the node's own margins are the parent's to add.
  CollapsibleMargin top_margin, bottom_margin;
  // Empty when no descendant waits for placement.
  std::vector<PendingOutOfFlow> pending;
  std::optional<ContainingBox> containing_box;
  bool margins_collapse_through = false;
  std::uint8_t extra[3] = {0, 0, 0};

  static LayoutOutput from_size(float w, float h) {
    LayoutOutput o;
    o.size = {w, h};
    return o;
  }
  friend bool operator==(const LayoutOutput&, const LayoutOutput&) = default;
};

// What the engine stores per node through the tree: location relative to the
// parent's border box, border-box size and the resolved box measures.
struct LayoutResult {
  std::uint32_t order = 0;
  float x = 0, y = 0;
  AxisPair<float> size;
  AxisPair<float> content_size;
  AxisPair<float> scrollbar_size;
  Edges<float> border, padding, margin;
  float reserved[2] = {0, 0};
  friend bool operator==(const LayoutResult&, const LayoutResult&) = default;
};

// The block formatting context that a block container shares with its
// in-flow block children (https://www.w3.org/TR/CSS2/visuren.html#block-formatting).
// Without floats it only identifies the context; nodes given none start a
// new one.
struct BlockContext {
  NodeKey root = 0;
};

}  // namespace qel_layout
