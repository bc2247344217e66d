// The sheet's nodes of the animation graph: what the panel's translation,
// the backdrop's opacity and the footer's counter-movement are computed
// from on the UI thread, so that a drag or a slide moves the panel frame by
// frame without the engine thread. The engine side only changes their
// inputs (the slide panel's values, the panel extent, the swipe factor and,
// with detents, the four geometry values).
//
// Without detents the panel follows its slide and, when a swipe may close
// it, holds a downward drag within its extent; with detents it rests at its
// detent's offset, moves little above the open position (a rubber band)
// and no further down than the drag limit, and the backdrop fades as it is
// dragged below its smallest detent. Engine thread only.
#pragma once

#include <memory>
#include <optional>

#include "qel_base/sheet/state.h"

namespace qel_base::sheet {

struct PanelNodes {
  r::ReactiveHandle slide_x;      // the panel's horizontal translation
  r::ReactiveHandle translation;  // its vertical translation
  r::ReactiveHandle backdrop;     // the backdrop's opacity
  // With detents: the footer's vertical translation.
  std::optional<r::ReactiveHandle> footer;
};

// The slide nodes (the share hidden, the slide's x and y), made with the
// view.
struct SlideNodes {
  r::ReactiveHandle hidden, slide_x, slide_y;
};
SlideNodes slide_nodes(const SheetState& state);

// The plain panel's nodes (no detents).
PanelNodes plain_nodes(const SheetState& state, const SlideNodes& slide);

// The geometry values with detents and the geometry they carry (a cell,
// read and written without notifying), with the effect that keeps them in
// step.
struct GeometryValues {
  r::ReactiveHandle drag_limit, lowest_offset, lowest_height, keyboard_offset;
  std::shared_ptr<SheetGeometry> geometry;
};
// Makes the four values and the geometry effect, then the detent panel's
// nodes.
PanelNodes detent_nodes(const SheetState& state, const SlideNodes& slide, GeometryValues* made = nullptr);

}  // namespace qel_base::sheet
