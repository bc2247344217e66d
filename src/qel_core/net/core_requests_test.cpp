// The core's request table: answer parts collected into the waiting
// task's slot, failures and refusals, and requests whose task went away,
// also through the core's handling of the request host's parts.
#include "qel_core/net/core_requests.h"

#include <gtest/gtest.h>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::net {
namespace {

namespace ee = messages;
namespace task = executor;

struct Requests : ::testing::Test {
  RequestTable table;
  std::vector<std::uint32_t> released;
  int wakes = 0;
  Requests() {
    table.set_release_hook([this](std::uint32_t id) { released.push_back(id); });
  }
  // A request that a task waits for, with a waker that counts.
  Slot wait_for(std::uint32_t id) {
    std::optional<Slot> slot = table.add(id);
    EXPECT_TRUE(slot.has_value());
    if (!slot) return {};
    auto counter = std::make_shared<const std::function<void()>>([this] { ++wakes; });
    EXPECT_FALSE(task::await_reply(*slot, task::Waker{counter}).has_value());
    return *slot;
  }
  static messages::Head head(std::uint16_t status) {
    return messages::Head{status, "OK", "https://a.test/x", {{"a", "1"}}};
  }
};

TEST_F(Requests, PartsAreCollectedInOrderUntilTheEndCompletesTheRequest) {
  Slot slot = wait_for(4);
  table.answer(4, head(301));
  table.answer(4, head(200));  // a later head replaces the first
  for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{1, 2}, {3}, {4, 5, 6}}) {
    table.answer(4, messages::Chunk{bytes});
  }
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(released.empty());
  table.answer(4, messages::End{});
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(table.contains(4));
  EXPECT_EQ(released, std::vector<std::uint32_t>{4});
  ASSERT_TRUE(slot->value.has_value());
  EXPECT_EQ(*slot->value, (Outcome{Response{head(200), {1, 2, 3, 4, 5, 6}}}));
}

TEST_F(Requests, FailuresAndRefusalsCompleteTheRequestWithTheirMessages) {
  Slot failed = wait_for(1);
  table.answer(1, head(200));
  table.answer(1, messages::Failed{"connection reset"});
  ASSERT_TRUE(failed->value.has_value());
  EXPECT_EQ(*failed->value, (Outcome{Failure{"connection reset", std::nullopt}}));

  Slot refused = wait_for(2);
  table.complete_denied(2, "fetch is not granted", "https://b.test/");
  ASSERT_TRUE(refused->value.has_value());
  EXPECT_EQ(*refused->value, (Outcome{Failure{"fetch is not granted", "https://b.test/"}}));
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(table.size(), 0u);
  // A refusal of a request nobody waits for changes nothing.
  table.complete_denied(9, "m", "r");
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(Requests, ARequestWhoseTaskWentAwayIsDroppedAndReleasedOnce) {
  Slot slot = wait_for(6);
  table.answer(6, head(200));
  slot.reset();  // the waiting task is dropped
  table.answer(6, messages::Chunk{{1, 2, 3}});
  EXPECT_FALSE(table.contains(6));
  EXPECT_EQ(released, std::vector<std::uint32_t>{6});
  EXPECT_EQ(wakes, 0);
  // A part for an id the table does not know is dropped and released too.
  table.answer(8, messages::End{});
  EXPECT_EQ(released, (std::vector<std::uint32_t>{6, 8}));
}

// The sweep at the end of a turn: a request whose task let go of its slot
// is forgotten and released once, without waiting for its next part.
TEST_F(Requests, TheSweepReleasesEachRequestNobodyWaitsForOnce) {
  Slot kept = wait_for(2);
  { Slot dropped = wait_for(5); }
  { Slot dropped = wait_for(3); }
  EXPECT_EQ(table.sweep_released(), (std::vector<std::uint32_t>{3, 5}));
  EXPECT_EQ(released, (std::vector<std::uint32_t>{3, 5}));
  EXPECT_TRUE(table.contains(2));
  EXPECT_FALSE(table.contains(3));
  EXPECT_TRUE(table.sweep_released().empty());
  EXPECT_EQ(released.size(), 2u);
  EXPECT_EQ(wakes, 0);
}

TEST_F(Requests, AnIdIsWaitedForOnce) {
  ASSERT_TRUE(table.add(3).has_value());
  EXPECT_FALSE(table.add(3).has_value());
}

TEST(CoreRequestAnswers, TheCoresQueueIsAnsweredFromTheTableAndTheScriptsIsNot) {
  frame::testing::CoreFixture f;
  std::vector<std::uint32_t> released;
  f.core.core_requests.set_release_hook([&](std::uint32_t id) { released.push_back(id); });
  Slot slot = *f.core.core_requests.add(5);
  const auto part = [](std::uint32_t queue, std::uint32_t id, messages::FetchEvent p) {
    return ee::AssetResponse{{queue, id}, 1, std::make_unique<messages::FetchEvent>(std::move(p))};
  };
  EXPECT_TRUE(events::handle_event(nullptr, f.core, part(kCoreQueue, 5, messages::Head{200, "OK", "asset:/a", {}})));
  EXPECT_TRUE(events::handle_event(nullptr, f.core, part(1, 5, messages::End{})));
  EXPECT_TRUE(f.core.core_requests.contains(5)) << "the script's request 5 is another one";
  EXPECT_TRUE(events::handle_event(nullptr, f.core, part(kCoreQueue, 5, messages::Chunk{{7}})));
  // The core streams no request body: a BodyWanted neither answers nor fails the request.
  EXPECT_TRUE(events::handle_event(nullptr, f.core, part(kCoreQueue, 5, messages::BodyWanted{})));
  EXPECT_FALSE(slot->value.has_value());
  EXPECT_TRUE(events::handle_event(nullptr, f.core, part(kCoreQueue, 5, messages::End{})));
  ASSERT_TRUE(slot->value.has_value());
  EXPECT_EQ(std::get<Response>(*slot->value).body, std::vector<std::uint8_t>{7});
  EXPECT_EQ(released, std::vector<std::uint32_t>{5});
}

}  // namespace
}  // namespace qel_core::net
