/*
 * Checks the event helpers and the download registry behind them by driving both and looking at
 * what comes out. Where an engine is needed, a channel takes its place: the helpers send into one
 * end, and the test reads or destroys the other. The registry checks turn on `teardown`: entries
 * released before it come back together in its result, while an entry released after it comes back
 * from the release call itself. One test also steps the core, to tie the stop requests it makes to
 * the entries their answers release.
 */
#include "qel_engine/event_senders.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/net/downloads.h"

namespace qel_engine::event_senders {
namespace {

using qel_core::ambient::Display;
using qel_core::messages::ElementEventMessage;
using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;
using qel_core::messages::EngineReceiver;
using qel_core::records::ElementEvent;
using qel_core::records::EventKind;
using qel_core::records::Json;
using qel_util::JsonValue;

// The text must be valid JSON, since `value()` is taken without a check. The event is filled in
// member order: payload, target node, kind.
ElementEvent json_event(NodeId node, EventKind kind, std::string_view text) {
  return ElementEvent{Json{qel_util::json::parse(text).value()}, node, kind};
}

// The element event of a received EngineEvent, or null.
const ElementEvent* element_event_of(const EngineEvent& event) {
  // The result points into `event`, so it may be used only while that event lives and is not moved
  // from.
  const auto* message = event.get_if<ElementEventMessage>();
  return message != nullptr ? &message->event : nullptr;
}

TEST(SendElementEvent, AnsweredDownloadRequestsNeedOkTrueAndAWholeId) {
  auto [sender, receiver] = qel_util::channel<EngineEvent>();
  DownloadCleanupRegistry registry;
  struct Case {
    const char* payload;
    bool marked;
  };
  // After the good first row, each row breaks one condition: `ok` is false, the id 3.5 is not
  // whole, the id -1 is negative, and `ok` is the text "true" instead of the boolean.
  const Case cases[] = {
      {R"({"ok": true, "id": 3})", true},
      {R"({"ok": false, "id": 3})", false},
      {R"({"ok": true, "id": 3.5})", false},
      {R"({"ok": true, "id": -1})", false},
      {R"({"ok": "true", "id": 3})", false},
  };
  // The node number goes up with each row, so the target check proves that the event read belongs
  // to this row.
  uint32_t node = 0;
  for (const auto& c : cases) {
    // Request 3 is tracked anew in each row, because the reply of the first row removes it and the
    // later rows expect to find it still there.
    registry.track_request(3, ++node, "d");
    send_element_event(sender, registry, json_event(node, kDownloadAnsweredKind, c.payload));
    EXPECT_EQ(registry.tracks_request(3), !c.marked) << c.payload;
    auto event = receiver.try_recv();
    ASSERT_TRUE(event.has_value());  // forwarded whatever the bookkeeping did
    ASSERT_NE(element_event_of(*event), nullptr);
    EXPECT_EQ(element_event_of(*event)->target, node);
    EXPECT_EQ(to_byte(event->tag()), 31);
  }
}

// Three events go in and only the first may change the registry, yet all three must come out.
// Request 8 belongs to d1, so the outcome of d1 drops it even though no staging entry was inserted
// for d1.
TEST(SendElementEvent, DownloadOutcomesAreRecordedAndForwarded) {
  auto [sender, receiver] = qel_util::channel<EngineEvent>();
  DownloadCleanupRegistry registry;
  registry.insert(4, "d2", {"d2"});
  registry.track_request(8, 4, "d1");
  send_element_event(sender, registry,
                     json_event(4, kDownloadOutcomeKind, R"({"id": "d1", "outcome": "finished", "bytes": 10})"));
  EXPECT_FALSE(registry.tracks_request(8));
  // An array is valid JSON but carries no `id`, so there is no download to release.
  send_element_event(sender, registry, json_event(4, kDownloadOutcomeKind, "[1]"));
  // Only JSON payloads are read: a field list with an "id" records nothing.
  send_element_event(sender, registry,
                     ElementEvent{qel_core::records::FieldList{{{"id", std::string("d2")}}}, 4, kDownloadOutcomeKind});
  // A release before shut-down leaves its entry in place, so the check on d2 means something only
  // after `teardown`, which takes the released entries out.
  registry.teardown();
  EXPECT_TRUE(registry.holds(4, "d2"));
  auto first = receiver.try_recv();
  auto second = receiver.try_recv();
  auto third = receiver.try_recv();
  ASSERT_TRUE(first && second && third);
  ASSERT_NE(element_event_of(*second), nullptr);
  EXPECT_EQ(element_event_of(*second)->kind, EventKind::DownloadEnd);
  EXPECT_EQ(element_event_of(*second)->payload,
            qel_core::records::EventPayload(Json{JsonValue(qel_util::json::JsonArray{JsonValue(1)})}));
}

TEST(DownloadCleanupRegistry, EndedAndAnsweredDownloadsLeaveNoEntry) {
  using Staged = qel_core::webview::downloads::StagingInfo;
  DownloadCleanupRegistry registry;
  registry.insert(1, "ended", {"ended"});
  registry.insert(1, "answered", {"answered"});
  registry.insert(2, "running", {"running"});
  // Requests 10 and 11 name the same download, so that one answer can be seen to drop both.
  registry.track_request(10, 1, "answered");
  registry.track_request(11, 1, "answered");
  registry.track_request(12, 1, "ended");
  registry.track_request(13, 2, "running");

  // Before shut-down a release keeps the entry for the coordinator.
  EXPECT_EQ(registry.release_by_key(1, "ended"), std::nullopt);
  // A release by key also drops the requests that name the download, here request 12.
  EXPECT_FALSE(registry.tracks_request(12));
  // An answer from another node, or to an unknown request, changes nothing.
  EXPECT_EQ(registry.release_by_request(2, 10), std::nullopt);
  EXPECT_EQ(registry.release_by_request(1, 99), std::nullopt);
  EXPECT_TRUE(registry.tracks_request(10));
  // One answer drops every request of its download.
  EXPECT_EQ(registry.release_by_request(1, 10), std::nullopt);
  EXPECT_FALSE(registry.tracks_request(11));

  std::vector<Staged> cleaned = registry.teardown();
  ASSERT_EQ(cleaned.size(), 2u);
  // The expected order is neither that of insertion nor that of release: "ended" came first in
  // both, yet "answered" is listed first.
  EXPECT_EQ(cleaned[0].path, "answered");
  EXPECT_EQ(cleaned[1].path, "ended");
  EXPECT_FALSE(registry.holds(1, "ended"));
  EXPECT_FALSE(registry.holds(1, "answered"));
  EXPECT_TRUE(registry.holds(2, "running"));

  // After shut-down the release hands the entry over at once.
  auto last = registry.release_by_request(2, 13);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->path, "running");
  EXPECT_FALSE(registry.holds(2, "running"));
  EXPECT_FALSE(registry.tracks_request(13));
  // An entry is handed over once. A second release finds nothing, so the same area is not given
  // out for removal twice.
  EXPECT_EQ(registry.release_by_key(2, "running"), std::nullopt);
}

TEST(DownloadCleanupRegistry, DownloadsStoppedForADroppedListenerAreReleasedByTheirStopsAnswer) {
  qel_core::frame::testing::CoreFixture f;
  auto registry = std::make_shared<DownloadCleanupRegistry>();
  // Both roles in the core share one registry, so the requests the core tracks and the entries
  // this test inserts meet in the same place.
  f.core.downloads.staging = registry;
  f.core.downloads.cleanup = registry;
  f.create(5);
  f.insert(qel_core::records::kRootNode, 5);
  f.listen(5, qel_core::records::to_byte(EventKind::DownloadPending));
  (void)f.step();
  for (const char* id : {"a", "b"}) {
    // The path is the same text as the download's id, which lets the end of the test compare a
    // cleaned path with the id held in a request.
    registry->insert(5, id, {id});
    qel_core::net::Download d{5, id, qel_core::net::to_byte(qel_core::net::DownloadState::Started), nullptr};
    d.asked = true;
    f.core.downloads.downloads.push_back(std::move(d));
  }
  registry->insert(6, "other", {"other"});

  // The 0 withdraws the listening set up above. The next step must then ask for a stop of both
  // started downloads, which gives the two requests counted below.
  f.apply({qel_core::messages::SetEventListening{5, qel_core::records::to_byte(EventKind::DownloadPending), 0}});
  (void)f.step();
  ASSERT_EQ(f.core.downloads.requests.size(), 2u);
  for (const auto& [request, sent] : f.core.downloads.requests) {
    EXPECT_EQ(sent.operation, qel_core::net::kCancelDownload);
    EXPECT_TRUE(registry->tracks_request(request)) << sent.id;
  }
  // The web view's answer to a stop releases that download's area; the
  // teardown then hands it over.
  const std::uint64_t first = f.core.downloads.requests.begin()->first;
  EXPECT_EQ(registry->release_by_request(5, first), std::nullopt);
  std::vector<qel_core::webview::downloads::StagingInfo> cleaned = registry->teardown();
  ASSERT_EQ(cleaned.size(), 1u);
  // Releasing in the registry leaves the core's request map as it was, so its first element is
  // still the request just answered. The other download of node 5 was not answered and is
  // therefore missing from the result.
  EXPECT_EQ(cleaned[0].path, f.core.downloads.requests.begin()->second.id);
  EXPECT_TRUE(registry->holds(6, "other"));
}

TEST(EventSenders, ASendToAStoppedEngineIsDropped) {
  auto [sender, receiver] = qel_util::channel<EngineEvent>();
  { EngineReceiver gone = std::move(receiver); }
  DownloadCleanupRegistry registry;
  registry.insert(1, "d", {});
  // Shut-down comes first, so that the failed outcome below takes the entry out at once instead of
  // leaving it for a later `teardown`.
  registry.teardown();
  send_element_event(sender, registry, json_event(1, kDownloadOutcomeKind, R"({"id": "d", "outcome": "failed",
                                                                              "code": "c", "message": "m"})"));
  EXPECT_FALSE(registry.holds(1, "d"));  // the bookkeeping happens all the same
  // These four calls have no result to check; the test passes when they return normally with the
  // receiving end destroyed.
  send_view_value(sender, 1, 2, 3.0f);
  send_environment_changed(sender);
  send_screens_report(sender, {Display{}});
  send_external_anchor_area(sender, 1, true, {});
}

TEST(EventSenders, EachSendsOneEventOfItsKind) {
  auto [sender, receiver] = qel_util::channel<EngineEvent>();
  send_view_value(sender, 7, qel_core::messages::ViewValue::kStateAtEnd, 0.5f);
  send_screens_report(sender, std::vector<Display>(3));
  send_environment_changed(sender);
  send_external_anchor_area(sender, 2, true, {1, 2, 30, 40});
  // The channel is drained until it is empty, so a helper that sent two events would make the
  // count 5 and fail.
  std::vector<EngineEvent> events;
  while (auto e = receiver.try_recv()) events.push_back(std::move(*e));
  ASSERT_EQ(events.size(), 4u);
  std::vector<uint32_t> tags;
  for (const auto& e : events) tags.push_back(to_byte(e.tag()));
  // The display list goes as the screens report, 80; 47 is the environment
  // provider.
  EXPECT_EQ(tags, (std::vector<uint32_t>{33, 80, 44, 50}));

  const auto* value = events[0].get_if<qel_core::messages::ViewValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->node, 7u);
  EXPECT_EQ(value->state, 3u);
  // 0.5 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(value->amount, 0.5f);
  const auto* screens = events[1].get_if<qel_core::messages::ScreensReport>();
  ASSERT_NE(screens, nullptr);
  ASSERT_NE(screens->screens, nullptr);
  EXPECT_EQ(screens->screens->size(), 3u);
  const auto* area = events[3].get_if<qel_core::messages::ExternalAnchorArea>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->window, 2u);
  EXPECT_TRUE(area->present);
  EXPECT_EQ(area->area, (qel_core::records::RectF{1, 2, 30, 40}));
}

// 1e30 lies above the largest u64, about 1.8e19, and is clamped to it rather than refused. The
// text "3" is refused because only JSON numbers count, whatever the text spells.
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
