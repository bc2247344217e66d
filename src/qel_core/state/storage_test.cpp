/*
 * Checks that reading through an empty handle makes a storage, that answers are copies, and that
 * reads leave the write count alone.
 */
#include "qel_core/state/storage.h"

#include <gtest/gtest.h>

namespace qel_core::runtime::storage {
namespace {

TEST(GetItem, AnEmptyHandleGetsAStorageOfItsOwnAndReadsCopies) {
  SharedStorage first;
  EXPECT_EQ(get_item(first, "qel.window:main"), std::nullopt);
  ASSERT_TRUE(first) << "the storage is made on first use";
  first->set("qel.window:main", "{}");
  // Read before the second `set`, so this answer must still be "{}" afterwards.
  const std::optional<std::string> read = get_item(first, "qel.window:main");
  first->set("qel.window:main", "{\"mode\":\"normal\"}");
  EXPECT_EQ(read, "{}") << "the answer is a copy";
  EXPECT_EQ(get_item(first, "qel.window:main"), "{\"mode\":\"normal\"}");
  EXPECT_EQ(get_item(first, "qel.window:"), std::nullopt) << "keys match whole";

  SharedStorage second;
  (void)get_item(second, "x");
  // The second storage is made later from the same counter, so its number is larger.
  EXPECT_GT(second->id(), first->id()) << "each storage has its own number";
  EXPECT_EQ(first->writes(), 2u) << "reading writes nothing";
}

}  // namespace
}  // namespace qel_core::runtime::storage
