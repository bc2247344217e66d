// The text block of a text element as its layout node keeps it: the
// measure context (kind kTextContextKind) that the frame pipeline builds
// from the element's text (frame/text_block.h) and the layout engine
// measures through the text system.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/records/element_event.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"

namespace qel_core::layout {

// The measure context kind of a text element's layout node.
inline constexpr std::uint32_t kTextContextKind = 0;

// The short-last-line search of a paragraph that avoids a short last line
// (`text-pretty`): a layout of its own for a text with a line limit (the
// params without the limit, made on first use), and the last width it was
// asked for with the width it chose, so that the same width chooses again
// without a search.
struct BalanceRecord {
  std::unique_ptr<text::TextLayout> layout;
  float last_width = std::numeric_limits<float>::quiet_NaN();
  float chosen_width = 0.0f;
};

// A text element's text block, owned by its layout node's measure context.
struct TextContext final : MeasureRecord {
  // The paragraph as the run collection built it (text, runs, inline
  // objects, attachments) and the text system reads it.
  text::SharedTextParams params;
  text::PlaceholderAlign placeholder_align;
  // The layout measured by the layout engine and the text measuring phase.
  std::unique_ptr<text::TextLayout> measure_layout;
  // The block's last measured size, rounded as the layout took it: mode 0
  // measured without a width, 1 at `width`, 2 nothing kept. It outlives the
  // measuring layout (dropped after each frame) and goes whenever the
  // block's params or its fonts change (`forget_measured_size`); the
  // rounding it was made with (scale, cell size) is part of its key.
  // The rounding a size was made with: the window scale and the cell
  // size of terminal layout (0 outside it).
  struct Rounding {
    float scale = 0;
    float cell_width = 0;
    float cell_height = 0;
    friend bool operator==(const Rounding&, const Rounding&) = default;
  };
  struct MeasuredSize {
    std::uint32_t mode = 2;
    float width = 0;
    text::TextSize size;
    Rounding rounding;
  };
  MeasuredSize measured;
  // The widths at which a laid-out measure holds: greedy lines break the
  // same way at every width from the widest line the measure found up to
  // the width it was made at (any width, for a measure without one), so
  // there the recorded size is the answer. Kept apart from `measured`,
  // which only answers the exact question it was made for and is
  // overwritten by every answer; written by every measure of a layout,
  // and taken only for text whose lines the width does not place
  // (`frame::text_block_size`).
  struct WidthRange {
    bool set = false;
    float min_width = 0;
    float max_width = 0;
    text::TextSize size;
    Rounding rounding;
  };
  WidthRange width_range;
  // Estimate mode: sizes come from the font size (0.55 em for a character
  // below U+2E80, a whole em above) without a layout of the text; set by
  // the text-block rebuild for a paragraph that has no view (see
  // `frame::rebuild_text_block`). `estimated` is set when an estimate was
  // handed out: leaving estimate mode then measures the block again.
  bool estimate = false;
  bool estimated = false;
  void forget_measured_size() {
    measured = MeasuredSize{};
    width_range = WidthRange{};
  }
  // The display layout last sent, the params and box it was made for.
  text::SharedLaidOutText layout;
  text::SharedTextParams layout_params;
  records::RectF layout_box;
  bool has_layout_box = false;
  // For a text that shrinks to fit its box: the params the shown layout was
  // scaled from (the shown layout's own params are the scaled copy).
  text::SharedTextParams fitted_from;
  // Present while the paragraph avoids a short last line.
  std::unique_ptr<BalanceRecord> balance;
  // The styles changed without changing the lines.
  bool repaint_pending = false;
  // A live resize held the block's layout back; the resize generation of
  // the shown layout.
  bool stale = false;
  std::uint32_t layout_generation = 0;
  // Text inputs: the block of the sample text their natural width is
  // measured from; none for text elements, and before the input's first
  // build.
  std::unique_ptr<TextContext> sample;
};

// The text context of a layout node; none when it has none.
TextContext* text_context(LayoutTree& tree, NodeKey layout_key);
const TextContext* text_context(const LayoutTree& tree, NodeKey layout_key);
// Gives the layout node an empty text context as its measure context.
void add_text_context(LayoutTree& tree, NodeKey layout_key);

}  // namespace qel_core::layout
