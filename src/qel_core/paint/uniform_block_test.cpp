/*
 * Checks that setting a block's value as a plain number leaves its bindings alone, while setting
 * it as animated appends one binding and one id, with the words untouched throughout.
 */
#include "qel_core/paint/uniform_block.h"

#include <gtest/gtest.h>

namespace qel_core::paint {
namespace {

TEST(SetBlockValue, ANumberSetsTheValueAndAnAnimatedValueBindsItBesideTheUniforms) {
  UniformBlock block;
  block.words = {1, 2, 3};
  block.animated = {{1, BindingComponents::Unsigned}};
  block.animated_ids = {40};
  // The id 99 comes with the animated flag false, so it must not turn up in animated_ids.
  block = set_block_value(std::move(block), 0.75f, false, 99);
  EXPECT_EQ(block.value, 0.75f);
  EXPECT_EQ(block.animated, (std::vector<AnimatedBinding>{{1, BindingComponents::Unsigned}})) << "a number binds nothing";
  EXPECT_EQ(block.animated_ids, (std::vector<std::uint32_t>{40}));

  block = set_block_value(std::move(block), 0, true, 7);
  EXPECT_EQ(block.value, 0);
  EXPECT_EQ(block.animated, (std::vector<AnimatedBinding>{{1, BindingComponents::Unsigned}, {kBlockValueOffset, BindingComponents::Float}}));
  EXPECT_EQ(block.animated_ids, (std::vector<std::uint32_t>{40, 7})) << "the ids stay parallel to the bindings";
  EXPECT_EQ(block.words, (std::vector<std::uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qel_core::paint
