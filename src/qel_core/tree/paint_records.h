// The records a mounted element's view is drawn from, made from the
// element's computed style: its paint description (SetPaint) and its
// transform (SetTransform). Each call makes a new record that the UI thread
// shares read-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "qel_core/tree/element_tree.h"
#include "qel_core/records/view_update.h"

namespace qel_core::tree {

// The element's paint: colours, borders, radii, opacity, outline, the
// shared decorations block, visibility and clipping, cursor and the
// resolved hit-test mode. An element without a computed style gets the
// default record.
std::shared_ptr<const records::NodePaint> node_paint_record(const ElementNode& node);
// The part of the paint record that the computed style decides.
void fill_paint_record(records::NodePaint& paint, const style::ComputedStyle& style);

// The four corner radii of a style (top-left, top-right, bottom-right,
// bottom-left): each corner's own value when set, else the shorthand; never
// negative.
std::array<float, 4> corner_radii(const style::ComputedStyle& style);

// The corners a child that takes its parent's corners gets from `key`: the
// element's own radii (or, when it takes its parent's too, those it got)
// shrunk by the border and fixed padding of the two edges each corner
// meets, never below 0, and its corner curve.
struct InnerCorners {
  std::array<float, 4> radii{0, 0, 0, 0};
  std::uint8_t curve = 0;
};
InnerCorners inherited_corner_radii(const ElementTree& tree, std::uint32_t key);

// The element's paint record with the corners it takes from its parent
// when it asks for them.
std::shared_ptr<const records::NodePaint> paint_with_parent_corners(const ElementTree& tree, std::uint32_t key,
                                                                    std::shared_ptr<const records::NodePaint> paint);

// The element's transform steps about its origin, with its laid-out size.
// Under a parent with a perspective, an element that rotates about x or y
// is seen from the parent's centre: its steps follow a move of its origin
// to that centre, the perspective and the move back (at most 16 steps).
std::shared_ptr<const records::NodeTransform> node_transform_record(const ElementTree& tree, std::uint32_t key);
// Whether that record would draw as no transform at all: no steps (so no
// parent's perspective either) and the default origin, the centre, that a
// view's own animations (a spin, a bounce) turn and scale about. Answered
// from the computed style, without making the record.
bool transform_draws_as_none(const ElementNode& node);

// Whether the element's transform rotates it about x or y.
bool rotates_in_depth(const ElementNode& node);
// Whether the element's transform record takes its parent's perspective:
// it rotates about x or y, is no inline piece, and its parent has one.
bool under_parent_perspective(const ElementTree& tree, std::uint32_t key);
// The perspective an element gives its children, when it has one.
std::optional<float> perspective_of(const ElementNode& node);

}  // namespace qel_core::tree
