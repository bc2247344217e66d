/*
 * Checks the name table at fixed ids, then both lookups against each other over the whole table,
 * and last the stop on an id outside it.
 */
#include "qel_core/style/property.h"

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

TEST(PropertyName, NamesAndLookupsAgree) {
  // The round trip below would still pass if two names were swapped, so these fixed pairs pin the
  // order.
  EXPECT_EQ(property_name(PropertyId(0)), "display");
  EXPECT_EQ(property_name(PropertyId(1)), "boxSizing");
  EXPECT_EQ(property_name(PropertyId(13)), "width");
  EXPECT_EQ(property_name(PropertyId(127)), "opacity");
  EXPECT_EQ(property_name(PropertyId(157)), "verticalAlign");
  for (size_t i = 0; i < kPropertyCount; ++i) {
    EXPECT_EQ(property_from_name(property_name(PropertyId(i))), PropertyId(i)) << i;
  }
}

TEST(PropertyNameDeathTest, AnIdPastTheTableStops) {
  EXPECT_DEATH(property_name(PropertyId(158)), "a style property id outside the property table");
  EXPECT_DEATH(property_name(PropertyId(255)), "a style property id outside the property table");
}

}  // namespace
}  // namespace qel_core::style
