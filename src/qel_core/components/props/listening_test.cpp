/*
 * Exercises the listen command and the event delivery against a real core: each test fills the
 * component table by hand, then asks for a command or delivers an event. Handlers, and in the last
 * test the script side, append to one shared trace, so a single comparison proves both which
 * handlers ran and in what order. The listening tests set listen sets, parent links and slot
 * records directly, and one of them goes through update_row to check the commands that are really
 * sent.
 */
#include "qel_core/components/props/listening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/rows/rows.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::core::components::inline props {
namespace {

namespace ev = element_event;
namespace r = element::reactive;
using event_kind::EventKind;

constexpr uint8_t kPress = 0;
constexpr uint8_t kLayout = 15;

// A handler that writes its name into a shared trace.
class TraceHandler final : public EventHandler {
 public:
  // The name is recorded before `then_` runs, so whatever the callback adds to the trace follows
  // the handler's own name.
  TraceHandler(std::vector<std::string>& trace, std::string name, std::function<void()> then = nullptr)
      : trace_(trace), name_(std::move(name)), then_(std::move(then)) {}
  void call(const ev::EventPayload&) override {
    trace_.push_back(name_);
    if (then_) then_();
  }

 private:
  std::vector<std::string>& trace_;
  std::string name_;
  std::function<void()> then_;
};

// Stands in for the script side and writes into the same trace as the component handlers, which
// makes their relative order visible. The other callbacks stay empty because the test looks at
// event delivery alone.
struct TraceDelivery final : ScriptDelivery {
  std::vector<std::string>& trace;
  explicit TraceDelivery(std::vector<std::string>& t) : trace(t) {}
  void deliver(ev::ElementEvent event) override {
    trace.push_back(fmt::format("script {} {}", event_kind::name(event.kind), event.target));
  }
  void run_frame_callbacks() override {}
  void update_displays(const element::ambient::DisplayList&) override {}
  void run_touch_dispatch(node_id::NodeId, EventKind, const ev::EventPayload&) override {}
};

// The fixture base is constructed before the members, so `runtime` and `core` exist when `scope`
// and `state` are initialised from them.
struct Listening : ::testing::Test, frame::testing::CoreFixture {
  r::RuntimeScope scope{runtime};
  ComponentState& state = core.components;

  ComponentInstance& add_instance(NodeId host) {
    return state.put(host, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  }
  bool on(NodeId node, uint8_t kind) { return listen_command(state, node, kind).listening == 1; }
  EventHandlerRef handler(std::string name, std::function<void()> then = nullptr) {
    return EventHandlerRef(new TraceHandler(trace, std::move(name), std::move(then)));
  }
  std::vector<std::string> trace;
};

// Traced for kLayout: node 10 is shown by 14, so the walk starts at 14, goes to 10 by its
// parent_view and then to 12, whose subtree set holds the kind. For kPress the walk finds nothing
// and the own set of 14 decides.
TEST_F(Listening, AKindOnlyAnAncestorWantsTurnsListeningOn) {
  // 12 hosts 10 (10's parent link), 10 is shown by its root component 14.
  ComponentInstance& outer = add_instance(12);
  ComponentInstance& inner = add_instance(10);
  ComponentInstance& root = add_instance(14);
  inner.root_component = 14;
  root.parent_view = 10;
  inner.parent_view = 12;
  outer.subtree_listens[1].add(kLayout);
  root.own_listens = EventSet{};
  root.own_listens->add(kPress);

  EXPECT_TRUE(on(10, kLayout));  // only the ancestor listens
  EXPECT_TRUE(on(10, kPress));   // the showing instance's own set
  EXPECT_FALSE(on(10, 3));
  // The command names the node it was given.
  EXPECT_EQ(listen_command(state, 10, kPress).node, 10u);
  // Clearing the ancestor's set is enough to turn the kind off, since each command walks the links
  // again and keeps no earlier answer.
  outer.subtree_listens[1] = {};
  EXPECT_FALSE(on(10, kLayout));
}

TEST_F(Listening, TheApplicationsBitKeepsAKindOn) {
  ComponentInstance& host = add_instance(10);
  host.listened_events.add(kPress);
  EXPECT_TRUE(on(10, kPress));
  // A slot target's record: the component bit is stored, the application
  // bit answered.
  SlotRecord& record = state.slot_records[10];
  // `other` is the application's set and `listened` the component's. With no component listening,
  // the command stores a cleared component bit and still answers 1 because of `other`.
  record.other.add(kLayout);
  EXPECT_TRUE(on(10, kLayout));
  EXPECT_FALSE(record.listened.has(kLayout));
  EXPECT_TRUE(set_component_listen_bit(state, 10, kLayout, true));
  EXPECT_TRUE(record.listened.has(kLayout));
  // The return value is the application's bit, not the one just stored: kind 3 is set for the
  // component, yet the answer is false.
  EXPECT_FALSE(set_component_listen_bit(state, 10, 3, true));
  // Node 99 has no slot record, so nothing is stored and the answer is false.
  EXPECT_FALSE(set_component_listen_bit(state, 99, kLayout, true));
}

TEST_F(Listening, AHostsRootRowGoesThroughTheListenCommand) {
  create(10);
  insert(1, 10);
  ComponentInstance& host = add_instance(10);
  std::vector<op_record::SetEventListening> sent;
  state.on_send = [&](const op_record::OpRecord& command) {
    if (auto* l = command.get_if<op_record::SetEventListening>()) sent.push_back(*l);
  };
  // Builds the same view with or without a press handler, so the two updates below differ only in
  // whether the component listens.
  auto root_with = [&](bool press) {
    ElementBuilder b;
    b.element_kind = element_kind::kView;
    if (press) b.handlers.push_back(HandlerEntry{kPress, handler("card"), {}});
    return b;
  };
  std::optional<ViewRow> row = ViewRow{};
  row->node = 10;
  row = update_row(state, std::move(row), root_with(true), ExpectedRow{RowKind::Element, {}}, 10, &host);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (op_record::SetEventListening{10, kPress, 1}));
  EXPECT_TRUE(host.own_listens && host.own_listens->has(kPress));
  // The script listens too; when the component stops, the kind stays on.
  host.listened_events.add(kPress);
  // Dropping the handler still sends a command, but its listening value remains 1: the component's
  // part is now off and the host's listened_events supplies the kind.
  row = update_row(state, std::move(row), root_with(false), ExpectedRow{RowKind::Element, {}}, 10, &host);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (op_record::SetEventListening{10, kPress, 1}));
  EXPECT_TRUE(core.dispatcher.listeners(10).has(kPress));
  // The callback captures the local `sent` by reference, and the fixture's state outlives this
  // function, so it must be detached before the test returns.
  state.on_send = nullptr;
}

