/*
 * Builds the 4 x 5 matrix, stored row by row, for one filter kind and amount. filter_color_matrix
 * reduces the kind to a scale and offset for linear() or to nine coefficients for rgb(), and both
 * mark the result as present.
 */
#include "qel_core/paint/filter_matrix.h"

#include <cmath>

namespace qel_core::effects {

namespace {

// A matrix that scales red, green and blue by `scale`, adds `offset` to
// each and keeps alpha.
ColorMatrix linear(float scale, float offset) {
  ColorMatrix out{true, {}};
  for (int row = 0; row < 3; ++row) {
    out.m[row * 5 + row] = scale;
    out.m[row * 5 + 4] = offset;
  }
  // Index 18 is row 3, column 3: alpha in to alpha out.
  out.m[18] = 1;
  return out;
}

// The 3 x 3 colour part with alpha kept.
ColorMatrix rgb(const float (&c)[9]) {
  ColorMatrix out{true, {}};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out.m[row * 5 + col] = c[row * 3 + col];
  }
  out.m[18] = 1;
  return out;
}

}  // namespace

ColorMatrix filter_color_matrix(std::uint32_t kind, float a) {
  switch (kind) {
    case 1: return linear(a, 0);
    // The offset keeps mid grey fixed: with a = 2, 0.5 becomes 2 * 0.5 - 0.5 = 0.5.
    case 2: return linear(a, (1 - a) * 0.5f);
    case 3: {
      // Runs against the amount: a = 0 gives the identity, a = 1 three equal rows of weights.
      const float s = 1 - a;
      return rgb({0.2126f + 0.7874f * s, 0.7152f - 0.7152f * s, 0.0722f - 0.0722f * s,  //
                  0.2126f - 0.2126f * s, 0.7152f + 0.2848f * s, 0.0722f - 0.0722f * s,  //
                  0.2126f - 0.2126f * s, 0.7152f - 0.7152f * s, 0.0722f + 0.9278f * s});
    }
    case 4: {
      const float c = std::cos(a);
      const float s = std::sin(a);
      return rgb({0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f,
                  0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f,
                  0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f});
    }
    // With a = 1 this is 1 - x; with a = 0.5 the scale is 0 and every colour becomes 0.5.
    case 5: return linear(1 - 2 * a, a);
    case 6: {
      ColorMatrix out = linear(1, 0);
      out.m[18] = a;
      return out;
    }
    case 7:
      return rgb({0.213f + 0.787f * a, 0.715f - 0.715f * a, 0.072f - 0.072f * a,  //
                  0.213f - 0.213f * a, 0.715f + 0.285f * a, 0.072f - 0.072f * a,  //
                  0.213f - 0.213f * a, 0.715f - 0.715f * a, 0.072f + 0.928f * a});
    case 8: {
      const float s = 1 - a;
      return rgb({0.393f + 0.607f * s, 0.769f - 0.769f * s, 0.189f - 0.189f * s,  //
                  0.349f - 0.349f * s, 0.686f + 0.314f * s, 0.168f - 0.168f * s,  //
                  0.272f - 0.272f * s, 0.534f - 0.534f * s, 0.131f + 0.869f * s});
    }
    // The default matrix has present false.
    default: return {};
  }
}

}  // namespace qel_core::effects
