// A shader's uniform block as prop application fills it: the compiled
// shader's layout of `struct Uniforms`, the uniform words, the bindings of
// words to animated values (each with the animated value's id beside it),
// and the block's own animatable value, which a shader node's `value` sets
// either as a number or as an animated value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel_core::paint {

// The member types of a shader's `struct Uniforms`.
enum class UniformKind : std::uint32_t { F32 = 0, I32, U32, Vec2f, Vec3f, Vec4f, Vec4fArray };

struct UniformMember {
  UniformKind kind = UniformKind::F32;
  // The length of an array member.
  std::uint32_t count = 0;
  std::shared_ptr<const std::string> name;
  // Byte offset inside the structure, a multiple of 4.
  std::uint32_t offset = 0;
};

// What compiling a shader tells of its uniforms: the members in declaration
// order and the structure's size in bytes. Shared between threads.
struct ShaderLayout {
  std::vector<UniformMember> members;
  std::uint32_t size = 0;
};
using SharedShaderLayout = std::shared_ptr<const ShaderLayout>;

// What an animated binding writes each frame at its word.
enum class BindingComponents : std::uint8_t { Float = 0, Int = 1, Unsigned = 2, Float3 = 3, Float4 = 4 };

// At this offset a binding drives the block's animatable value, not a
// uniform word.
inline constexpr std::uint32_t kBlockValueOffset = 0xFFFFFFFF;

struct AnimatedBinding {
  std::uint32_t word_offset = 0;
  BindingComponents components = BindingComponents::Float;
  friend bool operator==(const AnimatedBinding&, const AnimatedBinding&) = default;
};

struct UniformBlock {
  SharedShaderLayout layout;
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

}  // namespace qel_core::paint
