// A conservative box for a canvas text op: the replay counts it into the
// bounds of what a canvas draws without laying the text out.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qel_core::canvas {

enum class TextAlign : unsigned char { Left = 0, Right = 1, Center = 2, Start = 3, End = 4 };

// What the text op reads of the drawing state.
struct TextState {
  float font_size = 10;
  TextAlign align = TextAlign::Start;
  // The current transform: x' = a x + c y + e, y' = b x + d y + f.
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
};

// {min x, min y, max x, max y}. Each code point is taken as 1.5 font sizes
// wide (at most the maximum width, when one is given that is a number of 0
// or more), placed by the alignment (start and end reach both ways, their
// side depending on the direction), padded by half a font size across and
// 1.5 font sizes above and below the baseline, then transformed.
std::array<float, 4> text_op_bounds(const TextState& state, std::string_view text, float x, float y,
                                    std::optional<float> max_width);

}  // namespace qel_core::canvas
