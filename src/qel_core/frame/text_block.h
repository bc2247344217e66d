// The text blocks of text elements: the paragraph of a text element and of
// the nested text elements and plain text nodes below it, with its
// attachments (elements of other kinds inside the text, each standing for
// one U+FFFC), kept in the text element's layout node as its measure
// context, and measured for the layout engine through the text system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qel_core/state/core_state.h"
#include "qel_core/layout/layout_tree.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"

namespace qel_core::frame {

inline constexpr const char* kAttachmentLayout = "attachment layout";
inline constexpr const char* kTextBlockHasLayout = "text block has layout";
inline constexpr const char* kNoTextContext =
    "internal error: entered unreachable code: text block without text context";

// The measure context kind of a text element's layout node.
inline constexpr std::uint32_t kTextContextKind = 0;

// A text element's text block, owned by its layout node's measure context.
struct TextContext final : core::MeasureRecord {
  // The paragraph as the run collection built it (text, runs, inline
  // objects, attachments) and the text system reads it.
  text::SharedTextParams params;
  text::PlaceholderAlign placeholder_align;
  // The layout measured by the layout engine and the text measuring phase.
  std::unique_ptr<text::TextLayout> measure_layout;
  // The display layout last sent, the params and box it was made for.
  text::SharedLaidOutText layout;
  text::SharedTextParams layout_params;
  element_event::RectF layout_box;
  bool has_layout_box = false;
  // The styles changed without changing the lines.
  bool repaint_pending = false;
  bool stale = false;
  std::uint32_t layout_generation = 0;
};

// The text context of a layout node; none when it has none.
TextContext* text_context(core::LayoutTree& tree, core::NodeKey layout_key);

// The measure layout of a block, made from its params on first need.
text::TextLayout& ensure_measure_layout(text::TextSystem& system, TextContext& context);

// The size of a block: mode kUnconstrained its natural width, kAtWidth at
// the width.
text::TextSize measure_text_block(text::TextSystem& system, TextContext& context, std::uint32_t mode, float width);

// The layout tree's measure of text leaves, through the text system.
class TextMeasure final : public core::MeasureServices {
 public:
  explicit TextMeasure(text::TextSystem* system) : system_(system) {}
  qel_layout::AxisPair<float> measure(core::NodeKey node, const core::MeasureContext& context,
                                      qel_layout::AxisPair<std::optional<float>> known,
                                      qel_layout::AxisPair<qel_layout::AvailableSpace> available) override;

 private:
  text::TextSystem* system_;
};

// Rebuilds the text block of a text element (dirty bit TEXT_CONTENT);
// answers whether its display layout must be built again.
bool rebuild_text_block(core::CoreState& core, std::uint32_t key);

// The run style of a node's text: the text styles of `parent` and its
// ancestors from the root down, then the node's own resolved style.
text::TextRunStyle run_style_under(const core::ElementTree& tree, std::uint32_t parent, const style::ComputedStyle& own);

// After a flush pass: a text block one of whose attachments lost its layout
// cache is rebuilt again, so that the attachment is laid out and placed.
void requeue_attachment_blocks(core::CoreState& core);

}  // namespace qel_core::frame
