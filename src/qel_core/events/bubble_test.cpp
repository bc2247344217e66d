/*
 * Checks bubbling against a small tree built through the op batch, with a host that logs what
 * reaches the script. The fixture's `press` sends one event and returns the log, so each expected
 * list shows both the nodes reached and the order of delivery and responder dispatch. A table test
 * covers the flag rules on bare nodes, and the last tests call run_in_engine_context directly to
 * check what surrounds a delivery: instance updates, queued work and the text layout slot.
 */
#include "qel_core/events/bubble.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qel_core/commands/batch.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/events/dispatch_context.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/component_delivery.h"

namespace qel_core::events {
namespace {

namespace ev = records;
namespace op = messages;
using records::EventKind;

constexpr std::uint8_t kModalTag = 9;
constexpr std::uint8_t kOverlayTag = 16;
constexpr auto kPress = records::to_byte(EventKind::Press);

// Records what reached the script: "deliver <kind> <node>" and
// "responder <kind> <node>"; a handler may run on a delivery.
struct RecordingHost final : state::ScriptDelivery {
  std::vector<std::string> log;
  // Runs inside the delivery, so a test can change the tree in the middle of a walk.
  std::function<void(const ev::ElementEvent&)> on_deliver;
  void deliver(ev::ElementEvent event) override {
    // Logged before the handler runs, so the entry is there whatever the handler then does to the
    // node.
    log.push_back(fmt::format("deliver {} {}", records::name(event.kind), event.target));
    if (on_deliver) on_deliver(event);
  }
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId node, EventKind kind, const ev::EventPayload&) override {
    log.push_back(fmt::format("responder {} {}", records::name(kind), node));
  }
};

// Built through the op batch: the root holds an overlay (4), a modal (10)
// shown as a window, and a view (5). Inside the modal a view (20) with an
// onPress handler holds a disabled button (30) that has one too.
struct Bubbling : ::testing::Test, frame::testing::CoreFixture {
  RecordingHost host;
  std::vector<records::NodeId> scratch;

  Bubbling() {
    op::OpList ops;
    auto create = [&](records::NodeId id, std::uint8_t kind) { ops.push_back({op::CreateElement{id, kind}}); };
    auto append = [&](records::NodeId parent, records::NodeId child) {
      ops.push_back({op::InsertChild{0, records::kNoNode, parent, child}});
    };
    create(4, kOverlayTag);
    create(10, kModalTag);
    create(5, frame::testing::kViewKind);
    create(20, frame::testing::kViewKind);
    create(30, frame::testing::kViewKind);
    append(1, 4);
    append(1, 10);
    append(1, 5);
    append(10, 20);
    append(20, 30);
    // Both the view and the button listen for presses, so a missing responder line for 30 can't
    // come from a missing listener.
    ops.push_back({op::SetEventListening{20, kPress, 1}});
    ops.push_back({op::SetEventListening{30, kPress, 1}});
    // The only op that sets 30 apart from 20, and so what makes it the disabled button.
    ops.push_back(
        {op::SetNativeProp{30, commands::testing::pv(messages::PropKind::InteractionFlagA, std::int64_t{1})}});
    commands::BatchCounters counters;
    const commands::BatchOutcome outcome = commands::apply_batch(core.dispatcher, ops, counters);
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_FALSE(outcome.fatal);
    // This entry makes modal 10 a window and so the scope where walks from 20 and 30 end. Tests
    // erase it to let them run on to the main root.
    core.windows.emplace(10, state::WindowRecord{});
  }

