#include "qel_core/text/x_width_samples.h"

namespace qel_core::text {

void XWidthSamples::record(const TextRunStyle& style, const std::optional<TextRunStyle>& second, float width) {
  if (samples_.size() >= kLimit) return;
  if (samples_.capacity() == 0) samples_.reserve(kLimit);
  samples_.push_back({style, second, width});
}

std::optional<float> XWidthSamples::find(const TextRunStyle& style, const std::optional<TextRunStyle>& second) const {
  for (const Sample& s : samples_) {
    if (s.style == style && s.second == second) return s.width;
  }
  return std::nullopt;
}

}  // namespace qel_core::text
