/*
 * Checks and stores the paragraph settings of a text format. The setters that take an enum refuse
 * a value out of range before writing, so a failed call changes nothing. Each successful call ends
 * in paragraph_changed(), which does nothing in a plain format but makes a layout drop its shaping
 * and lines; without it the layout would keep showing the old ones.
 */
#include "os/text/format.h"

namespace os::text {

HrResult<void> TextFormat::set_text_alignment(TextAlignment value) {
  if (static_cast<uint8_t>(value) > 3) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.text_alignment = value;
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_paragraph_alignment(ParagraphAlignment value) {
  if (static_cast<uint8_t>(value) > 2) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.paragraph_alignment = value;
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_word_wrapping(WordWrapping value) {
  if (static_cast<uint8_t>(value) > 4) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.word_wrapping = value;
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_reading_direction(ReadingDirection value) {
  if (static_cast<uint8_t>(value) > 1) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.reading_direction = value;
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_line_spacing(LineSpacingMethod method, float spacing, float baseline) {
  if (static_cast<uint8_t>(method) > 2) return std::unexpected(Error{E_INVALIDARG, {}});
  // Written as a negated comparison so that NaN is refused too. Default spacing never uses the
  // number, so there even -1 passes.
  if (method != LineSpacingMethod::default_spacing && !(spacing >= 0)) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.line_spacing_method = method;
  paragraph_.line_spacing = spacing;
  paragraph_.baseline = baseline;
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_trimming(const Trimming& trimming, InlineObject* sign) {
  if (static_cast<uint8_t>(trimming.granularity) > 2) return std::unexpected(Error{E_INVALIDARG, {}});
  paragraph_.trimming = trimming;
  // Takes a counted reference, because layouts measure and draw the sign long after this call.
  paragraph_.trimming_sign = Ref<InlineObject>::retain(sign);
  paragraph_changed();
  return {};
}

HrResult<void> TextFormat::set_font_fallback(FontFallback* fallback) {
  // Shaping asks this fallback before it searches the font collection.
  paragraph_.fallback = Ref<FontFallback>::retain(fallback);
  paragraph_changed();
  return {};
}

}  // namespace os::text
