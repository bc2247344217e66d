// A block's text layout and its measurement.
//
// `ensure_layout` makes the block's os/text objects on first need: a format
// with the base style, alignment, direction, wrapping, a uniform line pitch
// of 1024 with the baseline at 768 (so a line's vertical position is only
// its index; real heights come from the block's metrics), trimming with the
// ellipsis sign when a line limit asks for it, one inline box per
// placeholder and indent marker, and the layout with every run's style.
// `measure_text` sets the maximum width and height, reads the line metrics
// and answers the widest visible line and the sum of the visible lines'
// heights from the block's own metrics. A cached layout that nobody used
// for 2 seconds is dropped (`evict_stale_layouts`).
#pragma once

#include "qel_platform_windows/text/block.h"

namespace qel_platform_windows::text {

inline constexpr float kLinePitch = 1024.0f;
inline constexpr float kLineBaseline = 768.0f;
inline constexpr float kUnconstrainedWidth = 8192.0f;
inline constexpr float kUnlimitedHeight = 1e9f;

// A box that stands for a placeholder or an indent: fixed width and height,
// baseline at its bottom, neutral break conditions, draws nothing.
class InlineBox final : public os::text::InlineObject {
 public:
  InlineBox(float width, float height) : width_(width), height_(height) {}
  os::HResult draw(void*, os::text::TextRenderer&, float, float, bool, bool, void*) override;
  os::HResult get_metrics(os::text::InlineObjectMetrics* out) override;
  os::HResult get_overhang_metrics(os::text::OverhangMetrics* out) override;
  os::HResult get_break_conditions(os::text::BreakCondition* before, os::text::BreakCondition* after) override;

 private:
  float width_, height_;
};

bool ensure_layout(TextSystem& system, Utf16Block& block);

// What a layout is made of: its string, the segments mapping it to source
// positions, the boxes, and an optional style for one layout position.
struct LayoutRequest {
  const std::u16string& text;
  const std::vector<LayoutSegment>& segments;
  const std::vector<os::Ref<os::text::InlineObject>>& placeholder_boxes;
  const std::vector<std::pair<uint32_t, os::Ref<os::text::InlineObject>>>& indent_boxes;
  std::optional<std::pair<uint32_t, qel_core::text::TextRunStyle>> single_style;
};
// A layout at 8192 × 1e9 with every run's style over its segments and the
// boxes at their positions; none when it cannot be made.
os::Ref<os::text::TextLayout> create_text_layout(TextSystem& system, const qel_core::text::TextParams& params,
                                                 os::text::TextFormat& format, const LayoutRequest& request);
void apply_run_style(TextSystem& system, os::text::TextLayout& layout, os::text::TextRange range,
                     const qel_core::text::TextRunStyle& style);

qel_core::text::TextSize measure_text(TextSystem& system, Utf16Block& block, uint32_t width_mode, float width);
// Sets the width and height and reads the line metrics: the visible lines.
uint32_t apply_width(Utf16Block& block, os::text::TextLayout& layout, uint32_t width_mode, float width);
void read_line_metrics(os::text::TextLayout& layout, std::vector<os::text::LineMetrics>& lines);
// The ascent and descent of the source range [start, end).
std::pair<float, float> line_extent(const Utf16Block& block, uint32_t start, uint32_t end);
void clear_layout(TextLayoutCell& cell);
void evict_stale_layouts(TextSystem& system, TextTime now);

}  // namespace qel_platform_windows::text
