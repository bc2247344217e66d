// Opening an animated image (GIF or WebP) frame by frame: the decoder of
// its format over the bytes, and how often the animation plays. The caller
// pulls the composed frames and times them; a still WebP answers none and
// is decoded as a still.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "os/codec/codec.h"

namespace qel_core::image::animation {

// The format codes callers tell from the first bytes.
inline constexpr uint8_t kGif = 2;
inline constexpr uint8_t kWebp = 3;

struct AnimationFrames {
  os::Ref<os::codec::AnimationSource> source;
  uint32_t loop_count = 0;  // plays in all; 0 is endless
};

// The frames of the bytes in format `format`; none for a WebP that does not
// animate; the decoder's text when it cannot open them, or "not an
// animation format" for another code. A GIF of one image opens (one frame);
// its repetition count n > 0 plays n + 1 times.
std::expected<std::optional<AnimationFrames>, std::string> open(std::span<const uint8_t> bytes, uint8_t format);

}  // namespace qel_core::image::animation