  // Clears the log first, so the result holds this event's lines alone, and checks that the walk
  // left `scratch` empty as promised.
  std::vector<std::string> press(records::NodeId id, EventKind kind = EventKind::Press) {
    host.log.clear();
    bubble_event(&host, core, scratch, id, kind, ev::NoPayload{});
    EXPECT_TRUE(scratch.empty());
    return host.log;
  }
};

// Node 30 is delivered to, but its press bit is masked out, so no responder line follows. Node 20
// gets both. Modal 10 has no press listener, gets the delivery only, and ends the walk as the
// scope root.
TEST_F(Bubbling, ADisabledButtonBubblesButOnlyItsEnabledAncestorGetsTheResponderDispatch) {
  EXPECT_EQ(press(30), (std::vector<std::string>{"deliver Press 30", "deliver Press 20", "responder Press 20",
                                                 "deliver Press 10"}));
}

TEST_F(Bubbling, OutsideAnyWindowModalTheWalkEndsAtTheRoot) {
  // With the entry gone the start node's window is the main one, so the same walk passes 10 and
  // ends at 1.
  core.windows.erase(10);
  EXPECT_EQ(press(30), (std::vector<std::string>{"deliver Press 30", "deliver Press 20", "responder Press 20",
                                                 "deliver Press 10", "deliver Press 1"}));
}

TEST_F(Bubbling, AWindowRootHandsItsEventsToItsFirstPlainChild) {
  // The root's children are 4, 10 and 5 in that order. The overlay and the modal are passed over,
  // so the event starts at 5 and then bubbles to the root itself.
  EXPECT_EQ(press(1), (std::vector<std::string>{"deliver Press 5", "deliver Press 1"}));
  EXPECT_EQ(event_start_node(core, key(1)), key(5));
  // A window modal's first child is its content; a plain view is its own.
  EXPECT_EQ(event_start_node(core, key(10)), key(20));
  EXPECT_EQ(event_start_node(core, key(20)), key(20));
  // With only an overlay and a modal the root is its own content.
  remove(1, 5);
  EXPECT_EQ(event_start_node(core, key(1)), key(1));
  // A modal that is not in the window table and sits in the main window is
  // not a window root.
  core.windows.erase(10);
  // Its child 20 would be the answer if 10 still counted as a window root.
  EXPECT_EQ(event_start_node(core, key(10)), key(10));
}

// The ids 30, 20 and 10 were collected before the first delivery, so removing 20 doesn't cut the
// walk short. Node 20 still gets its delivery by id, but no responder line, because
// deliver_to_node doesn't find it in the tree afterwards.
TEST_F(Bubbling, WhenTheTargetsHandlerRemovesItsParentTheWalkGoesOnWithTheGrandparent) {
  host.on_deliver = [&](const ev::ElementEvent& e) {
    // The handler also runs for 20 and 10, and must not try the removal again.
    if (e.target != 30) return;
    remove(10, 20);
    release(20);
  };
  EXPECT_EQ(press(30), (std::vector<std::string>{"deliver Press 30", "deliver Press 20", "deliver Press 10"}));
}

TEST_F(Bubbling, AnIdNotInUseDeliversNothingAndAnOptedOutNodeIsSkipped) {
  EXPECT_TRUE(press(99).empty());
  // Node 20 then drops out completely, its responder line included, while 10 above it is still
  // reached.
  tree::node_interaction_mut(core.tree().element_mut(key(20))).no_bubbling = true;
  EXPECT_EQ(press(30), (std::vector<std::string>{"deliver Press 30", "deliver Press 10"}));
}

// Each row prepares a fresh node and asks whether one kind is in its computed flags. The rows pair
// rules that could cancel each other, such as disabled with hover, so reordering the steps in
// node_frame_flags makes some of them fail.
TEST(NodeFrameFlags, FollowThePanFlagTheNeedsAndTheDisabledState) {
  struct Case {
    const char* name;
    std::function<void(tree::ElementNode&)> setup;
    EventKind kind;
    bool expected;
  };
  auto listen = [](EventKind k) {
    // Sets bits in the first listener word only, so it suits kinds below 64.
    return [k](tree::ElementNode& n) { n.side_mut().listeners.words[0] |= std::uint64_t{1} << records::to_byte(k); };
  };
  auto both = [](auto a, auto b) {
    return [a, b](tree::ElementNode& n) {
      a(n);
      b(n);
    };
  };
  auto disable = [](tree::ElementNode& n) { n.state_bits |= tree::kStateDisabled; };
  auto hover = [](tree::ElementNode& n) { n.interaction_needs = tree::kNeedHover; };
  const Case cases[] = {
      {"a press handler", listen(EventKind::Press), EventKind::Press, true},
      {"disabled drops presses", both(listen(EventKind::Press), disable), EventKind::Press, false},
      {"disabled drops file drops", both(listen(EventKind::FileDrop), disable), EventKind::FileDrop, false},
      {"disabled keeps scrolls", both(listen(EventKind::Scroll), disable), EventKind::Scroll, true},
      {"pans need the pan flag", listen(EventKind::PanStart), EventKind::PanStart, false},
      {"with the pan flag", both(listen(EventKind::PanEnd), [](tree::ElementNode& n) { n.pan_enabled = true; }),
       EventKind::PanEnd, true},
      {"hover needs add mouse enter", hover, EventKind::MouseEnter, true},
      {"also when disabled", both(hover, disable), EventKind::MouseLeave, true},
      {"any need adds touches", hover, EventKind::Touch, true},
      {"no need, no touches", [](tree::ElementNode&) {}, EventKind::Touch, false},
      {"the outside-press need", [](tree::ElementNode& n) { n.interaction_needs = tree::kNeedOutsidePress; },
       EventKind::PressOutside, true},
      {"the opt-out removes a handler's outside presses",
       both(listen(EventKind::PressOutside), [](tree::ElementNode& n) { n.outside_press_opt_out = true; }),
       EventKind::PressOutside, false},
      {"the outside-press need comes after the opt-out",
       [](tree::ElementNode& n) {
         // Both are set on purpose: the opt-out clears the bit first and the need puts it back, so
         // the kind is expected.
         n.outside_press_opt_out = true;
         n.interaction_needs = tree::kNeedOutsidePress;
       },
       EventKind::PressOutside, true},
      {"a hover-card anchor hears the pointer come and go",
       [](tree::ElementNode& n) { n.interaction_needs = tree::kNeedHoverAnchor; }, EventKind::MouseLeave, true},
  };
  for (const Case& c : cases) {
    tree::ElementNode n;
    c.setup(n);
    EXPECT_EQ(node_frame_flags(n).has(records::to_byte(c.kind)), c.expected) << c.name;
  }
  tree::ElementNode high;
  // The masks touch word 0 only, so bits 0 and 2 here must come through unchanged even on a
  // disabled node.
  high.side_mut().listeners.words[1] = 0x5;
  high.state_bits = tree::kStateDisabled;
  EXPECT_EQ(node_frame_flags(high).words[1], 0x5u);
}

// Pins the order around one delivery: waiting instance updates run before the handler, so it sees
// their results, and work that the handler queues runs after it but before the call returns.
TEST_F(Bubbling, EachDeliveryRunsInstanceUpdatesFirstAndQueuedWorkAfter) {
  std::vector<std::string> order;
  core.instance_updates.instances[20] = {true, false, [&] { order.push_back("instance"); }};
  state::queue_instance_update(core, 20);
  // Queued twice on purpose: the second request is merged with the first, so "instance" appears
  // once in the order below.
  state::queue_instance_update(core, 20);
  EXPECT_EQ(core.instance_updates.queue.size(), 1u);
  host.on_deliver = [&](const ev::ElementEvent& e) {
    order.push_back(fmt::format("deliver {}", e.target));
    // The runtime is reachable here because a delivery is running. The target is copied into the
    // closure, since the event may be gone by the time the work runs.
    reactive::current_runtime().queued_work.emplace_back(
        1, [&order, t = e.target] { order.push_back(fmt::format("work {}", t)); });
  };
  (void)run_in_engine_context(core, &host, 20, EventKind::Press, ev::NoPayload{});
  EXPECT_EQ(order, (std::vector<std::string>{"instance", "deliver 20", "work 20"}));
  // The runtime is current only for the length of the call; afterwards none is left behind.
  EXPECT_EQ(reactive::try_current_runtime(), nullptr);
}

// Three deliveries show the rule. A press on 30 sees an empty slot and leaves the layout waiting,
// a text layout on 30 takes it, and a text layout on 20, which has none waiting, sees an empty
// slot again rather than the one 30 had.
TEST_F(Bubbling, OnlyTextLayoutDeliveriesTakeTheWaitingLayoutIntoTheSlot) {
  auto lines = std::make_shared<const state::TextLayoutEntry>(
      state::TextLayoutEntry{std::make_shared<const layout::TextLines>(layout::TextLines{{"ab", 0, 2}})});
  core.pending_text_layouts[30] = lines;
  std::vector<state::SharedTextLayoutEntry> seen;
  host.on_deliver = [&](const ev::ElementEvent&) { seen.push_back(current_text_layout()); };
  (void)run_in_engine_context(core, &host, 30, EventKind::Press, ev::NoPayload{});
  EXPECT_TRUE(core.pending_text_layouts.contains(30));
  (void)run_in_engine_context(core, &host, 30, EventKind::TextLayout, ev::NoPayload{});
  (void)run_in_engine_context(core, &host, 20, EventKind::TextLayout, ev::NoPayload{});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], nullptr);
  // Compares shared pointers, so the handler must get the very entry that was waiting, not an
  // equal copy.
  EXPECT_EQ(seen[1], lines);
  EXPECT_EQ(seen[2], nullptr);
  EXPECT_FALSE(core.pending_text_layouts.contains(30));
  // The slot is emptied after the delivery too, so code outside one can't read an old layout.
  EXPECT_EQ(current_text_layout(), nullptr);
}

