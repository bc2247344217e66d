/*
 * Checks uniform packing at two levels: `write_uniform` through a table of shapes per member type
 * and through a block that is too short, then `pack_uniforms` with and without a layout. Expected
 * words are compared as float bit patterns, so a value must match exactly and not just nearly.
 */
#include "qel_core/commands/shader_uniforms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace qel_core::commands {
namespace {

using Form = messages::UniformValue::Form;
using paint::AnimatedBinding;
using paint::BindingComponents;
using paint::UniformKind;
using messages::UniformValue;

UniformValue num(float v) { return {.form = Form::Number, .number = v}; }
UniformValue color(std::uint32_t rgba) { return {.form = Form::Color, .color = rgba}; }
UniformValue animated(std::uint32_t id) { return {.form = Form::Animated, .animated = id}; }
UniformValue list(std::vector<UniformValue> items) { return {.form = Form::List, .list = std::move(items)}; }
// Also covers plain zeros in the expected words, as the bit pattern of 0.0f is 0.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::shared_ptr<const std::string> text(const char* s) { return std::make_shared<const std::string>(s); }

// Runs each table row against a fresh zeroed block and compares the result phrase, the words and
// the bindings together. A refused row with `zero` therefore also proves that nothing was written
// before the refusal.
TEST(WriteUniform, EachMemberTypeTakesItsShapesAndRefusesTheRest) {
  struct Case {
    const char* what;
    UniformKind kind;
    // Read for array members only; the other kinds pass 0.
    std::uint32_t count;
    UniformValue value;
    std::optional<std::string_view> refused;
    std::vector<std::uint32_t> words;  // the first 8 words after the write
    std::vector<AnimatedBinding> bindings;
  };
  // Expected by refused rows, by fully animated values, which are bound and not written, and by
  // numbers that convert to 0.
  const std::vector<std::uint32_t> zero(8, 0);
  // Pads a short expectation to the block's eight words, so rows list just the leading words and
  // still check that the rest stayed zero.
  auto words = [](std::initializer_list<std::uint32_t> w) {
    std::vector<std::uint32_t> out(w);
    out.resize(8, 0);
    return out;
  };
  // The rows with the least obvious outcome are the arrays. In "array colour then number", opaque
  // red fills words 0 to 3 with 1, 0, 0, 1 before the number is refused, and those words stay. In
  // "array too long" the length check comes first, so nothing is written. In "vec4f list with
  // animated", word 1 stays 0 and gets a Float binding, while words 0, 2 and 3 hold their numbers.
  const Case cases[] = {
      {"f32 number", UniformKind::F32, 0, num(1.5f), {}, words({bits(1.5f)}), {}},
      {"f32 animated", UniformKind::F32, 0, animated(9), {}, zero, {{0, BindingComponents::Float}}},
      {"f32 colour", UniformKind::F32, 0, color(1), "a number or an animated value", zero, {}},
      {"u32 -5", UniformKind::U32, 0, num(-5), {}, zero, {}},
      {"u32 NaN", UniformKind::U32, 0, num(NAN), {}, zero, {}},
      {"u32 7.9", UniformKind::U32, 0, num(7.9f), {}, words({7}), {}},
      {"u32 1e10", UniformKind::U32, 0, num(1e10f), {}, words({0xFFFFFFFF}), {}},
      {"u32 animated", UniformKind::U32, 0, animated(2), {}, zero, {{0, BindingComponents::Unsigned}}},
      {"i32 3e9", UniformKind::I32, 0, num(3e9f), {}, words({0x7FFFFFFF}), {}},
      {"i32 -3e9", UniformKind::I32, 0, num(-3e9f), {}, words({0x80000000}), {}},
      {"i32 -2.7", UniformKind::I32, 0, num(-2.7f), {}, words({std::bit_cast<std::uint32_t>(-2)}), {}},
      {"i32 animated", UniformKind::I32, 0, animated(2), {}, zero, {{0, BindingComponents::Int}}},
      {"vec2f list", UniformKind::Vec2f, 0, list({num(1), animated(3)}), {}, words({bits(1)}),
       {{1, BindingComponents::Float}}},
      {"vec2f colour", UniformKind::Vec2f, 0, color(0xFF0000FF), "2 numbers", zero, {}},
      {"vec2f three", UniformKind::Vec2f, 0, list({num(1), num(2), num(3)}), "2 numbers", zero, {}},
      {"vec3f colour", UniformKind::Vec3f, 0, color(0x336699FF), {},
       words({bits(0x33 / 255.0f), bits(0x66 / 255.0f), bits(0x99 / 255.0f)}), {}},
      {"vec3f animated", UniformKind::Vec3f, 0, animated(5), {}, zero, {{0, BindingComponents::Float3}}},
      {"vec3f number", UniformKind::Vec3f, 0, num(1), "3 numbers or a color", zero, {}},
      {"vec3f nested list", UniformKind::Vec3f, 0, list({num(1), list({}), num(3)}), "3 numbers or a color", zero, {}},
      {"vec4f list with animated", UniformKind::Vec4f, 0, list({num(1), animated(7), num(3), num(4)}), {},
       words({bits(1), 0, bits(3), bits(4)}), {{1, BindingComponents::Float}}},
      {"vec4f colour", UniformKind::Vec4f, 0, color(0x00FF0080), {},
       words({0, bits(1), 0, bits(0x80 / 255.0f)}), {}},
      {"vec4f animated", UniformKind::Vec4f, 0, animated(5), {}, zero, {{0, BindingComponents::Float4}}},
      {"vec4f three", UniformKind::Vec4f, 0, list({num(1), num(2), num(3)}), "4 numbers or a color", zero, {}},
      {"array too long", UniformKind::Vec4fArray, 2, list({color(1), color(2), color(3)}),
       "at most as many items as the array has", zero, {}},
      {"array colour then number", UniformKind::Vec4fArray, 2, list({color(0xFF0000FF), num(5)}),
       "a list of colors or of 4 numbers", words({bits(1), 0, 0, bits(1)}), {}},
      {"array of two", UniformKind::Vec4fArray, 2, list({color(0x000000FF), list({num(1), num(2), num(3), num(4)})}),
       {}, words({0, 0, 0, bits(1), bits(1), bits(2), bits(3), bits(4)}), {}},
      {"array not a list", UniformKind::Vec4fArray, 2, color(1), "a list of colors or of 4 numbers", zero, {}},
  };
  for (const Case& c : cases) {
    paint::UniformBlock block;
    // Eight words hold exactly the two vec4f items of the longest array that is accepted here.
    block.words.assign(8, 0);
    EXPECT_EQ(write_uniform(block, c.kind, c.count, 0, c.value), c.refused) << c.what;
    EXPECT_EQ(block.words, c.words) << c.what;
    EXPECT_EQ(block.animated, c.bindings) << c.what;
    // The table does not list the ids, so this checks only that each binding has one.
    EXPECT_EQ(block.animated_ids.size(), block.animated.size()) << c.what;
  }
}

// A block that is too short counts as written, not refused, for plain and animated values alike.
TEST(WriteUniform, WordsPastTheBlockAreSkippedWithoutAMessage) {
  paint::UniformBlock block;
  block.words.assign(2, 0);
  // White writes 1.0 to four words; words 0 and 1 exist, and the writes to 2 and 3 are dropped.
  EXPECT_EQ(write_uniform(block, UniformKind::Vec4f, 0, 0, color(0xFFFFFFFF)), std::nullopt);
  EXPECT_EQ(block.words, (std::vector<std::uint32_t>{bits(1), bits(1)}));
  // Word 5 lies past the two-word block, so no binding may be recorded: the list would otherwise
  // point outside `words`.
  EXPECT_EQ(write_uniform(block, UniformKind::F32, 0, 5, animated(1)), std::nullopt);
  EXPECT_TRUE(block.animated.empty());
}

// Mixes one accepted value with three that are refused for different reasons, to show that a
// refusal does not stop the values after it.
TEST(PackUniforms, NamesFindTheirMembersAndEveryRefusalIsOneMessage) {
  auto layout = std::make_shared<paint::ShaderLayout>();
  // Byte offsets 0, 16 and 32 become words 0, 4 and 8. The three array items take words 8 to 19,
  // which fills the 20-word block.
  layout->members = {{UniformKind::Vec4f, 0, text("color"), 0},
                     {UniformKind::Vec2f, 0, text("size"), 16},
                     {UniformKind::Vec4fArray, 3, text("stops"), 32}};
  layout->size = 82;  // rounded down to 20 words
  std::vector<std::string> messages;
  // The name strings are separate allocations from those in the layout, so members are found by
  // their text and not by pointer.
  paint::UniformBlock block =
      pack_uniforms(layout,
                    {{text("color"), list({num(1), animated(7), num(3), num(4)})},
                     {text("size"), color(0xFFFFFFFF)},
                     {text("missing"), num(1)},
                     {text("stops"), list({color(1), color(2), color(3), color(4)})}},
                    messages);
  EXPECT_EQ(block.words.size(), 20u);
  EXPECT_EQ(block.layout, layout);
  EXPECT_EQ(block.words[0], bits(1));
  EXPECT_EQ(block.words[2], bits(3));
  // The second item of `color` is animated, so its binding sits at word 0 + 1, with id 7 in the
  // parallel list.
  EXPECT_EQ(block.animated, (std::vector<AnimatedBinding>{{1, BindingComponents::Float}}));
  EXPECT_EQ(block.animated_ids, (std::vector<std::uint32_t>{7}));
  // Messages come in the order of the uniforms passed in, not of the layout's members: `missing`
  // stands between `size` and `stops`. The type name of an array includes its item count.
  EXPECT_EQ(messages, (std::vector<std::string>{"uniform `size` is a `vec2f`: it takes 2 numbers",
                                                "uniform `missing`: `struct Uniforms` has no such member",
                                                "uniform `stops` is a `array<vec4f, 3>`: it takes at most as many "
                                                "items as the array has"}));
}

// A null layout gives a block without words and one message for each uniform, instead of a single
// message for the shader.
TEST(PackUniforms, AShaderWithoutUniformsRefusesEveryName) {
  std::vector<std::string> messages;
  paint::UniformBlock block = pack_uniforms(nullptr, {{text("a"), num(1)}, {text("b"), num(2)}}, messages);
  EXPECT_TRUE(block.words.empty());
  EXPECT_EQ(messages, (std::vector<std::string>{"uniform `a`: the shader declares no `struct Uniforms`",
                                                "uniform `b`: the shader declares no `struct Uniforms`"}));
}

}  // namespace
}  // namespace qel_core::commands
