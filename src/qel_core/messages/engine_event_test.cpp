/*
 * Checks, partly while compiling, how an EngineEvent gets its tag, hands back its payload and owns
 * the callback put into it. The static_asserts pin tag numbers, so a renumbered tag stops the
 * build before a test can run. The tests then wrap payload structs in events, read them through
 * tag() and get_if, and move events to see that ownership goes along. RequestKey is tested on its
 * own, by comparing keys and their hashes.
 */
#include "qel_core/messages/engine_event.h"

#include <gtest/gtest.h>

#include <utility>

namespace qel_core::messages {
namespace {

using records::ElementEvent;
using records::EventKind;
using records::FieldList;
using records::PayloadKind;

// Numbers fixed in docs/protocols.md.
static_assert(to_byte(EngineEventTag::ElementEventLast) == records::kLastPayloadKind);
// Each number is written out instead of being derived from its neighbour, so an enumerator
// inserted in the middle that shifts the later ones fails here even though their order is intact.
static_assert(to_byte(EngineEventTag::ScrollOffset) == 32);
static_assert(to_byte(EngineEventTag::ViewValue) == 33);
static_assert(to_byte(EngineEventTag::SettingsByte) == 35);
static_assert(to_byte(EngineEventTag::TextFieldMetrics) == 36);
static_assert(to_byte(EngineEventTag::FrameResultList) == 40);
static_assert(to_byte(EngineEventTag::RootSize) == 41);
static_assert(to_byte(EngineEventTag::Wake) == 42);
static_assert(to_byte(EngineEventTag::EnvironmentRecord) == 43);
static_assert(to_byte(EngineEventTag::EnvironmentChanged) == 44);
static_assert(to_byte(EngineEventTag::EnvironmentProvider) == 47);
static_assert(to_byte(EngineEventTag::ViewFrame) == 48);
static_assert(to_byte(EngineEventTag::ExternalAnchorArea) == 50);
static_assert(to_byte(EngineEventTag::PopupPressPosition) == 54);
static_assert(to_byte(EngineEventTag::FrameTick) == 57);
static_assert(to_byte(EngineEventTag::AssetResponse) == 63);
static_assert(to_byte(EngineEventTag::AssetRequest) == 64);
static_assert(to_byte(EngineEventTag::HotUpdate) == 65);
static_assert(to_byte(EngineEventTag::ChunkLoaded) == 66);
static_assert(to_byte(EngineEventTag::PerfRecorderSwitch) == 67);
static_assert(to_byte(EngineEventTag::ThemeTokens) == 68);
static_assert(to_byte(EngineEventTag::HostEvent) == 70);
static_assert(to_byte(EngineEventTag::HostCallAnswerForScript) == 72);
static_assert(to_byte(EngineEventTag::HostCallAnswerForNative) == 73);
static_assert(to_byte(EngineEventTag::ServiceText) == 74);
static_assert(to_byte(EngineEventTag::RunClosure) == 76);
static_assert(to_byte(EngineEventTag::Settle) == 77);
static_assert(to_byte(EngineEventTag::CountersQuery) == 78);
static_assert(to_byte(EngineEventTag::Stop) == 79);
// The screens list and the key tables have numbers of their own, outside the
// range of the other kinds.
static_assert(to_byte(EngineEventTag::ScreensReport) == 80);
static_assert(to_byte(EngineEventTag::KeyTables) == 81);
// The element range includes its last tag and ends before 32; the highest number pinned above, 81,
// is outside it too.
static_assert(is_element_event(EngineEventTag::ElementEventLast));
static_assert(!is_element_event(EngineEventTag::ScrollOffset));
static_assert(!is_element_event(EngineEventTag::KeyTables));

TEST(EngineEventTest, ElementEventTagIsItsPayloadKind) {
  ElementEvent launch{FieldList{{{"url", std::string("app://open")}}}, records::kRootNode, EventKind::UrlScheme};
  EngineEvent event(std::move(launch));
  EXPECT_EQ(event.tag(), static_cast<EngineEventTag>(PayloadKind::FieldList));
  EXPECT_TRUE(is_element_event(event.tag()));
  // The payload is asked for by its wrapper type, ElementEventMessage, and the ElementEvent sits
  // in its `event` member. The ASSERT below ends the test on null, before the pointer is read.
  const auto* message = event.get_if<ElementEventMessage>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->event.target, 1u);
  EXPECT_EQ(message->event.kind, EventKind::UrlScheme);

