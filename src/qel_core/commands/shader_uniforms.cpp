/*
 * Converts loosely typed uniform values into the 32-bit words of a shader's block. `pack_uniforms`
 * sizes the block from the layout, finds each value's member by name and hands it to
 * `write_uniform`, which picks the accepted shapes by member type. Plain numbers and colors end up
 * in `put`, animated values in `bind`, and both drop a word that starts past the block. A refusal
 * travels back as a phrase, which `pack_uniforms` builds into a message before going on to the
 * next value.
 */
#include "qel_core/commands/shader_uniforms.h"

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qel_core::commands {

namespace {

using Form = messages::UniformValue::Form;
using paint::BindingComponents;
using paint::UniformKind;

constexpr std::string_view kTakesNumber = "a number or an animated value";
constexpr std::string_view kTakes2 = "2 numbers";
constexpr std::string_view kTakes3 = "3 numbers or a color";
constexpr std::string_view kTakes4 = "4 numbers or a color";
constexpr std::string_view kTakesAtMost = "at most as many items as the array has";
constexpr std::string_view kTakesList = "a list of colors or of 4 numbers";

// Takes raw bits, so float, signed and unsigned members share the one word array; callers do the
// bit cast.
void put(paint::UniformBlock& block, std::uint32_t word, std::uint32_t bits) {
  if (word < block.words.size()) block.words[word] = bits;
}

void put_float(paint::UniformBlock& block, std::uint32_t word, float value) {
  put(block, word, std::bit_cast<std::uint32_t>(value));
}

void bind(paint::UniformBlock& block, std::uint32_t word, BindingComponents components, std::uint32_t id) {
  if (word >= block.words.size()) return;
  // The two lists run in parallel: entry i of `animated_ids` is the source for entry i of
  // `animated`, so they must grow together.
  block.animated.push_back({word, components});
  block.animated_ids.push_back(id);
}

// Truncation toward zero with NaN at 0 and the limits kept.
std::int32_t to_i32(float v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^31 because the largest int32, 2147483647, has no exact float. Casting a float
  // outside the target's range is undefined behavior, so the limits are handled before the cast:
  // 3e9 gives 2147483647.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::uint32_t to_u32(float v) {
  // Negative input ends at 0 rather than wrapping: -5 gives 0, and 7.9 gives 7.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Colors are packed as 0xRRGGBBAA, so shift 24 is red and shift 0 alpha. For 0x336699FF, red is
// 0x33 / 255 = 0.2.
float channel(std::uint32_t rgba, int shift) { return static_cast<float>((rgba >> shift) & 0xFF) / 255.0f; }

// A list of exactly `n` numbers or animated values, written from `word` on.
bool write_floats(paint::UniformBlock& block, std::uint32_t word, std::size_t n, const messages::UniformValue& value) {
  if (value.form != Form::List || value.list.size() != n) return false;
  // All items are checked before the first is written, so a refused list leaves neither words nor
  // bindings behind.
  for (const messages::UniformValue& item : value.list) {
    if (item.form != Form::Number && item.form != Form::Animated) return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const messages::UniformValue& item = value.list[i];
    if (item.form == Form::Number) {
      put_float(block, word + i, item.number);
    } else {
      // Each animated item gets a one-float binding at its own word, so a list can mix fixed and
      // moving components.
      bind(block, word + i, BindingComponents::Float, item.animated);
    }
  }
  return true;
}

}  // namespace

std::string uniform_type_name(UniformKind kind, std::uint32_t count) {
  switch (kind) {
    case UniformKind::F32: return "f32";
    case UniformKind::I32: return "i32";
    case UniformKind::U32: return "u32";
    case UniformKind::Vec2f: return "vec2f";
    case UniformKind::Vec3f: return "vec3f";
    case UniformKind::Vec4f: return "vec4f";
    case UniformKind::Vec4fArray: return fmt::format("array<vec4f, {}>", count);
  }
  return "f32";
}

// The returned view points at one of the constant phrases above, so it stays valid after the call.
std::optional<std::string_view> write_uniform(paint::UniformBlock& block, UniformKind kind, std::uint32_t count,
                                              std::uint32_t word, const messages::UniformValue& value) {
  switch (kind) {
    case UniformKind::F32:
    case UniformKind::I32:
    case UniformKind::U32: {
      const BindingComponents components = kind == UniformKind::F32   ? BindingComponents::Float
                                           : kind == UniformKind::I32 ? BindingComponents::Int
                                                                      : BindingComponents::Unsigned;
      if (value.form == Form::Animated) {
        bind(block, word, components, value.animated);
        return std::nullopt;
      }
      if (value.form != Form::Number) return kTakesNumber;
      if (kind == UniformKind::F32) {
        put_float(block, word, value.number);
      } else if (kind == UniformKind::I32) {
        put(block, word, std::bit_cast<std::uint32_t>(to_i32(value.number)));
      } else {
        put(block, word, to_u32(value.number));
      }
      return std::nullopt;
    }
    case UniformKind::Vec2f:
      if (write_floats(block, word, 2, value)) return std::nullopt;
      return kTakes2;
    case UniformKind::Vec3f:
    case UniformKind::Vec4f: {
      const bool four = kind == UniformKind::Vec4f;
      if (value.form == Form::Color) {
        put_float(block, word, channel(value.color, 24));
        put_float(block, word + 1, channel(value.color, 16));
        put_float(block, word + 2, channel(value.color, 8));
        // A three-component member drops the color's alpha; the word after it may belong to
        // another member.
        if (four) put_float(block, word + 3, channel(value.color, 0));
        return std::nullopt;
      }
      if (value.form == Form::Animated) {
        // One id drives the whole vector here, unlike an animated item inside a list, which drives
        // a single component.
        bind(block, word, four ? BindingComponents::Float4 : BindingComponents::Float3, value.animated);
        return std::nullopt;
      }
      if (write_floats(block, word, four ? 4 : 3, value)) return std::nullopt;
      return four ? kTakes4 : kTakes3;
    }
    case UniformKind::Vec4fArray: {
      if (value.form != Form::List) return kTakesList;
      // A shorter or empty list is accepted and leaves the remaining items' words as they were.
      if (value.list.size() > count) return kTakesAtMost;
      for (std::uint32_t i = 0; i < value.list.size(); ++i) {
        // Items lie four words apart, so item 2 of an array at word 8 starts at word 16. The inner
        // phrase is replaced by the array's own, since the refusal concerns the list as a whole.
        if (write_uniform(block, UniformKind::Vec4f, 0, word + 4 * i, value.list[i])) return kTakesList;
      }
      return std::nullopt;
    }
  }
  return kTakesNumber;
}

paint::UniformBlock pack_uniforms(const paint::SharedShaderLayout& layout, const messages::UniformList& uniforms,
                                  std::vector<std::string>& messages) {
  paint::UniformBlock block;
  block.layout = layout;
  // Integer division drops a partial last word, and the zero fill is what refused, unnamed and
  // animated members keep.
  block.words.assign(layout ? layout->size / 4 : 0, 0);
  for (const messages::UniformBinding& uniform : uniforms) {
    const std::string_view name = uniform.name ? std::string_view(*uniform.name) : std::string_view();
    if (!layout || layout->members.empty()) {
      messages.push_back(fmt::format(fmt::runtime(kNoUniformsStruct), name));
      continue;
    }
    const paint::UniformMember* member = nullptr;
    for (const paint::UniformMember& m : layout->members) {
      // The pointer comparison comes first and settles a shared name string without reading its
      // text.
      if (m.name == uniform.name || (m.name && *m.name == name)) {
        member = &m;
        break;
      }
    }
    if (!member) {
      messages.push_back(fmt::format(fmt::runtime(kNoSuchMember), name));
      continue;
    }
    // Member offsets are in bytes, block words are four bytes each: offset 32 is word 8.
    if (std::optional<std::string_view> refused =
            write_uniform(block, member->kind, member->count, member->offset / 4, uniform.value)) {
      messages.push_back(
          fmt::format(fmt::runtime(kWrongUniformShape), name, uniform_type_name(member->kind, member->count), *refused));
    }
  }
  return block;
}

}  // namespace qel_core::commands
