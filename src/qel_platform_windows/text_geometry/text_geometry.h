// Text block geometry: where the clusters of a laid-out text block sit, for
// the core's selection code (carets, selection rectangles, pointer hits).
//
// A text block is the platform's `text::TextLines`, recognised by its
// dynamic type; any other laid-out text is answered as "no text block".
// Its lines give their offset range, start x (`left`), top and height;
// each line's runs, in visual order, give their origin, direction and the
// advance and offset of every glyph, read as clusters (glyphs of one
// cluster share its offset). A left-to-right cluster sits at origin + the
// advances before it; a right-to-left one at origin − the advances before
// it − its own advance, the run's origin being its right end. The glyphs of
// a trimming sign are excluded from selection spans. Placeholders on a line
// count as clusters with their own x and width. Offsets are UTF-16.
//
// The block is immutable, so the routines hold no state: the core's object
// lives on the engine thread, and `offset_at_point` may be called on the UI
// thread for the UI's own laid-out text. `selection_rects` allocates only
// its output and one list of spans, reused line by line.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qel_core/text/measuring.h"
#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::text_geometry {

// Spans whose left edge lies at most this far beyond the right edge reached
// so far merge into one selection rectangle.
inline constexpr float kMergeGap = 0.5f;

qel_core::text::CaretStop offset_at_point(const text::TextLines& block, float x, float y);
std::optional<qel_core::text::CaretRect> caret_at(const text::TextLines& block, uint32_t offset, bool downstream);
void selection_rects(const text::TextLines& block, uint32_t start, uint32_t end,
                     std::vector<qel_core::text::SelectionRect>& out);

// The platform's `TextGeometry` for the core.
class PlatformTextGeometry final : public qel_core::text::TextGeometry {
 public:
  std::optional<std::vector<qel_core::text::LineBox>> line_metrics(
      const qel_core::text::LaidOutText* block) const override;
  qel_core::text::CaretStop offset_at_point(const qel_core::text::LaidOutText* block, float x,
                                            float y) const override;
  std::optional<qel_core::text::CaretRect> caret_at(const qel_core::text::LaidOutText* block, uint32_t offset,
                                                    bool downstream) const override;
  void selection_rects(const qel_core::text::LaidOutText* block, uint32_t start, uint32_t end,
                       std::vector<qel_core::text::SelectionRect>& out) const override;
};

std::shared_ptr<const qel_core::text::TextGeometry> make_text_geometry();

}  // namespace qel_platform_windows::text_geometry
