// The plain records of the text service: ranges, metrics, glyph runs and
// the arguments of the renderer callback.
//
// Positions and lengths count UTF-16 code units. Distances are device-
// independent pixels; y grows downwards. A glyph run holds pointers into
// storage that the caller of the renderer keeps alive for the call, so
// handing runs to a renderer allocates nothing.
#pragma once

#include <cstdint>
#include <string>

#include "os/draw/glyph_run.h"
#include "os/text/text_values.h"

namespace os::text {

class FontFace;

struct TextRange {
  uint32_t start_position = 0;
  uint32_t length = 0;
};

// A face's design metrics in font design units. Positions are signed, up
// from the baseline (an underline below the baseline has a negative one).
struct FontMetrics {
  uint16_t design_units_per_em = 0;
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t line_gap = 0;
  uint16_t cap_height = 0;
  uint16_t x_height = 0;
  int16_t underline_position = 0;
  uint16_t underline_thickness = 0;
  int16_t strikethrough_position = 0;
  uint16_t strikethrough_thickness = 0;
};

// Along the reading direction, and up from the baseline: drawing's record.
using GlyphOffset = os::draw::GlyphOffset;

// One run of glyphs in one face at one size, in logical order. For an odd
// bidi level the baseline origin is the run's right edge and the advances
// go leftwards. `as_draw_run` (font.h) gives drawing's view of it.
struct GlyphRun {
  const FontFace* font_face = nullptr;
  float font_em_size = 0;
  uint32_t glyph_count = 0;
  const uint16_t* glyph_indices = nullptr;
  const float* glyph_advances = nullptr;
  const GlyphOffset* glyph_offsets = nullptr;
  bool is_sideways = false;
  uint32_t bidi_level = 0;
};

// The text behind a glyph run: `cluster_map[i]` is the index (in the run)
// of the first glyph of the cluster holding unit `text_position + i`.
struct GlyphRunDescription {
  const char16_t* locale_name = nullptr;
  const char16_t* string = nullptr;
  uint32_t string_length = 0;
  const uint16_t* cluster_map = nullptr;
  uint32_t text_position = 0;
};

// Offsets are below the baseline when positive.
struct Underline {
  float width = 0;
  float thickness = 0;
  float offset = 0;
  float run_height = 0;
  ReadingDirection reading_direction = ReadingDirection::left_to_right;
  FlowDirection flow_direction = FlowDirection::top_to_bottom;
  const char16_t* locale_name = nullptr;
  MeasuringMode measuring_mode = MeasuringMode::natural;
};

struct Strikethrough {
  float width = 0;
  float thickness = 0;
  float offset = 0;
  ReadingDirection reading_direction = ReadingDirection::left_to_right;
  FlowDirection flow_direction = FlowDirection::top_to_bottom;
  const char16_t* locale_name = nullptr;
  MeasuringMode measuring_mode = MeasuringMode::natural;
};

// `trailing_whitespace_length` includes the line's newline units.
struct LineMetrics {
  uint32_t length = 0;
  uint32_t trailing_whitespace_length = 0;
  uint32_t newline_length = 0;
  float height = 0;
  float baseline = 0;
  bool is_trimmed = false;
};

struct TextMetrics {
  float left = 0;
  float top = 0;
  float width = 0;
  float width_including_trailing_whitespace = 0;
  float height = 0;
  float layout_width = 0;
  float layout_height = 0;
  uint32_t max_bidi_reordering_depth = 1;
  uint32_t line_count = 0;
};

struct HitTestMetrics {
  uint32_t text_position = 0;
  uint32_t length = 0;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  uint32_t bidi_level = 0;
  bool is_text = true;
  bool is_trimmed = false;
};

struct HitTestPosition {
  float x = 0;
  float y = 0;
  HitTestMetrics metrics;
};

struct HitTestPoint {
  bool is_trailing_hit = false;
  bool is_inside = false;
  HitTestMetrics metrics;
};

struct InlineObjectMetrics {
  float width = 0;
  float height = 0;
  float baseline = 0;  // from the object's top
  bool supports_sideways = false;
};

struct OverhangMetrics {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

struct Trimming {
  TrimmingGranularity granularity = TrimmingGranularity::none;
  uint32_t delimiter = 0;
  uint32_t delimiter_count = 0;
};

struct FontFeature {
  uint32_t name_tag = 0;  // make_opentype_tag
  uint32_t parameter = 0;
  friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct UnicodeRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

struct LocalizedName {
  std::u16string locale;
  std::u16string name;
};

// Row vectors: x' = x·m11 + y·m21 + dx.
struct Matrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

}  // namespace os::text
