// libFuzzer target: the decode threads' whole path for an image source's
// bytes (`decode_image`): SVG and SVGZ rasterised, GIF and WebP
// animations, the system codec and the raster fallback, at a few decode
// sizes and with and without animation. Nothing crashes or hangs, no decode
// passes its memory budget (the fuzz build's is 512 MiB, under the
// fuzzer's limit of 2 GiB), and a decoded frame is as large as it says.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel_platform_windows/image/animation.h"
#include "qel_platform_windows/image/decode.h"
#include "testing/fuzz/finding.h"

namespace qel_platform_windows::image {

// Frames are drawn through bitmaps that UI threads make from them; this
// program has no UI thread, so a frame's end has no bitmap to release.
ImageFrame::~ImageFrame() = default;

}  // namespace qel_platform_windows::image

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace image = qel_platform_windows::image;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const std::uint32_t decode_size : {0u, 64u}) {
    for (const bool still_only : {false, true}) {
      auto decoded = image::decode_image({bytes, nullptr, decode_size, still_only});
      if (!decoded) continue;
      const image::ImageFrame& f = *decoded->first_frame;
      if (f.pixels.size() != static_cast<std::size_t>(f.width) * f.height * 4) {
        qel_testing::fuzz::finding("image_decode_fuzzer", "a frame's pixels are not its size");
      }
    }
  }
  return 0;
}
