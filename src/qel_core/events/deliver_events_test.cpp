/*
 * Exercises deliver_events against a core fixture: the tests put records into the core's queues,
 * call deliver_events and compare what each receiver wrote down. Script stands in for the script
 * side and logs answers and element events as strings, so one vector shows both content and order.
 * HandlerCalls adds a component instance with a kept handler for calls that end in the core
 * itself. Because a record queued during a delivery waits for the next call, several tests call
 * deliver_events twice, and deliveries_pending tells whether anything is left between calls.
 */
#include "qel_core/events/deliver_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::events {
namespace {

namespace ev = records;
using records::EventKind;

// The script side: records what reached it; an answer may queue a new
// record, as a script callback that makes the core queue events does.
struct Script final : state::ScriptDelivery {
  state::CoreState& core;
  std::vector<std::string> seen;
  std::function<void()> on_answer;
  explicit Script(state::CoreState& c) : core(c) {}
  void deliver(ev::ElementEvent event) override {
    seen.push_back(fmt::format("{} {}", records::name(event.kind), event.target));
  }
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId, EventKind, const ev::EventPayload&) override {}
  void answer_call(state::CallAnswer answer) override {
    seen.push_back(fmt::format("answer {}", answer.call));
    // The callback is cleared before it runs, so it fires for one answer only. With answers 1 and
    // 2 queued, answer 1 runs it and answer 2 finds it null; otherwise both would queue the
    // follow-up records.
    if (auto then = std::exchange(on_answer, nullptr)) then();
  }
};

struct DeliverEvents : ::testing::Test, frame::testing::CoreFixture {
  Script script{core};
  // Goes into script_events, not into the delivery list, so the record is delivered only after a
  // deliver_events call has gathered it.
  void answer(uint32_t call) { core.script_events.push_back({state::CallAnswer{call, records::AnswerValue{}}}); }
  void event(records::NodeId node, EventKind kind) {
    core.script_events.push_back({ev::ElementEvent{ev::NoPayload{}, node, kind}});
  }
};

TEST_F(DeliverEvents, RecordsGoInQueueOrderTheDispatchersAfterTheCores) {
  // Pushed first but expected last: gathering appends the dispatcher's outgoing events behind the
  // core's own records, whatever the order in which the two queues were filled.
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
  // Both records land in script_events while the first call walks the list it has already taken
  // out, so they stay pending until the second call gathers them.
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

// With a null host the answer is visited and dropped. The Error event still reaches the component
// through dispatch_element_event, since run_in_engine_context is told to run component handlers
// for TextLayout alone.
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
  host.handler_table[10] = {components::HandlerEntry{
      records::to_byte(EventKind::Error), components::EventHandlerRef(new Handler(handled)), {}}};
  answer(1);
  event(10, EventKind::Error);
  deliver_events(core, nullptr);
  EXPECT_EQ(handled, (std::vector<std::string>{"component"}));
  EXPECT_FALSE(deliveries_pending(core));
}

// A handler that records each payload it is called with, and the owner
// that was current.
struct Recording final : components::EventHandler {
  std::vector<std::string> calls;
  void call(const ev::EventPayload& payload) override {
    const auto* text = std::get_if<ev::TextPayload>(&payload);
    const std::uint32_t owner = reactive::current_runtime().owner;
    // The text shows payload and owner together: "first" under owner 4 gives "first in 4", without
    // an owner "first unowned", and a payload that is not text shows as "?".
    calls.push_back(owner == reactive::kNone ? fmt::format("{} unowned", text ? text->text : "?")
                                             : fmt::format("{} in {}", text ? text->text : "?", owner));
  }
};