// A text that listens for its lines: the frame that lays it out keeps the
// layout under the node, the next watch step drops it when no delivery
// took it, and the delivery of a later layout finds it in the slot.
TEST_F(Bubbling, ALaidOutTextsLayoutWaitsForItsDeliveryUntilTheNextWatchStep) {
  paragraph(40, 41, "ab");
  style(40, {{"width", style::StyleInput::num(100)}});
  insert(5, 40);
  listen(40, records::to_byte(EventKind::TextLayout));
  (void)step();
  // No delivery is made between this step and the next, which is what lets the next one drop the
  // entry.
  ASSERT_TRUE(core.pending_text_layouts.contains(40));
  (void)step();
  EXPECT_FALSE(core.pending_text_layouts.contains(40)) << "not laid out again, not delivered";
  // Going from 100 to 80 forces a new layout, and with it a new waiting entry; the text still fits
  // on one line, as checked below.
  style(40, {{"width", style::StyleInput::num(80)}});
  (void)step();
  ASSERT_TRUE(core.pending_text_layouts.contains(40));
  state::SharedTextLayoutEntry seen;
  host.on_deliver = [&](const ev::ElementEvent&) { seen = current_text_layout(); };
  (void)run_in_engine_context(core, &host, 40, EventKind::TextLayout, ev::NoPayload{});
  // Stops the test here if nothing was delivered, since the lines below read through the pointer.
  ASSERT_TRUE(seen && seen->lines);
  ASSERT_EQ(seen->lines->size(), 1u);
  EXPECT_EQ(seen->lines->front().text, "ab");
  EXPECT_TRUE(seen->layout);
  EXPECT_FALSE(core.pending_text_layouts.contains(40));
}

}  // namespace
}  // namespace qel_core::events
