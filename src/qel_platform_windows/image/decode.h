// Image decoding for the decode threads: the bytes of one image source to a
// `DecodedImage` of premultiplied BGRA frames that drawing takes as they
// are. Tried in order: preloaded RGBA pixels, SVG (or SVGZ) rasterised in
// software, the system codec, and the general raster decoder when the
// system codec fails. Stateless and reentrant: any number of decode threads
// call it at once; it never touches a window or a graphics device.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>


namespace qel_platform_windows::image {

inline constexpr uint32_t kMaxRasterSide = 8192;
inline constexpr uint64_t kMaxSvgPixels = 16'777'216;  // 4096 x 4096
inline constexpr char kLogTarget[] = "qel_platform_windows::image";
inline constexpr char kWrongRgbaSize[] = "RGBA of the wrong size";

// The key of a decoded image in the cache: the text form of the resolved
// source, the decode size and whether only a still was asked for.
struct DecodeKey {
  std::string source;
  uint32_t decode_size = 0;
  bool still_only = false;
  friend bool operator==(const DecodeKey&, const DecodeKey&) = default;
};

// One decoded frame: premultiplied BGRA rows of width x 4 bytes, top row
// first. Shared between the decode threads and the UI threads.
//
// UI threads draw it through bitmaps of their own (frame_bitmap.h): the
// frame remembers the dispatcher windows of the threads that hold one, so
// that its end (or its image's removal from the cache) tells each to drop
// it, and the cache entry that owns it, which the first bitmap is charged to.
struct ImageFrame {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  uint64_t id = 0;  // process-wide, in order of making

  std::mutex bitmap_mutex;
  std::vector<uint64_t> bitmap_holders;  // guarded by bitmap_mutex: dispatcher window handles
  std::optional<DecodeKey> owner;        // guarded by bitmap_mutex: set by the cache's insert
  std::atomic<bool> has_bitmaps{false};
  std::atomic<bool> charged{false};

  ImageFrame() = default;
  ImageFrame(const ImageFrame&) = delete;
  ImageFrame& operator=(const ImageFrame&) = delete;
  ~ImageFrame();
};

// The natural size: pixels for rasters, the document's own units for SVG.
struct NaturalSize {
  enum class Kind : uint32_t { pixels = 0, vector = 1 } kind = Kind::pixels;
  uint32_t width = 0, height = 0;       // pixels
  float vector_width = 0, vector_height = 0;  // vector
  friend bool operator==(const NaturalSize&, const NaturalSize&) = default;
};

struct ImageAnimation;  // animation.h

struct DecodedImage {
  std::shared_ptr<ImageFrame> first_frame;
  std::shared_ptr<ImageAnimation> animation;  // none for still images
  NaturalSize natural_size;
  uint64_t byte_estimate = 0;  // the memory the image holds
};

// Straight RGBA pixels that came with a source, yielded on demand.
struct PreloadedPixels {
  std::function<std::optional<std::vector<uint8_t>>()> provider;
  uint32_t width = 0, height = 0;
};

struct DecodeInput {
  std::span<const uint8_t> bytes;
  const PreloadedPixels* preloaded = nullptr;
  uint32_t decode_size = 0;  // the longest side the consumer draws; 0 unknown
  bool still_only = false;
};

std::expected<DecodedImage, std::string> decode_image(const DecodeInput& input);

// The size limit of rasters: the decode size capped at 8192 (8192 when 0);
// a longer side than that scales both sides down to fit (each at least 1).
std::pair<uint32_t, uint32_t> fit_decode_size(uint32_t width, uint32_t height, uint32_t decode_size);

// [r, g, b, a] to [(b·a + 127) / 255, (g·a + 127) / 255, (r·a + 127) / 255, a]
// in place, over whole pixels.
void premultiply_rgba(std::span<uint8_t> pixels);

std::shared_ptr<ImageFrame> new_frame(std::vector<uint8_t> bgra, uint32_t width, uint32_t height);
std::shared_ptr<ImageFrame> frame_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

}  // namespace qel_platform_windows::image
