/*
 * Keeps measured widths in a short list and finds them by scanning from the front; a text style is
 * first turned into the run style that serves as key.
 */
#include "qel_core/text/x_width_samples.h"

#include "qel_core/style/text_values.h"

namespace qel_core::text {

TextRunStyle run_style_of(const TextStyle& style) {
  TextRunStyle run;
  if (style.family) run.family = style::intern_family_name(*style.family);
  run.size = style.size;
  run.weight = style.weight;
  run.italic = style.italic;
  run.variant = style.variant;
  return run;
}

void XWidthSamples::record(const TextRunStyle& style, const std::optional<TextRunStyle>& second, float width) {
  if (samples_.size() >= kLimit) return;
  // This one reservation covers the list's full limit, so later pushes never move the samples.
  if (samples_.capacity() == 0) samples_.reserve(kLimit);
  samples_.push_back({style, second, width});
}

std::optional<float> XWidthSamples::find(const TextRunStyle& style, const std::optional<TextRunStyle>& second) const {
  for (const Sample& s : samples_) {
    // Two empty seconds are equal, so plain measures match only plain ones.
    if (s.style == style && s.second == second) return s.width;
  }
  return std::nullopt;
}

}  // namespace qel_core::text
