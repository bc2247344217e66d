#include "qel_core/events/deliver_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core::inline events {
namespace {

namespace ev = element_event;
using event_kind::EventKind;

// The script side: records what reached it; an answer may queue a new
// record, as a script callback that makes the core queue events does.
struct Script final : ScriptDelivery {
  CoreState& core;
  std::vector<std::string> seen;
  std::function<void()> on_answer;
  explicit Script(CoreState& c) : core(c) {}
  void deliver(ev::ElementEvent event) override {
    seen.push_back(fmt::format("{} {}", event_kind::name(event.kind), event.target));
  }
  void run_frame_callbacks() override {}
  void update_displays(const element::ambient::DisplayList&) override {}
  void run_touch_dispatch(node_id::NodeId, EventKind, const ev::EventPayload&) override {}
  void answer_call(CallAnswer answer) override {
    seen.push_back(fmt::format("answer {}", answer.call));
    if (auto then = std::exchange(on_answer, nullptr)) then();
  }
};

struct DeliverEvents : ::testing::Test, frame::testing::CoreFixture {
  Script script{core};
  void answer(uint32_t call) { core.script_events.push_back({CallAnswer{call, core_call::AnswerValue{}}}); }
  void event(node_id::NodeId node, EventKind kind) {
    core.script_events.push_back({ev::ElementEvent{ev::NoPayload{}, node, kind}});
  }
};

TEST_F(DeliverEvents, RecordsGoInQueueOrderTheDispatchersAfterTheCores) {
  core.dispatcher.outgoing_events().push_back(ev::ElementEvent{ev::NoPayload{}, 5, EventKind::Layout});
  event(3, EventKind::Error);
  answer(7);
  deliver_events(core, &script);
  EXPECT_EQ(script.seen, (std::vector<std::string>{"Error 3", "answer 7", "Layout 5"}));
  EXPECT_FALSE(deliveries_pending(core));
}

TEST_F(DeliverEvents, WhatARecordQueuesComesWithTheNextCall) {
  answer(1);
  answer(2);
  script.on_answer = [&] {
    answer(3);
    event(4, EventKind::Error);
  };
  deliver_events(core, &script);
  EXPECT_EQ(script.seen, (std::vector<std::string>{"answer 1", "answer 2"}));
  EXPECT_TRUE(deliveries_pending(core));
  script.seen.clear();
  deliver_events(core, &script);
  EXPECT_EQ(script.seen, (std::vector<std::string>{"answer 3", "Error 4"}));
  EXPECT_FALSE(deliveries_pending(core));
}

TEST_F(DeliverEvents, WithoutAScriptAnswersGoAndEventsStillReachComponents) {
  create(10);
  std::vector<std::string> handled;
  struct Handler final : components::EventHandler {
    std::vector<std::string>& out;
    explicit Handler(std::vector<std::string>& o) : out(o) {}
    void call(const ev::EventPayload&) override { out.push_back("component"); }
  };
  components::ComponentInstance& host = core.components.put(
      10, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
  host.handler_table[10] = {components::HandlerEntry{event_kind::to_byte(EventKind::Error),
                                                     components::EventHandlerRef(new Handler(handled)), {}}};
  answer(1);
  event(10, EventKind::Error);
  deliver_events(core, nullptr);
  EXPECT_EQ(handled, (std::vector<std::string>{"component"}));
  EXPECT_FALSE(deliveries_pending(core));
}

}  // namespace
}  // namespace qel_core::core::events
