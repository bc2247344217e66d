// Text layouts: a text laid out in lines under a format and per-range
// character settings.
//
// Shaping (fonts, fallback, bidi levels, glyphs, break opportunities) is
// done once per text and settings; changing the maximum width or height
// only breaks the lines again, so measuring one text at many widths costs
// one shaping. Lines break at the UAX #14 opportunities (ICU's line break
// iterator) under the wrapping mode; LF, CR, CR LF, U+2028 and U+2029 are
// hard breaks; trailing white space hangs past the width. Line heights are
// the largest ascent + descent + line gap of the line's runs and inline
// objects (default spacing) or exactly the set spacing with the set
// baseline (uniform spacing); lines stack from 0.
//
// `get_line_metrics` and `hit_test_text_range` take the caller's buffer and
// report the count they need; a buffer too small gets
// E_NOT_SUFFICIENT_BUFFER with the count and nothing filled.
//
// A layout belongs to one thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "os/text/format.h"

namespace os::text {

class TextLayout : public TextFormat {
 public:
  TextLayout(std::u16string text, const TextFormat& format, float max_width, float max_height);
  ~TextLayout() override;

  std::u16string_view text() const { return text_; }

  HrResult<void> set_max_width(float width);
  HrResult<void> set_max_height(float height);
  float max_width() const { return max_width_; }
  float max_height() const { return max_height_; }

  HrResult<void> set_font_family_name(std::u16string_view name, TextRange range);
  HrResult<void> set_font_collection(FontCollection* collection, TextRange range);
  HrResult<void> set_font_size(float size, TextRange range);
  HrResult<void> set_font_weight(FontWeight weight, TextRange range);
  HrResult<void> set_font_style(FontStyle style, TextRange range);
  HrResult<void> set_font_stretch(FontStretch stretch, TextRange range);
  HrResult<void> set_underline(bool underline, TextRange range);
  HrResult<void> set_strikethrough(bool strikethrough, TextRange range);
  HrResult<void> set_locale_name(std::u16string_view locale, TextRange range);
  HrResult<void> set_typography(Typography* typography, TextRange range);
  // The object stands for the whole range.
  HrResult<void> set_inline_object(InlineObject* object, TextRange range);
  // `trailing` is added after each cluster, `leading` before it; a cluster
  // narrower than `minimum_advance` is widened to it.
  HrResult<void> set_character_spacing(float leading, float trailing, float minimum_advance, TextRange range);

  HrResult<TextMetrics> get_metrics();
  HResult get_line_metrics(std::span<LineMetrics> out, uint32_t* line_count);
  HrResult<HitTestPosition> hit_test_text_position(uint32_t position, bool trailing);
  HResult hit_test_text_range(uint32_t position, uint32_t length, float origin_x, float origin_y,
                              std::span<HitTestMetrics> out, uint32_t* actual_count);
  HrResult<HitTestPoint> hit_test_point(float x, float y);
  HrResult<void> draw(void* context, TextRenderer& renderer, float origin_x, float origin_y);

  // The shaping and line state, inside layout.cpp.
  struct Engine;

 private:
  void paragraph_changed() override;

  std::u16string text_;
  float max_width_;
  float max_height_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace os::text
