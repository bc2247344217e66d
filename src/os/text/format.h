// Text formats and typography.
//
// A TextFormat is the paragraph and default character description a layout
// starts from: family, collection, weight, style, stretch, size, locale,
// alignment, wrapping, reading direction, line spacing, trimming and
// fallback. A Typography is an ordered list of OpenType features that a
// layout applies to a range.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/status.h"
#include "os/text/font.h"
#include "os/text/renderer.h"
#include "os/text/types.h"

namespace os::text {

class Typography : public RefCounted {
 public:
  HrResult<void> add_font_feature(FontFeature feature) {
    features_.push_back(feature);
    return {};
  }
  uint32_t font_feature_count() const { return static_cast<uint32_t>(features_.size()); }
  HrResult<FontFeature> font_feature(uint32_t index) const {
    if (index >= features_.size()) return std::unexpected(Error{E_INVALIDARG, {}});
    return features_[index];
  }
  const std::vector<FontFeature>& features() const { return features_; }

 private:
  std::vector<FontFeature> features_;
};

// The settings a format holds (a layout takes a copy and changes it).
struct ParagraphSettings {
  TextAlignment text_alignment = TextAlignment::leading;
  ParagraphAlignment paragraph_alignment = ParagraphAlignment::near;
  WordWrapping word_wrapping = WordWrapping::wrap;
  ReadingDirection reading_direction = ReadingDirection::left_to_right;
  LineSpacingMethod line_spacing_method = LineSpacingMethod::default_spacing;
  float line_spacing = 0;
  float baseline = 0;
  Trimming trimming;
  Ref<InlineObject> trimming_sign;
  Ref<FontFallback> fallback;
};

struct CharacterSettings {
  std::u16string family;
  Ref<FontCollection> collection;
  FontWeight weight = FontWeight::normal;
  FontStyle style = FontStyle::normal;
  FontStretch stretch = FontStretch::normal;
  float size = 0;
  std::u16string locale;
};

class TextFormat : public RefCounted {
 public:
  HrResult<void> set_text_alignment(TextAlignment value);
  HrResult<void> set_paragraph_alignment(ParagraphAlignment value);
  HrResult<void> set_word_wrapping(WordWrapping value);
  HrResult<void> set_reading_direction(ReadingDirection value);
  HrResult<void> set_line_spacing(LineSpacingMethod method, float spacing, float baseline);
  HrResult<void> set_trimming(const Trimming& trimming, InlineObject* sign);
  HrResult<void> set_font_fallback(FontFallback* fallback);

  const ParagraphSettings& paragraph() const { return paragraph_; }
  const CharacterSettings& character() const { return character_; }

  TextFormat(CharacterSettings character, ParagraphSettings paragraph)
      : character_(std::move(character)), paragraph_(std::move(paragraph)) {}

 protected:
  // A layout lays out again after a change.
  virtual void paragraph_changed() {}

  CharacterSettings character_;
  ParagraphSettings paragraph_;
};

}  // namespace os::text
