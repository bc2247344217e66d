// A text measure for tests and benchmarks of the layout passes: a text of n
// characters is n × char_width wide on one line and wraps at the available
// width into lines of line_height. With the terminal's cell size as the two
// figures, one character is one cell and one line one row.
#pragma once

#include <cmath>
#include <optional>

#include "qel_core/layout/layout_tree.h"

namespace qel_core::core::inline layout {

class FixedWidthTextMeasure final : public MeasureServices {
 public:
  FixedWidthTextMeasure(float char_width, float line_height) : char_width_(char_width), line_height_(line_height) {}

  qel_layout::AxisPair<float> measure(qel_layout::NodeKey, const MeasureContext& context,
                                      qel_layout::AxisPair<std::optional<float>> known,
                                      qel_layout::AxisPair<qel_layout::AvailableSpace> available) override {
    const float full = char_width_ * static_cast<float>(context.detail);
    const float width =
        known.width.value_or(available.width.is_definite() ? std::fmin(full, available.width.value) : full);
    const float lines = width > 0 ? std::ceil(full / width) : 1;
    return {width, known.height.value_or(line_height_ * lines)};
  }

 private:
  float char_width_;
  float line_height_;
};

}  // namespace qel_core::core::layout
