/*
 * Adapts the core's text measurer to the two functions the canvas uses for text. Both turn the
 * canvas font into a text style first; width then either measures directly or, for text ending in
 * white space, measures with the probe letter added and takes that letter's own width off again.
 * The letter widths sit in one sample store held by the returned width function.
 */
#include "qel_js/canvas/text_services.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace qel_js::canvas {

namespace {

qel_core::text::TextStyle style_of(const qel_core::paint::CanvasFont& font) {
  return {font.family, font.size, font.weight, static_cast<std::uint8_t>(font.italic ? 1 : 0), font.variant};
}

bool ends_in_space(std::string_view text) {
  // The text must not be empty, as back() is undefined then; width returns 0 for empty text before
  // it asks.
  const char last = text.back();
  return last == ' ' || last == '\t' || last == '\n' || last == '\r' || last == '\f';
}

}  // namespace

host::CanvasTextServices text_services(const qel_core::text::TextMeasurer& measurer) {
  host::CanvasTextServices out;
  if (!measurer) return out;
  // The width of "x" alone, per style, is kept in the service's samples, so
  // each style's letter is measured once while they have room.
  auto samples = std::make_shared<qel_core::text::XWidthSamples>();
  // Copies of this function share one sample store, which lives as long as any of them.
  out.width = [measure = measurer.measure, samples](const qel_core::paint::CanvasFont& font, std::string_view text) {
    if (text.empty()) return 0.0f;
    const qel_core::text::TextStyle style = style_of(font);
    if (!ends_in_space(text)) return measure(style, text);
    const float with_x = measure(style, std::string(text) + std::string(kProbeLetter));
    const qel_core::text::TextRunStyle run = qel_core::text::run_style_of(style);
    std::optional<float> letter = samples->find(run, std::nullopt);
    if (!letter) {
      letter = measure(style, kProbeLetter);
      samples->record(run, std::nullopt, *letter);
    }
    return std::max(with_x - *letter, 0.0f);
  };
  out.metrics = [ascent_descent = measurer.ascent_descent](const qel_core::paint::CanvasFont& font,
                                                           std::string_view text) {
    return ascent_descent(style_of(font), text);
  };
  return out;
}

}  // namespace qel_js::canvas
