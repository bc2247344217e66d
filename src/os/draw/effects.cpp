/*
 * Recolours, blurs, composites and blends 8-bit BGRA pixels on the CPU. The matrix and the blur
 * work in place on strided images: bytes are widened to floats, processed, then rounded back with
 * each colour byte held at or below its alpha byte. The composite rows stay in integers, while the
 * blend rows divide the alpha out to mix straight colours and then weight the mix by both alphas.
 * Matrix and blur keep their float buffers per thread and reuse them from call to call. A blur
 * filters rows first, then columns, on one float image, so no rounding to bytes happens between
 * the axes.
 */
#include "os/draw/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace os::draw {
namespace {

// 1 / a for a = 1 ... 255 (straight colour = premultiplied byte / alpha byte).
const std::array<float, 256>& reciprocals() {
  // Built once, on the first call. Entry 0 stays 0, so unpremultiplying a fully transparent pixel
  // gives black instead of dividing by zero.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 1; i < 256; ++i) t[static_cast<size_t>(i)] = 1.0f / static_cast<float>(i);
    return t;
  }();
  return table;
}

// Branch-free minimum, maximum and clamp: written as these selects they
// compile to single min and max instructions (and vectorise); std::clamp's
// comparisons become branches that mispredict on pictures.
inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }
// The operand order matters for NaN: maxf(NaN, lo) picks lo, so a NaN ends at lo and the
// conversions to bytes that follow stay defined.
inline float clampf(float v, float lo, float hi) { return minf(maxf(v, lo), hi); }

