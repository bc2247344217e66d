// A shader's uniform block as prop application fills it: the uniform
// words, the bindings of words to animated values (each with the animated
// value's id beside it), and the block's own animatable value, which a
// shader node's `value` sets either as a number or as an animated value.
#pragma once

#include <cstdint>
#include <vector>

namespace qel_core::shader {

// Component count 0 at this offset: the binding drives the block's
// animatable value, not a uniform word.
inline constexpr std::uint32_t kBlockValueOffset = 0xFFFFFFFF;

struct AnimatedBinding {
  std::uint32_t word_offset = 0;
  std::uint8_t components = 0;
  friend bool operator==(const AnimatedBinding&, const AnimatedBinding&) = default;
};

struct UniformBlock {
  std::vector<std::uint32_t> words;
  std::vector<AnimatedBinding> animated;
  // Parallel to `animated`.
  std::vector<std::uint32_t> animated_ids;
  float value = 0;
};

// Sets the block's animatable value; an animated one also binds the value
// to the animated value `animated_id`. A number is (number, false, 0); an
// animated value is (0, true, its id).
UniformBlock set_block_value(UniformBlock block, float value, bool animated, std::uint32_t animated_id);

}  // namespace qel_core::shader
