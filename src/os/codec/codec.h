// Image encoding and decoding: PNG in this slice.
//
// `encode_png` writes 8-bit RGBA PNG from straight (not premultiplied) BGRA
// or RGBA rows. `decode_raster` is the general raster decoder: it tells the
// format from the bytes, converts every PNG layout (grey, grey-alpha, RGB,
// palette, 16-bit, interlaced) to straight RGBA, and answers errors as text
// ("not a recognised image", "PNG: ..."). Dimensions are checked before any
// pixel memory is allocated: width x height x 4 above 2^31 fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "os/status.h"
#include "os/testing/fault.h"

namespace os::codec {

inline constexpr os::testing::FaultPoint kFaultEncodePng{"os::codec::encode_png"};
inline constexpr HResult WINCODEC_ERR_BADIMAGE{static_cast<int32_t>(0x88982F60u)};

enum class PixelFormat { bgra_premultiplied, bgra_straight, rgba_straight };

struct Frame {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, stride = 0;
  PixelFormat format = PixelFormat::rgba_straight;
};

// Rows owned elsewhere.
struct FrameView {
  std::span<const uint8_t> pixels;
  uint32_t width = 0, height = 0, stride = 0;
  PixelFormat format = PixelFormat::bgra_straight;
};

inline constexpr char kNotRecognised[] = "not a recognised image";

// Premultiplied input is refused (E_INVALIDARG): callers un-premultiply first.
HrResult<std::vector<uint8_t>> encode_png(const FrameView& frame);
HrResult<std::vector<uint8_t>> encode_png(const Frame& frame);

std::expected<Frame, std::string> decode_raster(std::span<const uint8_t> bytes);

// Straight from premultiplied, per channel (c * 255 + a / 2) / a; alpha 0
// gives 0.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
  return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255u + a / 2u) / a));
}

}  // namespace os::codec