inline uint8_t to_byte(float v) { return static_cast<uint8_t>(clampf(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// x * y / 255, rounded, for bytes.
inline uint32_t mul255(uint32_t x, uint32_t y) {
  // Adding t >> 8 turns the division by 256 into one by 255. For 255 * 255, t is 65153, t >> 8 is
  // 254, and 65407 >> 8 gives 255, so full times full stays full.
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace

namespace {

// One pass of the matrix over the rows. Each row is split into one array
// per channel (straight floats), the matrix applied along the arrays (a
// loop the compiler vectorises), and the bytes written back; the matrix is
// a local copy, so the stores cannot alias it.
template <bool kPremultiplied, bool kClamp>
void color_matrix_rows(uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, const ColorMatrix& matrix) {
  const ColorMatrix m = matrix;
  const auto& inv = reciprocals();
  thread_local std::vector<float> lanes;
  // All eight lanes share one allocation, so the pointers below must be taken after this resize,
  // which may move the buffer.
  lanes.resize(static_cast<size_t>(width) * 8);
  float* __restrict in_r = lanes.data();
  float* __restrict in_g = in_r + width;
  float* __restrict in_b = in_g + width;
  float* __restrict in_a = in_b + width;
  float* __restrict out_r = in_a + width;
  float* __restrict out_g = out_r + width;
  float* __restrict out_b = out_g + width;
  float* __restrict out_a = out_b + width;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = data + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = p + static_cast<size_t>(x) * 4;
      // Dividing by the alpha byte also removes the 255 scale, since (q / 255) / (alpha / 255) is
      // q / alpha: a byte of 64 under alpha 128 becomes 0.5.
      const float k = kPremultiplied ? inv[q[3]] : 1.0f / 255;
      in_r[x] = q[2] * k;
      in_g[x] = q[1] * k;
      in_b[x] = q[0] * k;
      in_a[x] = q[3] * (1.0f / 255);
    }
    for (uint32_t x = 0; x < width; ++x) {
      const float r = in_r[x], g = in_g[x], b = in_b[x], a = in_a[x];
      // Input channel i has its four weights at m[4 * i] onwards, and the offsets at m[16] to
      // m[19] are on the 0 to 1 scale, so 0.5 there adds half the full range.
      float o0 = r * m[0] + g * m[4] + b * m[8] + a * m[12] + m[16];
      float o1 = r * m[1] + g * m[5] + b * m[9] + a * m[13] + m[17];
      float o2 = r * m[2] + g * m[6] + b * m[10] + a * m[14] + m[18];
      float o3 = r * m[3] + g * m[7] + b * m[11] + a * m[15] + m[19];
      if constexpr (kClamp) {
        o0 = clampf(o0, 0.0f, 1.0f);
        o1 = clampf(o1, 0.0f, 1.0f);
        o2 = clampf(o2, 0.0f, 1.0f);
        o3 = clampf(o3, 0.0f, 1.0f);
      }
      // Unclamped, the colour is premultiplied by the alpha as computed;
      // it never goes above the stored alpha, so the bytes stay
      // premultiplied.
      const float scale = kPremultiplied ? o3 * 255.0f : 255.0f;
      // The rounding half is already in top and in the colours, so taking the minimum before
      // truncation keeps each colour byte at or below the alpha byte. With colour 0.5 and alpha 2,
      // the unclamped premultiplied path scales by 510 and stores 255; the clamped path cuts alpha
      // to 1 first and stores 128.
      const float top = clampf(o3, 0.0f, 1.0f) * 255.0f + 0.5f;
      out_a[x] = top;
      out_r[x] = minf(clampf(o0 * scale, 0.0f, 255.0f) + 0.5f, top);
      out_g[x] = minf(clampf(o1 * scale, 0.0f, 255.0f) + 0.5f, top);
      out_b[x] = minf(clampf(o2 * scale, 0.0f, 255.0f) + 0.5f, top);
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* q = p + static_cast<size_t>(x) * 4;
      // Plain truncation is enough here, because the values already carry their 0.5 and lie within
      // 0.5 to 255.5.
      q[0] = static_cast<uint8_t>(out_b[x]);
      q[1] = static_cast<uint8_t>(out_g[x]);
      q[2] = static_cast<uint8_t>(out_r[x]);
      q[3] = static_cast<uint8_t>(out_a[x]);
    }
  }
}

}  // namespace

// Exactly one of the four calls runs. The two flags become template arguments, so the pixel loops
// carry no test for them. An alpha mode other than premultiplied takes the straight path.
void apply_color_matrix(uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, const ColorMatrix& m,
                        ColorMatrixAlpha alpha_mode, bool clamp) {
  const bool premultiplied = alpha_mode == ColorMatrixAlpha::premultiplied;
  if (premultiplied && clamp) color_matrix_rows<true, true>(data, width, height, stride, m);
  if (premultiplied && !clamp) color_matrix_rows<true, false>(data, width, height, stride, m);
  if (!premultiplied && clamp) color_matrix_rows<false, true>(data, width, height, stride, m);
  if (!premultiplied && !clamp) color_matrix_rows<false, false>(data, width, height, stride, m);
}

// Treats the span as a single row, so the stride is not used to reach another one. One to three
// bytes left over after the last whole pixel are not touched.
void apply_color_matrix(std::span<uint8_t> bgra, const ColorMatrix& m) {
  apply_color_matrix(bgra.data(), static_cast<uint32_t>(bgra.size() / 4), 1, static_cast<uint32_t>(bgra.size()), m,
                     ColorMatrixAlpha::premultiplied, true);
}

// ---------------------------------------------------------------------------
// Blur.

namespace {

// The exact kernel costs more per pixel as sigma grows, up to 49 weights here, while a box pass
// costs the same for each radius. blur_axis and blur_radius must switch at this same value, or the
// reported reach would not match the blur.
constexpr float kExactLimit = 8;
// A larger sigma is treated as this one, both when blurring and when reporting the reach.
constexpr float kMaxSigma = 250;

// Three box radii whose passes have about the variance of a Gaussian.
std::array<int, 3> box_radii(float sigma) {
  // This is the width three equal boxes would need. For sigma 10 it is the square root of 401,
  // about 20.02.
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Widths are kept odd so that each box has a centre pixel and does not shift the image. For
  // sigma 10, 20 drops to 19 and the wider choice is 21.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  // Solves for how many of the three boxes take the lower width so the summed variance comes
  // closest. For sigma 10 this is -120 / -80 = 1.5, rounded to 2: widths 19, 19 and 21, radii 9, 9
  // and 10.
  const double m = (12.0 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
  const int small_count = static_cast<int>(std::lround(m));
  std::array<int, 3> r{};
  for (int i = 0; i < 3; ++i) r[static_cast<size_t>(i)] = ((i < small_count ? lower : upper) - 1) / 2;
  return r;
}

// Working buffers for one blur at a time on a thread. They keep their capacity between calls, so
// repeated blurs of similar size do not allocate again.
struct BlurScratch {
  std::vector<float> image;   // the float copy, 4 per pixel
  std::vector<float> line;    // one padded line
  // In the exact column pass this grows to hold the whole image.
  std::vector<float> out;     // one output line
  std::vector<float> kernel;
};

BlurScratch& scratch() {
  thread_local BlurScratch s;
  return s;
}

void gaussian_kernel(float sigma, std::vector<float>& kernel) {
  // Taking the radius from blur_radius keeps the kernel's length equal to the reported reach:
  // sigma 1 gives radius 3 and 7 weights. Sigma must be above 0, because it is squared into a
  // divisor below.
  const int radius = blur_radius(sigma);
  kernel.resize(static_cast<size_t>(2 * radius + 1));
  float total = 0;
  for (int k = -radius; k <= radius; ++k) {
    const float w = std::exp(-(static_cast<float>(k) * k) / (2 * sigma * sigma));
    kernel[static_cast<size_t>(k + radius)] = w;
    total += w;
  }
  // The tails beyond the radius are cut off, so the weights are scaled to sum to 1; otherwise flat
  // areas would change level.
  for (float& w : kernel) w /= total;
}

// Convolves `n` pixels of `line` (4 floats each, `step` floats apart) with
// the kernel, in place. The line is padded by the border rule first.
void convolve_line(float* line, size_t step, int n, const std::vector<float>& kernel, BorderMode border,
                   BlurScratch& s) {
  // The kernel has 2 * radius + 1 entries, so half its size, rounded down, is both the radius and
  // the index of the centre weight.
  const int radius = static_cast<int>(kernel.size() / 2);
  const size_t padded = static_cast<size_t>(n + 2 * radius) * 4;
  s.line.resize(padded);
  s.out.assign(static_cast<size_t>(n) * 4, 0.0f);
  for (int i = -radius; i < n + radius; ++i) {
    float* d = s.line.data() + static_cast<size_t>(i + radius) * 4;
    if ((i < 0 || i >= n) && border == BorderMode::soft) {
      d[0] = d[1] = d[2] = d[3] = 0;
      continue;
    }
    // Clamping the index repeats the edge pixel under a hard border. It needs n of at least 1,
    // which gaussian_blur ensures by returning early on empty images.
    const float* p = line + static_cast<size_t>(std::clamp(i, 0, n - 1)) * step;
    std::memcpy(d, p, 4 * sizeof(float));
  }
  // The kernel is symmetric: each weight takes the two samples at its
  // distance at once.
  const size_t count = static_cast<size_t>(n) * 4;
  float* __restrict out = s.out.data();
  const float* centre = s.line.data() + static_cast<size_t>(radius) * 4;
  const float w0 = kernel[static_cast<size_t>(radius)];
  for (size_t j = 0; j < count; ++j) out[j] = w0 * centre[j];
  for (int k = 1; k <= radius; ++k) {
    const float w = kernel[static_cast<size_t>(radius + k)];
    // The radius pixels of padding at each end keep both pointers inside s.line even for the
    // farthest weight.
    const float* __restrict before = centre - static_cast<size_t>(k) * 4;
    const float* __restrict after = centre + static_cast<size_t>(k) * 4;
    for (size_t j = 0; j < count; ++j) out[j] += w * (before[j] + after[j]);
  }
  for (int i = 0; i < n; ++i) std::memcpy(line + static_cast<size_t>(i) * step, s.out.data() + static_cast<size_t>(i) * 4, 4 * sizeof(float));
}

// One box pass of radius r along a line, in place, with running sums.
void box_line(float* line, size_t step, int n, int r, BorderMode border, BlurScratch& s) {
  const size_t padded = static_cast<size_t>(n + 2 * r) * 4;
  s.line.resize(padded);
  for (int i = -r; i < n + r; ++i) {
    float* d = s.line.data() + static_cast<size_t>(i + r) * 4;
    if ((i < 0 || i >= n) && border == BorderMode::soft) {
      d[0] = d[1] = d[2] = d[3] = 0;
      continue;
    }
    std::memcpy(d, line + static_cast<size_t>(std::clamp(i, 0, n - 1)) * step, 4 * sizeof(float));
  }
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  // The sums are updated along the whole line rather than recomputed, so doubles are used to keep
  // the accumulated rounding error small.
  double sum[4] = {0, 0, 0, 0};
  for (int k = 0; k < 2 * r + 1; ++k) {
    for (int c = 0; c < 4; ++c) sum[c] += s.line[static_cast<size_t>(k) * 4 + static_cast<size_t>(c)];
  }
  for (int i = 0; i < n; ++i) {
    float* d = line + static_cast<size_t>(i) * step;
    for (int c = 0; c < 4; ++c) d[c] = static_cast<float>(sum[c]) * scale;
    // The window of pixel i covers padded entries i to i + 2r; moving on adds entry i + 2r + 1 and
    // drops entry i. After the last pixel that entry would be past the buffer, hence the test.
    // With r = 1 and a hard border, 10, 20, 30 is padded to 10, 10, 20, 30, 30 and the sums run
    // 40, 60, 80.
    if (i + 1 < n) {
      const float* add = s.line.data() + static_cast<size_t>(i + 2 * r + 1) * 4;
      const float* sub = s.line.data() + static_cast<size_t>(i) * 4;
      for (int c = 0; c < 4; ++c) sum[c] += add[c] - sub[c];
    }
  }
}

void blur_axis(std::vector<float>& image, uint32_t width, uint32_t height, float sigma, bool horizontal,
               BorderMode border, BlurScratch& s) {
  // Written as a negated comparison so that NaN also leaves the axis alone.
  if (!(sigma > 0)) return;
  sigma = std::min(sigma, kMaxSigma);
  const uint32_t lines = horizontal ? height : width;
  const int n = static_cast<int>(horizontal ? width : height);
  // line_step leads from one line to the next and step from one pixel to the next within a line,
  // in floats; the two swap roles between rows and columns.
  const size_t line_step = horizontal ? size_t{width} * 4 : 4;
  const size_t step = horizontal ? 4 : size_t{width} * 4;
  if (sigma <= kExactLimit) {
    gaussian_kernel(sigma, s.kernel);
    if (horizontal) {
      for (uint32_t l = 0; l < lines; ++l) convolve_line(image.data() + l * line_step, step, n, s.kernel, border, s);
      return;
    }
    // Columns: whole rows at a time, so the inner loop runs along memory.
    const int radius = static_cast<int>(s.kernel.size() / 2);
    const size_t row = size_t{width} * 4;
    // Results go to a second image because each output row reads unblurred rows above and below
    // it; writing in place would feed blurred rows into later ones.
    s.out.resize(row * height);
    // The row at distance k above and below, or none (soft) or the edge
    // row (hard) beyond the ends.
    const auto row_at = [&](int j) -> const float* {
      if (j < 0 || j >= n) {
        if (border == BorderMode::soft) return nullptr;
        j = std::clamp(j, 0, n - 1);
      }
      return image.data() + static_cast<size_t>(j) * row;
    };
    for (int y = 0; y < n; ++y) {
      float* __restrict out = s.out.data() + static_cast<size_t>(y) * row;
      const float* __restrict centre = row_at(y);
      const float w0 = s.kernel[static_cast<size_t>(radius)];
      for (size_t i = 0; i < row; ++i) out[i] = w0 * centre[i];
      for (int k = 1; k <= radius; ++k) {
        const float w = s.kernel[static_cast<size_t>(radius + k)];
        const float* __restrict above = row_at(y - k);
        const float* __restrict below = row_at(y + k);
        // A missing row counts as transparent, so its term is left out. The weights are not
        // rescaled to make up for it, which is what fades a soft edge.
        if (above && below) {
          for (size_t i = 0; i < row; ++i) out[i] += w * (above[i] + below[i]);
        } else if (above || below) {
          const float* __restrict one = above ? above : below;
          for (size_t i = 0; i < row; ++i) out[i] += w * one[i];
        }
      }
    }
    std::memcpy(image.data(), s.out.data(), row * height * sizeof(float));
    return;
  }
  // Each pass reads the result of the one before. The line length stays fixed, so under a soft
  // border whatever a pass spreads past the ends is lost to the next.
  for (int r : box_radii(sigma)) {
    if (r <= 0) continue;
    for (uint32_t l = 0; l < lines; ++l) box_line(image.data() + l * line_step, step, n, r, border, s);
  }
}

}  // namespace

// The blurs do not enlarge the image, so a caller wanting the full soft spread needs this much
// transparent margin on each side.
int blur_radius(float sigma) {
  if (!(sigma > 0)) return 0;
  sigma = std::min(sigma, kMaxSigma);
  if (sigma <= kExactLimit) return std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  const std::array<int, 3> r = box_radii(sigma);
  // Passes run one after another, so their reaches add up: sigma 10 gives 9 + 9 + 10 = 28.
  return r[0] + r[1] + r[2];
}

void gaussian_blur(uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, float sigma_x, float sigma_y,
                   BorderMode border) {
  const bool along_x = sigma_x > 0, along_y = sigma_y > 0;
  if ((!along_x && !along_y) || width == 0 || height == 0) return;
  BlurScratch& s = scratch();
  const size_t row = size_t{width} * 4;
  s.image.resize(row * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = data + static_cast<size_t>(y) * stride;
    float* d = s.image.data() + y * row;
    // The floats keep the 0 to 255 scale, so only rounding and clamping are needed on the way
    // back.
    for (size_t i = 0; i < row; ++i) d[i] = p[i];
  }
  blur_axis(s.image, width, height, sigma_x, true, border, s);
  blur_axis(s.image, width, height, sigma_y, false, border, s);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = data + static_cast<size_t>(y) * stride;
    const float* d = s.image.data() + y * row;
    for (size_t i = 0; i < row; i += 4) {
      // Alpha comes first because it bounds the colours, rounding half included. An alpha of 99.4
      // and a colour of 99.6 become 99.9 and 100.1; the colour is cut to 99.9 and both are stored
      // as 99.
      const float a = clampf(d[i + 3] + 0.5f, 0.0f, 255.0f);
      p[i + 3] = static_cast<uint8_t>(a);
      for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>(clampf(d[i + c] + 0.5f, 0.0f, a));
    }
  }
}

void gaussian_blur(std::span<uint8_t> bgra, uint32_t width, uint32_t height, float sigma) {
  // A span too short for the given size is left unchanged. The product is formed in size_t so that
  // large dimensions do not wrap at 32 bits where size_t is wider.
  if (bgra.size() < size_t{width} * height * 4) return;
  gaussian_blur(bgra.data(), width, height, width * 4, sigma, sigma, BorderMode::hard);
}

// ---------------------------------------------------------------------------
// Composite modes: Porter-Duff on premultiplied bytes.

void composite_row(CompositeMode mode, const uint8_t* dst, const uint8_t* src, uint8_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, dst += 4, src += 4, out += 4) {
    // Both alphas are read before the pixel is written, which lets out be dst. The loop below runs
    // the alpha byte through the same formula as the colours, except where a mode tests c.
    const uint32_t sa = src[3], da = dst[3];
    uint8_t r[4];
    for (int c = 0; c < 4; ++c) {
      const uint32_t s = src[c], d = dst[c];
      uint32_t v = 0;
      switch (mode) {
        // With s 100, sa 128 and d 200, the destination keeps mul255(200, 127) = 100 and the
        // result is 200.
        case CompositeMode::source_over: v = s + mul255(d, 255 - sa); break;
        case CompositeMode::destination_over: v = mul255(s, 255 - da) + d; break;
        case CompositeMode::source_in: v = mul255(s, da); break;
        case CompositeMode::destination_in: v = mul255(d, sa); break;
        case CompositeMode::source_out: v = mul255(s, 255 - da); break;
        case CompositeMode::destination_out: v = mul255(d, 255 - sa); break;
        case CompositeMode::source_atop: v = mul255(s, da) + mul255(d, 255 - sa); break;
        case CompositeMode::destination_atop: v = mul255(s, 255 - da) + mul255(d, sa); break;
        case CompositeMode::xor_: v = mul255(s, 255 - da) + mul255(d, 255 - sa); break;
        case CompositeMode::plus: v = std::min<uint32_t>(255, s + d); break;
        case CompositeMode::source_copy: v = s; break;
        // The choice depends on the source alpha alone, so a fully transparent source pixel leaves
        // the destination as it was.
        case CompositeMode::bounded_source_copy: v = sa > 0 ? s : d; break;
        // The source alpha only weights the inversion; the source colour plays no part. An opaque
        // 200 under sa 255 becomes 55. Taking min(d, da) stops the unsigned subtraction from
        // wrapping when a colour byte exceeds its alpha.
        case CompositeMode::mask_invert:
          // The destination's colour inverted (da - d premultiplied) where
          // the source has alpha; its alpha kept.
          v = c == 3 ? d : mul255(da - std::min(d, da), sa) + mul255(d, 255 - sa);
          break;
      }
      // The cap prevents wrapping in the cast when a colour byte exceeds its alpha: s 200 with sa
      // 100 over an opaque 255 sums to 200 + 155 = 355 and is stored as 255.
      r[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
    std::memcpy(out, r, 4);
  }
}

// ---------------------------------------------------------------------------
// Blend modes.

namespace {

struct Rgb {
  float r, g, b;
};

// The weights sum to 1, so adding the same amount to all three channels moves the result by that
// amount; set_lum relies on this.
float lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Pulls the channels towards their luminosity until the outlying one reaches 0 or 1, which keeps
// the luminosity unchanged where clamping each channel would not.
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
  if (n < 0) {
    const float k = l / (l - n);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  if (x > 1) {
    const float k = (1 - l) / (x - l);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  return c;
}

// Setting pure red (1, 0, 0) to 0.5 adds 0.2 to each channel, giving (1.2, 0.2, 0.2); clip_color
// then brings it to about (1, 0.286, 0.286), still at 0.5.
Rgb set_lum(Rgb c, float l) {
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}

float sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

Rgb set_sat(Rgb c, float s) {
  float* ch[3] = {&c.r, &c.g, &c.b};
  // Sorts pointers into the local copy, so the new values land in their own channels whatever the
  // order.
  std::sort(ch, ch + 3, [](const float* a, const float* b) { return *a < *b; });
  float& lo = *ch[0];
  float& mid = *ch[1];
  float& hi = *ch[2];
  if (hi > lo) {
    // The middle channel must be computed before hi and lo are overwritten. With s = 0.8, (0.2,
    // 0.6, 0.4) becomes (0, 0.8, 0.4). A grey has no spread to scale and becomes black, which
    // avoids a division by zero.
    mid = (mid - lo) * s / (hi - lo);
    hi = s;
  } else {
    mid = hi = 0;
  }
  lo = 0;
  return c;
}

float color_dodge(float b, float s) {
  // The order decides the corner case: a black backdrop stays black even under a full source, and
  // the second test then keeps 1 - s from being zero.
  if (b <= 0) return 0;
  if (s >= 1) return 1;
  return std::min(1.0f, b / (1 - s));
}

float color_burn(float b, float s) {
  // Mirrors color_dodge: a white backdrop stays white even under a black source, and only then is
  // s tested before dividing by it.
  if (b >= 1) return 1;
  if (s <= 0) return 0;
  return 1 - std::min(1.0f, (1 - b) / s);
}

float hard_light(float b, float s) { return s <= 0.5f ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1); }

float soft_light(float b, float s) {
  if (s <= 0.5f) return b - (1 - 2 * s) * b * (1 - b);
  // The two curves meet at b = 0.25, where both give 0.5, so there is no step between them. At s =
  // 0.5 either branch returns b unchanged.
  const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
  return b + (2 * s - 1) * (d - b);
}

float separable(BlendMode mode, float b, float s) {
  switch (mode) {
    case BlendMode::multiply: return b * s;
    case BlendMode::screen: return b + s - b * s;
    case BlendMode::darken: return std::min(b, s);
    case BlendMode::lighten: return std::max(b, s);
    case BlendMode::color_burn: return color_burn(b, s);
    case BlendMode::linear_burn: return std::max(0.0f, b + s - 1);
    case BlendMode::color_dodge: return color_dodge(b, s);
    case BlendMode::linear_dodge: return std::min(1.0f, b + s);
    // Overlay is hard light with the arguments swapped, so the backdrop chooses between multiply
    // and screen.
    case BlendMode::overlay: return hard_light(s, b);
    case BlendMode::soft_light: return soft_light(b, s);
    case BlendMode::hard_light: return hard_light(b, s);
    // Each half of s is stretched to the full range: 0.25 burns with 0.5 and 0.75 dodges with 0.5.
    case BlendMode::vivid_light: return s <= 0.5f ? color_burn(b, 2 * s) : color_dodge(b, 2 * (s - 0.5f));
    case BlendMode::linear_light: return clampf(b + 2 * s - 1, 0.0f, 1.0f);
    case BlendMode::pin_light: return s <= 0.5f ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
    case BlendMode::hard_mix: return b + s >= 1 ? 1.0f : 0.0f;
    case BlendMode::difference: return std::abs(b - s);
    case BlendMode::exclusion: return b + s - 2 * b * s;
    case BlendMode::subtract: return std::max(0.0f, b - s);
    case BlendMode::division:
      if (s <= 0) return b > 0 ? 1.0f : 0.0f;
      return std::min(1.0f, b / s);
    default: return s;
  }
}

Rgb blend(BlendMode mode, Rgb b, Rgb s) {
  switch (mode) {
    // Saturation is set before luminosity, because set_sat moves the lowest channel to 0 and so
    // changes the luminosity that set_lum then restores.
    case BlendMode::hue: return set_lum(set_sat(s, sat(b)), lum(b));
    case BlendMode::saturation: return set_lum(set_sat(b, sat(s)), lum(b));
    case BlendMode::color: return set_lum(s, lum(b));
    case BlendMode::luminosity: return set_lum(b, lum(s));
    // Picks one whole colour instead of mixing channels; a tie keeps the backdrop.
    case BlendMode::darker_color: return lum(s) < lum(b) ? s : b;
    case BlendMode::lighter_color: return lum(s) > lum(b) ? s : b;
    default: return {separable(mode, b.r, s.r), separable(mode, b.g, s.g), separable(mode, b.b, s.b)};
  }
}

// A fixed noise in [0, 1) of a pixel position.
float noise(int x, int y) {
  // The unsigned casts give negative positions a defined, wrapping product. The value depends on
  // the position alone, so repeated draws show the same pattern.
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The top 24 bits fit a float exactly, and dividing by 2 to the 24th keeps the result below 1.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

void blend_row(BlendMode mode, const uint8_t* dst, const uint8_t* src, uint8_t* out, uint32_t count, int x0, int y) {
  const auto& inv = reciprocals();
  for (uint32_t i = 0; i < count; ++i, dst += 4, src += 4, out += 4) {
    const uint8_t sa8 = src[3], da8 = dst[3];
    // Dissolve must come before the shortcuts below, since copying a partly transparent source
    // over an empty destination would not give opaque pixels. Because the noise stays below 1, a
    // source alpha of 255 passes the test at each position.
    if (mode == BlendMode::dissolve) {
      if (sa8 > 0 && noise(x0 + static_cast<int>(i), y) * 255.0f < sa8) {
        const float k = 255.0f * inv[sa8];
        out[0] = to_byte(src[0] * k / 255.0f);
        out[1] = to_byte(src[1] * k / 255.0f);
        out[2] = to_byte(src[2] * k / 255.0f);
        out[3] = 255;
      } else {
        // memmove is used because out may be dst, and memcpy does not allow overlapping ranges.
        std::memmove(out, dst, 4);
      }
      continue;
    }
    // With either alpha at zero the formula reduces to the other pixel, so its bytes are copied
    // exactly, without a round trip through floats.
    if (sa8 == 0) {
      std::memmove(out, dst, 4);
      continue;
    }
    if (da8 == 0) {
      std::memmove(out, src, 4);
      continue;
    }
    const float sa = sa8 * (1.0f / 255), da = da8 * (1.0f / 255);
    const Rgb cs{src[2] * inv[sa8], src[1] * inv[sa8], src[0] * inv[sa8]};
    const Rgb cb{dst[2] * inv[da8], dst[1] * inv[da8], dst[0] * inv[da8]};
    const Rgb mixed = blend(mode, cb, cs);
    const float both = sa * da;
    const float ao = sa + da - both;
    const auto channel = [&](uint8_t s8, uint8_t d8, float m) {
      // The stored bytes already hold colour times alpha, so the first two terms need only the
      // other side's uncovered share. Multiplying two whites of alpha 0.5 gives 0.25 + 0.25 + 0.25
      // = 0.75, which equals ao.
      const float v = s8 * (1.0f / 255) * (1 - da) + d8 * (1.0f / 255) * (1 - sa) + both * clampf(m, 0.0f, 1.0f);
      // Limiting to ao before the shared rounding keeps the colour byte from exceeding the alpha
      // byte.
      return to_byte(std::min(v, ao));
    };
    const uint8_t r = channel(src[2], dst[2], mixed.r);
    const uint8_t g = channel(src[1], dst[1], mixed.g);
    const uint8_t b = channel(src[0], dst[0], mixed.b);
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = to_byte(ao);
  }
}

}  // namespace os::draw