TEST_F(Listening, HandlersRunInOrderAndADisposedOwnerIsSkipped) {
  create(10);
  create(11);
  ComponentInstance& host = add_instance(10);
  state.owner_hosts[11] = 10;
  const uint32_t o = r::create_owner();
  // The handle is taken while the owner is alive. After the disposal it is still present but no
  // longer live, which differs from the empty handle of "first", whose handler is called without
  // entering an owner.
  const r::OptionalHandle dead = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  element::owner::dispose_owner_handle(dead);
  const uint32_t l = r::create_owner();
  const r::OptionalHandle live = r::OptionalHandle::of({l, r::slot_generation(runtime, l)});
  // The list is keyed by the element, not by the host: an event on 11 is sent to instance 10
  // through owner_hosts and then reads only the entries under 11. The layout entry between the
  // press entries checks that other kinds are passed over.
  host.handler_table[11] = {HandlerEntry{kPress, handler("first"), {}}, HandlerEntry{kPress, handler("dead"), dead},
                            HandlerEntry{kLayout, handler("layout"), {}},
                            HandlerEntry{kPress, handler("owned", [&] {
                                           // Runs inside the handler call, so it sees the owner
                                           // that deliver_event entered for this entry.
                                           trace.push_back(element::owner::current_owner_handle() == live ? "under owner"
                                                                                                            : "no owner");
                                         }),
                                         live}};
  host.handler_table[10] = {HandlerEntry{kPress, handler("host"), {}}};
  EXPECT_TRUE(deliver_event(core, 11, kPress, ev::NoPayload{}));
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "owned", "under owner"}));
  trace.clear();
  // The host's own element is its own.
  EXPECT_TRUE(deliver_event(core, 10, kPress, ev::NoPayload{}));
  EXPECT_EQ(trace, (std::vector<std::string>{"host"}));
  // A node no component owns reaches no component handler.
  EXPECT_FALSE(deliver_event(core, 12, kPress, ev::NoPayload{}));
  element::owner::dispose_owner_handle(live);
}

TEST_F(Listening, TheDeliveryEndsWhenTheComponentTableEmpties) {
  ComponentInstance& host = add_instance(10);
  // The first handler destroys the table that holds its own entry. Delivery works on a copy of the
  // entry, then sees the empty table and stops before "two". The result is still true, because the
  // host existed when the delivery began.
  host.handler_table[10] = {HandlerEntry{kPress, handler("one", [&] { state.instances.clear(); }), {}},
                            HandlerEntry{kPress, handler("two"), {}}};
  EXPECT_TRUE(deliver_event(core, 10, kPress, ev::NoPayload{}));
  EXPECT_EQ(trace, (std::vector<std::string>{"one"}));
}

TEST_F(Listening, AHandlerRemovedByAnEarlierOneIsNotCalled) {
  ComponentInstance& host = add_instance(10);
  // Here the instance stays and only its list goes, so the stop comes from the renewed lookup in
  // handler_table rather than from the empty table.
  host.handler_table[10] = {HandlerEntry{kPress, handler("one", [&] { state.find(10)->handler_table.erase(10); }), {}},
                            HandlerEntry{kPress, handler("two"), {}}};
  deliver_event(core, 10, kPress, ev::NoPayload{});
  EXPECT_EQ(trace, (std::vector<std::string>{"one"}));
}

TEST_F(Listening, AnElementEventReachesTheComponentThenTheScript) {
  create(10);
  insert(1, 10);
  ComponentInstance& host = add_instance(10);
  host.handler_table[10] = {HandlerEntry{kPress, handler("card"), {}}};
  TraceDelivery script(trace);
  (void)run_in_engine_context(core, &script, 10, EventKind::Press, ev::NoPayload{});
  (void)run_in_engine_context(core, &script, 10, EventKind::Press, ev::NoPayload{});
  // The second run repeats the same pair, so the first delivery used up neither the component's
  // handler nor the script's turn.
  EXPECT_EQ(trace, (std::vector<std::string>{"card", "script Press 10", "card", "script Press 10"}));
}

}  // namespace
}  // namespace qel_core::core::components::props
