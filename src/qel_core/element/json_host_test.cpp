#include "qel_core/element/json_host.h"

#include <gtest/gtest.h>

namespace qel_core::element::json_host {
namespace {

TEST(JsonHost, HandlesArePositionsInAppendOrder) {
  JsonHost host;
  EXPECT_EQ(push_node(host, JsonValue(qel_util::json::JsonObject{{"a", 1}})), 0u);
  EXPECT_EQ(push_node(host, Empty{}), 1u);
  auto shared = reactive::make_value<int>(5);
  EXPECT_EQ(push_node(host, shared), 2u);
  EXPECT_EQ(shared.use_count(), 2u);
  const JsonValue* a = std::get<JsonValue>(host.node(0)).get("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->as_u64(), 1u);
  EXPECT_TRUE(std::holds_alternative<Empty>(host.node(1)));
}

TEST(JsonHostDeathTest, AppendingWhileBorrowedStops) {
  JsonHost host;
  EXPECT_DEATH(host.with_nodes([&](std::vector<JsonHostNode>&) { push_node(host, Empty{}); }), "already borrowed");
}

}  // namespace
}  // namespace qel_core::element::json_host
