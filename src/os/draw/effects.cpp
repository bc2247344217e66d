#include "os/draw/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace os::draw {

void apply_color_matrix(std::span<uint8_t> bgra, const ColorMatrix& m) {
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    uint8_t* p = bgra.data() + i;
    const float a = p[3] / 255.0f;
    float in[4] = {0, 0, 0, a};
    if (a > 0) {
      in[0] = p[2] / 255.0f / a;
      in[1] = p[1] / 255.0f / a;
      in[2] = p[0] / 255.0f / a;
    }
    float out[4];
    for (int c = 0; c < 4; ++c) {
      out[c] = std::clamp(in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c] + m[16 + c], 0.0f,
                          1.0f);
    }
    const float oa = out[3];
    p[3] = static_cast<uint8_t>(std::lround(oa * 255));
    p[2] = static_cast<uint8_t>(std::lround(out[0] * oa * 255));
    p[1] = static_cast<uint8_t>(std::lround(out[1] * oa * 255));
    p[0] = static_cast<uint8_t>(std::lround(out[2] * oa * 255));
  }
}

namespace {

// One pass along rows (step 4) or columns (step = stride), reading `from`
// and writing `to`; samples beyond the line's ends repeat its end pixels.
void blur_pass(const std::vector<float>& from, std::vector<float>& to, uint32_t lines, uint32_t length,
               size_t line_step, size_t sample_step, const std::vector<float>& kernel) {
  const int radius = static_cast<int>(kernel.size() / 2);
  for (uint32_t line = 0; line < lines; ++line) {
    const size_t base = line * line_step;
    for (uint32_t i = 0; i < length; ++i) {
      float sum[4] = {0, 0, 0, 0};
      for (int k = -radius; k <= radius; ++k) {
        const int j = std::clamp(static_cast<int>(i) + k, 0, static_cast<int>(length) - 1);
        const float w = kernel[static_cast<size_t>(k + radius)];
        const float* s = from.data() + base + static_cast<size_t>(j) * sample_step;
        for (int c = 0; c < 4; ++c) sum[c] += s[c] * w;
      }
      float* d = to.data() + base + i * sample_step;
      for (int c = 0; c < 4; ++c) d[c] = sum[c];
    }
  }
}

}  // namespace

void gaussian_blur(std::span<uint8_t> bgra, uint32_t width, uint32_t height, float sigma) {
  if (!(sigma > 0) || width == 0 || height == 0) return;
  const size_t count = size_t{width} * height * 4;
  if (bgra.size() < count) return;
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  float total = 0;
  for (int k = -radius; k <= radius; ++k) {
    const float w = std::exp(-(static_cast<float>(k) * k) / (2 * sigma * sigma));
    kernel[static_cast<size_t>(k + radius)] = w;
    total += w;
  }
  for (float& w : kernel) w /= total;
  std::vector<float> a(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<float> b(count);
  blur_pass(a, b, height, width, size_t{width} * 4, 4, kernel);
  blur_pass(b, a, width, height, 4, size_t{width} * 4, kernel);
  for (size_t i = 0; i < count; ++i) bgra[i] = static_cast<uint8_t>(std::clamp(std::lround(a[i]), 0l, 255l));
}

}  // namespace os::draw
