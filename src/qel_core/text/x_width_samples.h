// The widths of the letter "x" that text measuring has laid out, one per
// run style and the second style it was measured under (none for a plain
// measure). Measuring a text that ends in white space needs that width
// each time; a sample saves laying the letter out again.
//
// At most 32 samples are kept. None is replaced or evicted: a style first
// measured after the list is full is measured every time. A lookup takes
// the first sample whose styles are equal. Engine thread only, like the
// measuring that fills it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/text/measuring.h"
#include "qel_core/text/text_runs.h"

namespace qel_core::text {

// The letter whose width a sample holds.
inline constexpr std::string_view kXWidthLetter = "x";

// The run style a text measured alone in `style` is laid out in: its
// family interned, the rest of the run left at its defaults. Samples of a
// plain measure are kept under it.
TextRunStyle run_style_of(const TextStyle& style);

class XWidthSamples {
 public:
  static constexpr std::size_t kLimit = 32;

  // Keeps the sample when fewer than kLimit are held.
  void record(const TextRunStyle& style, const std::optional<TextRunStyle>& second, float width);
  std::optional<float> find(const TextRunStyle& style, const std::optional<TextRunStyle>& second) const;
  std::size_t size() const { return samples_.size(); }

 private:
  struct Sample {
    TextRunStyle style;
    std::optional<TextRunStyle> second;
    float width = 0;
  };
  std::vector<Sample> samples_;
};

}  // namespace qel_core::text
