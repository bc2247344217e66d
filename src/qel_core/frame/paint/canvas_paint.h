// Canvas paint: a canvas element's recorded display list with its view
// paints replaced by plain operations that carry the element's present
// values (its fill, stroke, stroke width and dashes, current colour,
// laid-out size and background). The painted list goes to the UI thread
// as `SetCanvas`; the element keeps its recording, so a later change of its
// style or size paints again without the script.
//
// A list is painted when the dirty-node flush sends the element's canvas,
// except when a view paint maps the drawing onto the element's box: such
// a list waits in `deferred_canvases` for the canvas phase of the frame
// update, which runs after layout and overlay placement.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/paint/display_list.h"
#include "qel_core/state/core_state.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::frame::paint {

// What the paint reads of the element's resolved style. Paint kinds are
// those of `paint::FallbackPaint`, `paint::kPaintNotSet` when the style
// sets none. The current colour is the element's own `color`, else the
// text colour it inherits from its ancestors.
struct ShapePaint {
  bool stroke_width_set = false;
  float stroke_width = 0;
  std::int32_t fill_kind = qel_core::paint::kPaintNotSet;
  std::uint32_t fill_color = 0;
  std::int32_t stroke_kind = qel_core::paint::kPaintNotSet;
  std::uint32_t stroke_color = 0;
  qel_core::paint::DashList dash;
  std::uint32_t current_color = 0x000000FFu;
};

ShapePaint node_shape_paint(const tree::ElementNode& node);

using SharedDrawing = std::shared_ptr<const messages::CanvasDrawing>;

// The painted drawing: `drawing` itself when it has no view paints, else a
// new drawing without view paints. A dead key is a broken invariant.
SharedDrawing paint_canvas(const tree::ElementTree& tree, std::uint32_t key, SharedDrawing drawing);

// The flush's part for a mounted canvas element whose drawing or style
// changed: sends the painted drawing, or defers one that fits the drawing
// to the element's box.
void flush_canvas(state::CoreState& core, std::uint32_t key, bool drawing_changed);
// The element's laid-out size changed: a drawing fitted to its box is
// painted again in this frame's canvas phase.
void canvas_resized(state::CoreState& core, std::uint32_t key);
// The canvas phase: each deferred element is painted once, in key order;
// removed and unmounted elements are skipped.
void paint_deferred_canvases(state::CoreState& core);

}  // namespace qel_core::frame::paint
