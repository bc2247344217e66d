#include "qel_core/tree/optional_node_key.h"

#include <gtest/gtest.h>

namespace qel_core::tree {
namespace {

// The key word stands for none only as the all-ones word: every other key,
// 0 and the largest layout key included, is held and compares as itself,
// and the conversions to and from std::optional keep none and keys apart.
TEST(OptionalNodeKey, HoldsEveryKeyButTheReservedWordAndConvertsBothWays) {
  const OptionalNodeKey none;
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_EQ(std::optional<layout::NodeKey>(none), std::nullopt);
  EXPECT_EQ(none.value_or(7), 7u);
  EXPECT_THROW((void)none.value(), std::bad_optional_access);
  EXPECT_FALSE(none == layout::NodeKey{0});
  EXPECT_FALSE(none == ~layout::NodeKey{0}) << "the reserved word is no key of its own";

  for (const layout::NodeKey key : {layout::NodeKey{0}, layout::NodeKey{1}, layout::NodeKey{0xFFFFFFFE}}) {
    OptionalNodeKey held = key;
    EXPECT_TRUE(held.has_value()) << key;
    EXPECT_EQ(*held, key);
    EXPECT_TRUE(held == key);
    EXPECT_FALSE(held == key + 1);
    EXPECT_FALSE(held == std::nullopt);
    EXPECT_TRUE(held == std::optional<layout::NodeKey>(key));
    EXPECT_EQ(std::optional<layout::NodeKey>(held), key);
    EXPECT_TRUE(OptionalNodeKey(std::optional<layout::NodeKey>(key)) == held);
    held.reset();
    EXPECT_TRUE(held == none) << key;
  }
  EXPECT_TRUE(OptionalNodeKey(std::optional<layout::NodeKey>()) == none);
}

// The key is held in 32 bits: a key at or past the word that stands for
// none stops instead of reading as none or as another key.
TEST(OptionalNodeKey, AKeyTheWordCannotHoldStops) {
  for (const layout::NodeKey key : {layout::NodeKey{0xFFFFFFFF}, layout::NodeKey{0x100000000}, ~layout::NodeKey{0}}) {
    EXPECT_DEATH({ OptionalNodeKey held = key; (void)held; }, layout::kTooManyLayoutNodes) << key;
    EXPECT_DEATH({ OptionalNodeKey held; held.emplace(key); }, layout::kTooManyLayoutNodes) << key;
  }
}

}  // namespace
}  // namespace qel_core::tree
