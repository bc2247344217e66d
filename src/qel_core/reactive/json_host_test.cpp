/*
 * Covers handle numbering, the scalar read from each kind of node, and the stop on a nested
 * borrow.
 */
#include "qel_core/reactive/json_host.h"

#include <gtest/gtest.h>

namespace qel_core::element::json_host {
namespace {

TEST(JsonHost, HandlesArePositionsInAppendOrder) {
  JsonHost host;
  EXPECT_EQ(push_node(host, JsonValue(qel_util::json::JsonObject{{"a", 1}})), 0u);
  EXPECT_EQ(push_node(host, Empty{}), 1u);
  auto shared = reactive::make_value<int>(5);
  EXPECT_EQ(push_node(host, shared), 2u);
  // One count is the local's and one the node's: the list holds the same value, not a copy of it.
  EXPECT_EQ(shared.use_count(), 2u);
  const JsonValue* a = std::get<JsonValue>(host.node(0)).get("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->as_u64(), 1u);
  EXPECT_TRUE(std::holds_alternative<Empty>(host.node(1)));
}

TEST(JsonHost, ScalarsOfEachKind) {
  using K = HostScalar::Kind;
  using qel_util::json::JsonArray;
  using qel_util::json::JsonObject;
  JsonHost host;
  struct Case {
    JsonHostNode node;
    HostScalar expected;
  };
  // The large integer is -(2^53 + 1), which no double can hold; it lies halfway between two
  // doubles and rounds to -9007199254740992. The last five cases pair near misses of a date, and
  // nodes that are not JSON, with the default Null.
  const Case cases[] = {
      {JsonValue(nullptr), {}},
      {JsonValue(true), {K::Bool, true, 0, {}}},
      {JsonValue(3), {K::Number, false, 3.0, {}}},
      {JsonValue(int64_t(-9007199254740993)), {K::Number, false, -9007199254740992.0, {}}},
      {JsonValue(2.5), {K::Number, false, 2.5, {}}},
      {JsonValue("text"), {K::String, false, 0, "text"}},
      {JsonValue(JsonArray{JsonValue(1)}), {}},
      {JsonValue(JsonObject{{"$date", 1000}, {"other", "x"}}), {K::Date, false, 1000.0, {}}},
      {JsonValue(JsonObject{{"$date", "1000"}}), {}},
      {JsonValue(JsonObject{{"date", 1000}}), {}},
      {Empty{}, {}},
      {reactive::make_value<int>(1), {}},
  };
  for (const Case& c : cases) {
    // The list starts empty, so the handle equals the case's index and names the failing case in
    // the message.
    uint32_t handle = push_node(host, c.node);
    EXPECT_EQ(read_scalar(host, handle), c.expected) << handle;
  }
  EXPECT_EQ(host.size(), std::size(cases));  // reading appends nothing
}

// with_nodes sets the flag before calling the lambda, so the push inside meets it and ends the
// process, which the death test runs apart from this one.
TEST(JsonHostDeathTest, AppendingWhileBorrowedStops) {
  JsonHost host;
  EXPECT_DEATH(host.with_nodes([&](std::vector<JsonHostNode>&) { push_node(host, Empty{}); }), "already borrowed");
}

}  // namespace
}  // namespace qel_core::element::json_host
