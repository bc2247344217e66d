// Line layout: a block laid out at one width as lines with placed glyph
// runs, and the pieces it is made of.
//
// `record_layout` draws an os/text layout into a `GlyphRunRecorder` (a
// renderer that keeps what it is handed: glyph runs with the layout
// position of each glyph, placeholder boxes, and the glyphs of the trimming
// sign marked as ellipsis). `face_info` answers a face's metrics at an em
// size from the text system's bounded cache. `layout_lines` turns a block
// into `TextLines`: every recorded run is put on its line by its baseline
// (the uniform 1024 pitch makes y a line index), given the block's own line
// top and ascent, trimmed of line-break glyphs, and mapped to source
// positions; the line boxes take their bounds from the runs and
// placeholders on them. `TextLines` is immutable and shared with the UI
// thread, which draws its runs (draw_runs.h).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "os/draw/glyph_run.h"
#include "os/text/factory.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/renderer_base.h"

namespace qel_platform_windows::text {

struct RecordedRun {
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<os::text::GlyphOffset> offsets;
  std::vector<uint32_t> positions;  // layout position of each glyph
  os::Ref<os::text::FontFace> face;
  float em_size = 0;
  float x = 0;
  float y = 0;
  uint32_t bidi_level = 0;
  bool ellipsis = false;
};

struct RecordedInline {
  uint64_t placeholder = 0;
  float x = 0;
  float y = 0;
};

struct RecordedLayout {
  std::vector<RecordedRun> runs;
  std::vector<RecordedInline> inlines;
  uint32_t highest_position = 0;
};

class GlyphRunRecorder final : public TextRendererBase {
 public:
  GlyphRunRecorder(std::vector<os::text::InlineObject*> placeholder_boxes,
                   std::vector<os::text::InlineObject*> indent_boxes)
      : placeholder_boxes_(std::move(placeholder_boxes)), indent_boxes_(std::move(indent_boxes)) {}

  os::HResult draw_glyph_run(void* context, float x, float y, os::text::MeasuringMode mode,
                             const os::text::GlyphRun& run, const os::text::GlyphRunDescription& description,
                             void* effect) override;
  os::HResult draw_inline_object(void* context, float x, float y, os::text::InlineObject& object, bool sideways,
                                 bool right_to_left, void* effect) override;

  RecordedLayout take() { return std::move(state_); }

 private:
  std::vector<os::text::InlineObject*> placeholder_boxes_;
  std::vector<os::text::InlineObject*> indent_boxes_;
  RecordedLayout state_;
  bool ellipsis_mode_ = false;
  uint32_t ellipsis_position_ = 0;
};

RecordedLayout record_layout(os::text::TextLayout& layout,
                             std::span<const os::Ref<os::text::InlineObject>> placeholder_boxes,
                             std::span<const std::pair<uint32_t, os::Ref<os::text::InlineObject>>> indent_boxes);

SharedFaceInfo face_info(TextSystem& system, const os::Ref<os::text::FontFace>& face, float em_size);
void clear_face_cache(TextSystem& system);

// One layer of a colour glyph run: drawn in its own colour, or in the
// text's (own_color 0); its origin is relative to the run's.
struct ColorLayer {
  uint32_t own_color = 0;
  uint32_t color = 0;  // 0xRRGGBBAA
  os::Ref<os::text::FontFace> face;
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<os::text::GlyphOffset> offsets;
  float em_size = 0;
  float x_offset = 0;
  float y_offset = 0;
};

// The colour layers of a run, in the font's order; empty without colour glyphs.
std::vector<ColorLayer> color_layers(TextSystem& system, const os::text::GlyphRun& run);
std::vector<ColorLayer> color_layers(os::text::Factory& factory, const os::text::GlyphRun& run);
// Drawing's view of a layer's glyphs (they stay in the layer).
os::draw::GlyphRun layer_glyph_run(const ColorLayer& layer, uint32_t bidi_level);

struct PlacedRun {
  SharedFaceInfo font;
  std::vector<ColorLayer> color_layers;  // empty for plain glyphs
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<os::text::GlyphOffset> offsets;
  std::vector<uint32_t> positions;  // source position of each glyph
  float x = 0;
  float baseline_y = 0;
  uint32_t bidi_level = 0;
  bool ellipsis = false;
};

struct PlacedPlaceholder {
  uint32_t position = 0;
  float x = 0;
  float width = 0;
};

class TextLines final : public qel_core::text::LaidOutText {
 public:
  qel_core::text::LaidOutKind kind() const override { return qel_core::text::LaidOutKind::LineLayout; }
  std::span<const qel_core::text::LineBox> lines() const override { return lines_; }
  std::span<const qel_core::text::PlaceholderPlace> placeholder_places() const override { return places_; }

  std::vector<PlacedRun> runs;
  // Per line: its runs as [first, end) of `runs`.
  std::vector<std::pair<size_t, size_t>> run_ranges;
  std::vector<PlacedPlaceholder> placed_placeholders;
  std::vector<qel_core::text::LineBox> lines_;
  std::vector<qel_core::text::PlaceholderPlace> places_;
};

// Calls f(index, x, advance) for each glyph of a run, in order: the left
// edge of each (a right-to-left run's glyphs go leftwards from its x).
template <class F>
void for_each_glyph(const PlacedRun& run, F&& f) {
  const bool rtl = (run.bidi_level & 1) != 0;
  float pos = 0;
  for (std::size_t i = 0; i < run.advances.size(); ++i) {
    const float a = run.advances[i];
    f(i, rtl ? run.x - pos - a : run.x + pos, a);
    pos += a;
  }
}

std::shared_ptr<const TextLines> layout_lines(TextSystem& system, Utf16Block& block, float width, bool remember);
// The line of a vertical coordinate of a layout with the 1024 pitch.
uint64_t line_index(float y);

}  // namespace qel_platform_windows::text