// Holds one instance at node 10 whose handlers are kept for element 12. The table entry and the
// queued call refer to the same Recording, so a call can be matched to its entry by the handler
// itself.
struct HandlerCalls : DeliverEvents {
  static constexpr records::NodeId kHost = 10;
  static constexpr records::NodeId kElement = 12;
  qel_util::Rc<Recording> handler{new Recording};
  // Points at the record held by core.components, so it must be set again after that instance has
  // been erased and put back.
  components::ComponentInstance* instance = nullptr;
  HandlerCalls() {
    instance = &core.components.put(
        kHost, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
  }
  // Appends an entry and leaves earlier ones in place; a test that wants a single entry erases the
  // element's list first.
  void keep(reactive::OptionalHandle owner = {}, std::optional<std::array<std::uint32_t, 2>> key = {},
            EventKind kind = EventKind::Layout) {
    instance->handler_table[kElement].push_back(
        components::HandlerEntry{records::to_byte(kind), handler, owner, key});
  }
  void queue(std::string text, std::optional<std::array<std::uint32_t, 2>> key = {}) {
    core.script_events.push_back(
        {state::HandlerCall{handler, key, ev::TextPayload{std::move(text)}, kHost, kElement}});
  }
  reactive::OptionalHandle new_owner() {
    // Owners are created in the current runtime, so the fixture's runtime has to be installed
    // while the owner is made and its generation is read.
    reactive::RuntimeScope scope(runtime);
    const std::uint32_t o = reactive::create_owner();
    return reactive::OptionalHandle::of({o, reactive::slot_generation(runtime, o)});
  }
};

TEST_F(HandlerCalls, TheKeptHandlerRunsOnceWithThePayloadInsideItsOwner) {
  const reactive::OptionalHandle owner = new_owner();
  keep(owner);
  queue("first");
  deliver_events(core, &script);
  EXPECT_EQ(handler->calls, std::vector<std::string>{fmt::format("first in {}", owner.index)});
  // Nothing is queued now, so this call returns early; a record left behind by the first call
  // would show up as a second entry.
  deliver_events(core, &script);
  EXPECT_EQ(handler->calls.size(), 1u) << "delivered once";
  EXPECT_TRUE(script.seen.empty()) << "a handler call is the core's, not the script's";
}

TEST_F(HandlerCalls, ACallIsDroppedWhenItsHandlerOrOwnerIsGone) {
  struct Case {
    const char* what;
    std::function<void(HandlerCalls&)> arrange;
  };
  // Each change is applied after the call was queued. The first four cases leave no matching entry
  // to find; in the last the entry is kept under a disposed owner, so the check for a live owner
  // has to skip the call.
  const std::vector<Case> cases = {
      {"removed after queueing", [](HandlerCalls& t) { t.instance->handler_table.erase(kElement); }},
      {"kept for another kind", [](HandlerCalls& t) {
         t.instance->handler_table.erase(kElement);
         t.keep({}, {}, EventKind::Press);
       }},
      {"kept under a key", [](HandlerCalls& t) {
         t.instance->handler_table.erase(kElement);
         t.keep({}, std::array<std::uint32_t, 2>{1, 2});
       }},
      {"its instance gone", [](HandlerCalls& t) { t.core.components.instances.erase(kHost); }},
      {"its owner disposed", [](HandlerCalls& t) {
         t.instance->handler_table.erase(kElement);
         const reactive::OptionalHandle owner = t.new_owner();
         t.keep(owner);
         reactive::RuntimeScope scope(t.runtime);
         reactive::dispose_node(owner.index);
       }},
  };
  for (const Case& c : cases) {
    // True only after the case that erased the instance; the old pointer is then dangling and is
    // replaced before the table is touched.
    if (!core.components.find(kHost)) {
      instance = &core.components.put(
          kHost, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
    }
    // Clears what the previous case left, so that keep() below makes the only entry and each case
    // starts from a call that would run.
    instance->handler_table.erase(kElement);
    keep();
    queue("late");
    c.arrange(*this);
    deliver_events(core, &script);
    EXPECT_TRUE(handler->calls.empty()) << c.what;
    EXPECT_FALSE(deliveries_pending(core)) << c.what;
  }
}

TEST_F(HandlerCalls, AKeyedCallFindsOnlyTheEntryWithItsKey) {
  // The three calls share handler, instance and element, so the key alone decides: no key and {3,
  // 5} both miss the entry kept under {3, 4}. The entry has no owner, hence "unowned" in the
  // result.
  keep({}, std::array<std::uint32_t, 2>{3, 4});
  queue("unkeyed");
  queue("other key", std::array<std::uint32_t, 2>{3, 5});
  queue("keyed", std::array<std::uint32_t, 2>{3, 4});
  deliver_events(core, &script);
  EXPECT_EQ(handler->calls, std::vector<std::string>{"keyed unowned"});
}

// Content known by its text.
struct NamedContent final : state::SlotContent {
  explicit NamedContent(std::string t) : text(std::move(t)) {}
  bool same_as(const state::SlotContent& other) const override {
    // Content of another type makes the cast null and counts as different, not as an error.
    const auto* named = dynamic_cast<const NamedContent*>(&other);
    return named && named->text == text;
  }
  std::string text;
};

TEST_F(DeliverEvents, ASlotListenerHearsOfEachContentChangeAndOfTheRemovalOnce) {
  create(20);
  insert(1, 20);
  std::vector<std::string> heard;
  state::ProvidedSlot slot;
  slot.listener = state::SlotListener{std::make_shared<const state::SlotListenerFn>([&](const state::SlotNotice& n) {
                                        // The removed flag is tested before the content is read,
                                        // because a removal notice carries empty content and
                                        // dereferencing it would be invalid. The word printed is
                                        // the listener's own 42, copied into the notice at
                                        // delivery.
                                        heard.push_back(n.removed ? fmt::format("removed {} {}", n.scope, n.word)
                                                                  : fmt::format("content {} {} {}", n.scope, n.word,
                                                                                static_cast<const NamedContent&>(*n.content).text));
                                      }),
                                      42};
  state::register_slot(core.slot_table, 3, "title", std::move(slot));
  ASSERT_TRUE(state::add_provider(core.slot_table, 3, "title", 20, {std::make_shared<NamedContent>("Hello"), nullptr}));
  (void)step();
  EXPECT_TRUE(heard.empty()) << "the frame only queues the notice";
  deliver_events(core, &script);
  EXPECT_EQ(heard, std::vector<std::string>{"content 3 42 Hello"});
  ASSERT_TRUE(state::remove_provider(core.slot_table, 3, "title", 20));
  (void)step();
  deliver_events(core, &script);
  // The second call has no removal left to report, so the listener must still have heard of it
  // just once.
  deliver_events(core, &script);
  EXPECT_EQ(heard, (std::vector<std::string>{"content 3 42 Hello", "removed 3 42"}));
}

TEST_F(DeliverEvents, TheIdBatchReachesTheScriptAndWithoutOneIsReleased) {
  struct BatchScript final : state::ScriptDelivery {
    std::vector<std::vector<records::NodeId>> batches;
    void deliver(ev::ElementEvent) override {}
    void run_frame_callbacks() override {}
    void update_displays(const ambient::DisplayList&) override {}
    void run_touch_dispatch(records::NodeId, EventKind, const ev::EventPayload&) override {}
    void deliver_node_batch(std::vector<records::NodeId> ids) override { batches.push_back(std::move(ids)); }
  } batch_script;
  core.paused_estimates = {3, 5};
  deliver_events(core, &batch_script);
  EXPECT_EQ(batch_script.batches, (std::vector<std::vector<records::NodeId>>{{3, 5}}));
  // This batch goes to a null host: it leaves the queue, yet batch_script must still hold only the
  // first one.
  core.paused_estimates = {7};
  deliver_events(core, nullptr);
  EXPECT_FALSE(deliveries_pending(core));
  EXPECT_EQ(batch_script.batches.size(), 1u);
}

}  // namespace
}  // namespace qel_core::events
