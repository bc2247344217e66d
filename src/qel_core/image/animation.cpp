#include "qel_core/image/animation.h"

namespace qel_core::image::animation {

namespace {
// The still answer of the codec for a WebP without animation.
constexpr std::string_view kStill = "not an animation";
}  // namespace

std::expected<std::optional<AnimationFrames>, std::string> open(std::span<const uint8_t> bytes, uint8_t format) {
  if (format != kGif && format != kWebp) return std::unexpected(std::string("not an animation format"));
  const bool gif = format == kGif;
  auto source = os::codec::open_animation(bytes, gif ? os::codec::AnimationKind::gif : os::codec::AnimationKind::webp);
  if (!source) {
    if (!gif && source.error() == kStill) return std::nullopt;
    return std::unexpected(std::move(source.error()));
  }
  // A GIF's NETSCAPE count n repeats the first play n times; WebP stores
  // its plays.
  const uint32_t stored = (*source)->loop_count();
  const uint32_t loops = gif && stored > 0 && stored < UINT32_MAX ? stored + 1 : stored;
  return AnimationFrames{std::move(*source), loops};
}

}  // namespace qel_core::image::animation
