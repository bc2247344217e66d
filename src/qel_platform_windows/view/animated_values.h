// The values the window's animation graph drives on a view, overriding its
// own: opacity, background, border and text colours (0xRRGGBBAA), the
// values of its transform's steps (by step index) and canvas parameters.
//
// `apply_animated_values` stores a new set and repaints what it changes. A
// change that only moves the view (its transform stays a translation before
// and after) is a recomposite: the view keeps its content stamp, so its
// motion-cache capture stays valid, its `motion_countdown` goes to 2 and its
// id joins the step's moved list. Every other change repaints the view and
// drops its capture. Canvas values are written into a canvas view's slot
// table, and only the part of the canvas that the changed slots draw is
// repainted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

inline constexpr std::size_t kAnimatedTransformParams = 16;

// A canvas slot's sampled value; `index` takes every slot the display list
// can bind (below 65,536).
struct CanvasValue {
  std::uint16_t index = 0;
  qel_core::paint::CanvasSlot value;  // a number or a colour
  friend bool operator==(const CanvasValue&, const CanvasValue&) = default;
};

struct AnimatedValues {
  std::optional<float> opacity;
  std::optional<std::uint32_t> background;
  std::array<std::optional<float>, kAnimatedTransformParams> transform{};
  std::optional<std::uint32_t> border;
  std::optional<std::uint32_t> text;
  std::vector<CanvasValue> canvas;
  bool empty() const;
  friend bool operator==(const AnimatedValues&, const AnimatedValues&) = default;
};

// The view's driven opacity and background colour, none where the view's
// own apply. (The walk that draws every view reads `animated` itself.)
inline std::optional<float> animated_opacity(const View& view) {
  return view.side->animated ? view.side->animated->opacity : std::nullopt;
}
inline std::optional<std::uint32_t> animated_background(const View& view) {
  return view.side->animated ? view.side->animated->background : std::nullopt;
}

// Stores `values` as the view's animated overrides (an empty set removes
// them) and repaints or recomposites as the file comment says; the id of a
// view that only moved is appended to `moved` (the caller removes repeats).
void apply_animated_values(std::vector<NodeId>& moved, View& view, const AnimatedValues& values);

// Writes the driven canvas values into a canvas view's slot table, over
// the values a new display list brought: a value stays driven after its
// animation has stopped, and the step writes it again only on a change.
// Repaints nothing (the caller repaints the new list whole).
void write_animated_slots(View& view);

}  // namespace qel_platform_windows::view
