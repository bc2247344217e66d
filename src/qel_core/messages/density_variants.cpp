/*
 * Chooses which density variant of an `asset:/` image suits a display and builds its URL. Both the
 * plain text form and the image record forms go through one internal URL builder, which asks the
 * scale chooser first, so they agree on when a variant applies. The remaining functions turn sizes
 * into whole pixels, with one rounding rule behind both declared and logical sizes.
 */
#include "qel_core/messages/density_variants.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_core/ambient/ambient.h"

namespace qel_core::messages {

namespace {
struct Declared {
  uint8_t bit;
  float scale;
};
// Above 1x, smallest first.
constexpr Declared kScales[] = {
    {variant::k1_5x, 1.5f}, {variant::k2x, 2.0f}, {variant::k3x, 3.0f}, {variant::k4x, 4.0f}};
}  // namespace

// A default result means the plain URL. Otherwise the smallest declared scale that reaches `x`
// wins: with 3x and 4x declared, 3.5 gives 4. When none reaches it, the largest is used: with 1x
// and 2x declared, 3 gives 2.
ScaleChoice choose_scale_variant(std::string_view url, uint8_t variants, float x) {
  if (variants == 0) return {};
  if (!url.starts_with(kAssetScheme)) return {};
  if (url.find_first_of("#?") != std::string_view::npos) return {};
  if (x <= 1 && (variants & variant::k1x)) return {};
  // Zero marks "nothing reaches the ratio"; it can't clash with a table entry. A NaN ratio also
  // ends here, since every comparison with it is false.
  float chosen = 0;
  for (const Declared& d : kScales) {
    if ((variants & d.bit) && d.scale >= x) {
      chosen = d.scale;
      break;
    }
  }
  if (chosen == 0) {
    chosen = 1;
    // No break here: the table ascends, so the last match is the largest. Starting from 1 leaves a
    // mask with just the 1x bit on the plain URL.
    for (const Declared& d : kScales) {
      if (variants & d.bit) chosen = d.scale;
    }
  }
  if (chosen == 1) return {};
  return {true, chosen};
}

namespace {
// The variant's URL: "@", the scale and "x" put before the extension of the
// last path segment; none when no variant applies.
std::optional<std::string> variant_url(std::string_view u, uint8_t variants, float pixel_ratio) {
  ScaleChoice choice = choose_scale_variant(u, variants, pixel_ratio);
  if (!choice.use_variant) return std::nullopt;
  size_t name_start = u.rfind('/');
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  // The last dot of the whole URL may belong to a directory, as in `asset:/dir.beta/logo`, hence
  // the comparison with the start of the name.
  size_t dot = u.rfind('.');
  // A dot that starts the file name (or sits in a directory) is no extension.
  size_t ext = (dot != std::string_view::npos && dot > name_start) ? dot : u.size();
  // {} writes the shortest form of the float: "1.5", "2", "3", "4".
  return fmt::format("{}@{}x{}", u.substr(0, ext), choice.scale, u.substr(ext));
}
}  // namespace

SharedText scaled_asset_url(const SharedText& url, uint8_t variants, float pixel_ratio) {
  std::optional<std::string> variant = variant_url(*url, variants, pixel_ratio);
  if (!variant) return url;
  return std::make_shared<const std::string>(std::move(*variant));
}

ImageSource source_for_scale(const ImageSource& source, float pixel_ratio, VariantBits bits) {
  ImageSource copy = source;
  if (const std::optional<std::string> variant = variant_url(source.url, source.variants, pixel_ratio)) {
    copy.url = *variant;
  }
  if (bits == VariantBits::Clear) copy.variants = 0;
  return copy;
}

ResolvedImage variant_for_display(const ImageSource& source, float pixel_ratio) {
  std::optional<std::string> variant = variant_url(source.url, source.variants, pixel_ratio);
  if (!variant) return ResolvedImage{source.url, 1.0f};
  // The choice is made again from `source.url`, which the move above doesn't touch, so the scale
  // matches the URL.
  return ResolvedImage{std::move(*variant), choose_scale_variant(source.url, source.variants, pixel_ratio).scale};
}

std::expected<ResolvedImage, reactive::Failure> resolve_asset_image(ImageSource source) {
  auto ratio = ambient::property<float>(ambient::Property::PixelRatio);
  if (!ratio) return std::unexpected(std::move(ratio.error()));
  return variant_for_display(source, *ratio);
}

namespace {
constexpr double kLargestWhole = std::numeric_limits<int32_t>::max();
}  // namespace

int32_t whole_pixels(double value) {
  // NaN must leave first: it would pass both range checks and reach the cast, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= kLargestWhole) return std::numeric_limits<int32_t>::max();
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

namespace {
// Compared as double because a float can't hold 2147483647 exactly; 2147483648 is refused. NaN
// fails the first test.
bool counts(float n) { return n > 0 && static_cast<double>(n) <= kLargestWhole; }
}  // namespace

std::optional<std::array<int32_t, 2>> declared_whole_size(const ImageSource& source) {
  if (!source.size || source.variants == 0) return std::nullopt;
  if (!source.url.starts_with(kAssetScheme) || source.url.find_first_of("?#") != std::string::npos) return std::nullopt;
  if (!counts(source.size->width) || !counts(source.size->height)) return std::nullopt;
  return std::array<int32_t, 2>{whole_pixels(source.size->width), whole_pixels(source.size->height)};
}

std::array<int32_t, 2> logical_size(std::array<int32_t, 2> pixels, float scale) {
  // For example, 101 pixels at scale 2 are 50.5 and give 51.
  return {whole_pixels(static_cast<float>(pixels[0]) / scale), whole_pixels(static_cast<float>(pixels[1]) / scale)};
}

}  // namespace qel_core::messages
