/*
 * Pins the layout of joined keys: "slot" and "header" give 4 + 1 + 6 = 11 characters, and two
 * empty names leave the separator alone.
 */
#include "qel_core/components/props/join_key.h"

#include <gtest/gtest.h>

namespace qel_core::components {
namespace {

TEST(JoinKey, TheSeparatorKeepsSplitsOfTheSameLettersApart) {
  const messages::SharedText key = join_key("slot", "header");
  ASSERT_EQ(key->size(), 11u);
  EXPECT_EQ((*key)[4], '\x1f');
  EXPECT_EQ(*key, std::string("slot\x1f" "header"));
  EXPECT_NE(*join_key("ab", "c"), *join_key("a", "bc"));
  EXPECT_EQ(*join_key("", ""), "\x1f");
}

}  // namespace
}  // namespace qel_core::components
