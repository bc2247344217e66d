/*
 * Checks slot prop lookup against one small schema and an empty one.
 */
#include "qel_core/components/props/prop_schema.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::core::components::inline props {
namespace {

TEST(PropSchema, FindsSlotPropsOnly) {
  // "title" is listed twice: the kind 1 entry is passed over and the kind 2 entry answers.
  const std::vector<PropSchemaEntry> schema = {{"title", 1}, {"header", 2}, {"items", 4}, {"title", 2}};
  EXPECT_EQ(find_slot_prop(schema, "header"), "header");
  EXPECT_EQ(find_slot_prop(schema, "items"), "items");
  EXPECT_EQ(find_slot_prop(schema, "title"), "title");  // the later entry is a slot
  // Case counts, so "Header" does not match "header".
  EXPECT_EQ(find_slot_prop(schema, "Header"), std::nullopt);
  EXPECT_EQ(find_slot_prop(schema, "footer"), std::nullopt);
  EXPECT_EQ(find_slot_prop({}, "header"), std::nullopt);
}

}  // namespace
}  // namespace qel_core::core::components::props
