// The text blocks of text elements: the paragraph of a text element and of
// the nested text elements and plain text nodes below it, with its
// attachments (elements of other kinds inside the text, each standing for
// one U+FFFC), kept in the text element's layout node as its measure
// context, and measured for the layout engine through the text system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/text_context.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_core/tree/classes/classes.h"

namespace qel_core::frame {

inline constexpr const char* kAttachmentLayout = "attachment layout";
inline constexpr const char* kTextBlockHasLayout = "text block has layout";
inline constexpr const char* kNoTextContext =
    "internal error: entered unreachable code: text block without text context";

// The measure layout of a block, made from its params on first need.
text::TextLayout& ensure_measure_layout(text::TextSystem& system, layout::TextContext& context);

// The size of a block: mode kUnconstrained its natural width, kAtWidth at
// the width.
text::TextSize measure_text_block(text::TextSystem& system, layout::TextContext& context, std::uint32_t mode,
                                  float width);

// How measured text sizes are rounded: up to whole device pixels of the
// window's scale, or, with a cell size (terminal layout), to whole cells.
struct TextRounding {
  float scale = 1;
  float cell_width = 0;
  float cell_height = 0;
};
TextRounding text_rounding(const state::CoreState& core);
// The width up to whole device pixels (never below the measured width,
// the height as it is), or both up to whole cells.
text::TextSize round_text_size(text::TextSize size, const TextRounding& rounding);

// The estimate of a text's size without a layout of it: a character below
// U+2E80 is 0.55 em wide, any other a whole em (the largest font size of
// the runs, 14 without runs); lines break at line feeds and, at a
// positive width in a wrapping paragraph, every time the width is full,
// up to the line limit; a line is as high as the letter "x" laid out in
// the style of the only run (kept in the text system's probe heights),
// else as the tallest line height of the runs (16.8 without runs).
inline constexpr float kEstimateEm = 14.0f;
inline constexpr float kEstimateLineHeight = 16.8f;
inline constexpr float kNarrowCharacter = 0.55f;
inline constexpr char32_t kWideCharacterStart = 0x2E80;
inline constexpr const char* kProbeLetter = "x";
text::TextSize estimate_text_size(text::TextSystem& system, const text::StyledText& styled, std::uint32_t mode,
                                  float width, const TextRounding& rounding);

// The rounded size of a block (mode and width as `measure_text_block`
// takes them): the size kept in the block when it was measured last for
// the same question and rounding; an estimate in estimate mode; the size
// of the block's width range when the width lies in it; else measured,
// rounded and kept, the measure recording its width range.
text::TextSize text_block_size(text::TextSystem& system, layout::TextContext& context, std::uint32_t mode,
                               float width, const TextRounding& rounding);

// The layout tree's measure of text leaves, through the text system; the
// sizes it gives are rounded, and a question asked again is answered from
// the block's kept size.
class TextMeasure final : public layout::MeasureServices {
 public:
  TextMeasure(text::TextSystem* system, TextRounding rounding) : system_(system), rounding_(rounding) {}
  qel_layout::AxisPair<float> measure(layout::NodeKey node, const layout::MeasureContext& context,
                                      qel_layout::AxisPair<std::optional<float>> known,
                                      qel_layout::AxisPair<qel_layout::AvailableSpace> available) override;

 private:
  text::TextSystem* system_;
  TextRounding rounding_;
};

// Rebuilds the text block of a text element (dirty bit TEXT_CONTENT);
// answers whether its display layout must be built again.
bool rebuild_text_block(state::CoreState& core, std::uint32_t key);

// The run style of a node's text: the text styles of `parent` and its
// ancestors from the root down, then the node's own resolved style.
text::TextRunStyle run_style_under(const tree::ElementTree& tree, std::uint32_t parent,
                                   const style::ComputedStyle& own);

// The zero-digit width measure of class resolution: "0" in the font that
// run_style_under gives the node, measured with `measure` once per font key
// (family, size, features, weight, slant, variant) while the measure's
// cache of 64 keys lasts.
tree::classes::ZeroWidthMeasure cached_zero_width_measure(std::function<float(const text::TextRunStyle&)> measure);

// The text style an element resolves to: its ancestors' and its own text
// styles over the default, scaled by the system's font scale as the
// element allows, with the paragraph alignment (see `tree::InputProps`).
struct ResolvedTextStyle {
  text::TextRunStyle style;
  std::uint8_t align = 0;
  bool align_fixed = false;
};
ResolvedTextStyle resolved_text_style(const state::CoreState& core, std::uint32_t key);

// The text-block state of an element changed (dirty bit TEXT_BLOCK_STATE):
// an element that sits inline in a paragraph has the paragraph's block
// built again.
void update_text_block(state::CoreState& core, std::uint32_t key);

// After a flush pass: a text block one of whose attachments lost its layout
// cache is rebuilt again, so that the attachment is laid out and placed.
void requeue_attachment_blocks(state::CoreState& core);

}  // namespace qel_core::frame
