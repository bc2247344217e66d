#include "qel_engine/event_senders.h"

#include <gtest/gtest.h>

namespace qel_engine::event_senders {
namespace {

using qel_util::JsonValue;

ElementEventPayload json_payload(std::string_view text) {
  ElementEventPayload p;
  p.tag = kJsonPayloadTag;
  p.json = qel_util::json::parse(text).value();
  return p;
}

TEST(SendElementEvent, AnsweredDownloadRequestsNeedOkTrueAndAWholeId) {
  auto [endpoint, receiver] = engine_channel();
  DownloadCleanupRegistry registry;
  struct Case {
    const char* payload;
    bool marked;
  };
  const Case cases[] = {
      {R"({"ok": true, "id": 3})", true},
      {R"({"ok": false, "id": 3})", false},
      {R"({"ok": true, "id": 3.5})", false},
      {R"({"ok": true, "id": -1})", false},
      {R"({"ok": "true", "id": 3})", false},
  };
  uint32_t node = 0;
  for (const auto& c : cases) {
    send_element_event(endpoint.sender, registry, ++node, kDownloadAnsweredKind, json_payload(c.payload));
    EXPECT_EQ(registry.answered(node, 3), c.marked) << c.payload;
    auto event = receiver.try_recv();
    ASSERT_TRUE(event.has_value());  // forwarded whatever the bookkeeping did
    EXPECT_EQ(std::get<ElementEvent>(*event).node_id, node);
  }
}

TEST(SendElementEvent, DownloadOutcomesAreRecordedAndForwarded) {
  auto [endpoint, receiver] = engine_channel();
  DownloadCleanupRegistry registry;
  send_element_event(endpoint.sender, registry, 4, kDownloadOutcomeKind,
                     json_payload(R"({"id": "d1", "outcome": "finished", "bytes": 10})"));
  EXPECT_TRUE(registry.outcome_recorded(4, "d1"));
  send_element_event(endpoint.sender, registry, 4, kDownloadOutcomeKind, json_payload("[1]"));
  auto first = receiver.try_recv();
  auto second = receiver.try_recv();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::get<ElementEvent>(*second).payload.json, JsonValue(qel_util::json::JsonArray{JsonValue(1)}));
}

TEST(EventSenders, ASendToAStoppedEngineIsDropped) {
  auto [endpoint, receiver] = engine_channel();
  { EngineReceiver gone = std::move(receiver); }
  DownloadCleanupRegistry registry;
  send_element_event(endpoint.sender, registry, 1, 0, ElementEventPayload{});
  send_kind_33(endpoint.sender, 1, 2, 3.0f);
  send_kind_44(endpoint.sender);
  send_display_list(endpoint.sender, {DisplayRecord{}});
  send_kind_50(endpoint.sender, 1.0f, {});
  SUCCEED();
}

TEST(EventSenders, EachSendsOneEventOfItsKind) {
  auto [endpoint, receiver] = engine_channel();
  send_kind_33(endpoint.sender, 1, 2, 0.5f);
  send_display_list(endpoint.sender, std::vector<DisplayRecord>(3));
  send_kind_44(endpoint.sender);
  send_kind_50(endpoint.sender, 2.0f, {});
  std::vector<uint32_t> kinds;
  while (auto e = receiver.try_recv()) kinds.push_back(engine_event_kind(*e));
  EXPECT_EQ(kinds, (std::vector<uint32_t>{33, 47, 44, 50}));
}

TEST(NumberToId, Table) {
  EXPECT_EQ(number_to_id(JsonValue(7)), 7u);
  EXPECT_EQ(number_to_id(JsonValue(-0.0)), 0u);
  EXPECT_EQ(number_to_id(JsonValue(1e30)), UINT64_MAX);
  EXPECT_EQ(number_to_id(JsonValue(2.5)), std::nullopt);
  EXPECT_EQ(number_to_id(JsonValue(-3)), std::nullopt);
  EXPECT_EQ(number_to_id(JsonValue("3")), std::nullopt);
}

}  // namespace
}  // namespace qel_engine::event_senders
