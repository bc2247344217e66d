// Density variants of `asset:/` images.
//
// An application ships a plain image and variants whose file names carry
// "@", the scale and "x" before the extension, and declares which scales
// exist. The image services load the variant that suits the current
// `pixelRatio` and tell the drawing code the scale the bitmap was made at.
// The pixel ratio is read through its ambient memo with tracking, so a
// computation that resolves an image re-runs when the window moves to a
// display of another density.
#pragma once

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/reactive/reactive.h"

namespace qel_core::messages {

inline constexpr std::string_view kAssetScheme = "asset:/";

// Declared scale variants.
namespace variant {
inline constexpr uint8_t k1x = 0x01;  // the plain URL
inline constexpr uint8_t k1_5x = 0x02;
inline constexpr uint8_t k2x = 0x04;
inline constexpr uint8_t k3x = 0x08;
inline constexpr uint8_t k4x = 0x10;
}  // namespace variant

using SharedText = std::shared_ptr<const std::string>;

struct ScaleChoice {
  bool use_variant = false;
  float scale = 1;
  friend bool operator==(const ScaleChoice&, const ScaleChoice&) = default;
};

struct ImageSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

struct ImageSource {
  std::string url;
  uint8_t variants = 0;
  // Shared parts that resolution only releases.
  std::shared_ptr<const void> first_part;
  std::shared_ptr<const void> second_part;
  // The natural size in layout units, when the script gave one.
  std::optional<ImageSize> size;
  // The bytes of a `blob:` URL, read on the engine thread in place of the
  // URL (which is then empty): the URL names the script's object and means
  // nothing to other threads.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct ResolvedImage {
  std::string url;
  float scale = 1;
};

ScaleChoice choose_scale_variant(std::string_view url, uint8_t variants, float pixel_ratio);
// The variant's URL, or the given text itself when no variant is used.
SharedText scaled_asset_url(const SharedText& url, uint8_t variants, float pixel_ratio);
// A copy of the record for a display scale: its URL the variant's when one
// applies (the same text otherwise), its shared parts and bytes shared with
// the record. `Keep` leaves the declared variants in the copy; `Clear`
// empties them, so the copy is not scaled again.
enum class VariantBits : uint8_t { Keep, Clear };
ImageSource source_for_scale(const ImageSource& source, float pixel_ratio, VariantBits bits);
// The URL to load for a display of `pixel_ratio` and the scale its bitmap
// was made at: the variant's, or the source's own URL at 1.
ResolvedImage variant_for_display(const ImageSource& source, float pixel_ratio);
// Reads `pixelRatio` with tracking; fails when the core has not set the
// environment.
std::expected<ResolvedImage, reactive::Failure> resolve_asset_image(ImageSource source);

// The size an imported image declares for the size questions of the
// script: only an `asset:/` URL without "?" or "#" that declares at least
// one scale has one, and only when both numbers are greater than 0 and at
// most 2147483647; each is rounded to the nearest integer, halves away
// from zero.
std::optional<std::array<int32_t, 2>> declared_whole_size(const ImageSource& source);
// A size in whole pixels: rounded half away from zero, held to the i32
// range; NaN gives 0.
int32_t whole_pixels(double value);
// A bitmap's size in pixels as the display's units for the scale it was
// made at: each divided as f32, rounded half away from zero, held to the
// i32 range (NaN 0).
std::array<int32_t, 2> logical_size(std::array<int32_t, 2> pixels, float scale);

}  // namespace qel_core::messages