  // The expected tag is the bare number 18, so this also fails if the payload kinds are renumbered
  // together with the tags, which the cast comparison above would not notice.
  EngineEvent press(ElementEvent{records::PointerClick{}, 4, EventKind::Press});
  EXPECT_EQ(to_byte(press.tag()), 18);
}

TEST(EngineEventTest, OtherKindsTakeTheirTagFromThePayloadType) {
  struct Case {
    EngineEvent event;
    EngineEventTag tag;
  };
  // In a plain array each temporary event initialises its member in place. A std::vector filled
  // from a braced list would have to copy the events out of that list.
  Case cases[] = {
      {EngineEvent(FrameTick{}), EngineEventTag::FrameTick},
      {EngineEvent(Wake{}), EngineEventTag::Wake},
      {EngineEvent(Stop{}), EngineEventTag::Stop},
      {EngineEvent(ElementEvent{records::Json{qel_util::JsonValue(1)}, 3, EventKind::DownloadEnd}),
       static_cast<EngineEventTag>(PayloadKind::Json)},
      {EngineEvent(RootSize{{800, 600}}), EngineEventTag::RootSize},
      {EngineEvent(ViewValue{7, ViewValue::kStateAtEnd, 0}), EngineEventTag::ViewValue},
      {EngineEvent(ViewFrame{}), EngineEventTag::ViewFrame},
      {EngineEvent(PopupPressPosition{}), EngineEventTag::PopupPressPosition},
      {EngineEvent(RunClosure{[] {}, false}), EngineEventTag::RunClosure},
      {EngineEvent(Settle{[](const SettleReport&) {}}), EngineEventTag::Settle},
      {EngineEvent(CountersQuery{[](const CoreCounters&) {}}), EngineEventTag::CountersQuery},
      {EngineEvent(EnvironmentChanged{}), EngineEventTag::EnvironmentChanged},
      {EngineEvent(AssetResponse{{1, 2}, 3, std::make_unique<messages::FetchEvent>(messages::End{})}),
       EngineEventTag::AssetResponse},
      {EngineEvent(AssetRequest{std::make_unique<AssetLoadResult>()}), EngineEventTag::AssetRequest},
      {EngineEvent(HostEvent{"e", qel_util::JsonValue(1)}), EngineEventTag::HostEvent},
      {EngineEvent(HostCallAnswerForScript{qel_util::JsonValue(true), 9}), EngineEventTag::HostCallAnswerForScript},
      {EngineEvent(HostCallAnswerForNative{std::string("no"), 9}), EngineEventTag::HostCallAnswerForNative},
      {EngineEvent(ScreensReport{}), EngineEventTag::ScreensReport},
  };
  // The cast to int makes a failure print the tag as a number; a one-byte character type would be
  // streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(c.event.tag(), c.tag) << int(to_byte(c.tag));
}

// A dropped message never calls its callback: the party waiting for it sees
// the callback destroyed instead.
TEST(EngineEventTest, DroppingAnEventDestroysItsCallbackUncalled) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  int calls = 0;
  {
    // The pointer is moved into the capture, so the callback holds the only owner and `watch`
    // expires exactly when the callback is destroyed.
    EngineEvent settle(Settle{[keep = std::move(alive), &calls](const SettleReport&) { ++calls; }});
    EngineEvent moved = std::move(settle);
    // The callback must outlive the move: it now belongs to `moved`, and both events are still in
    // scope here.
    EXPECT_FALSE(watch.expired());
  }
  // Both events are gone after the block. The expired pointer shows that the callback was
  // destroyed, and the zero count that it was not run on the way.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(calls, 0);
}

TEST(EngineEventTest, RequestKeysHashByBothHalves) {
  const RequestKeyHash hash;
  EXPECT_EQ(RequestKey({1, 2}), RequestKey({1, 2}));
  EXPECT_NE(RequestKey({1, 2}), RequestKey({2, 1}));
  // Swapped halves catch a hash that mixes them symmetrically: a plain sum or xor gives 3 for both
  // {1, 2} and {2, 1}.
  EXPECT_NE(hash({1, 2}), hash({2, 1}));
  // Here only the first half differs, so a hash that reads just the second half, 7 in both keys,
  // fails.
  EXPECT_NE(hash({0, 7}), hash({1, 7}));
}

TEST(EngineEventTest, RunClosureCarriesItsClosureToTheReceiver) {
  int runs = 0;
  EngineEvent event(RunClosure{[&runs] { ++runs; }, true});
  EngineEvent received = std::move(event);
  // The pointer must be to a non-const message, because the closure is called as an rvalue below.
  auto* run = received.get_if<RunClosure>();
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->pause);
  std::move(run->closure)();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(received.get_if<Settle>(), nullptr);
}

}  // namespace
}  // namespace qel_core::messages
