/*
 * Places slot builders on a node that already exists and checks the listening changes sent, the
 * records kept and the layout calls delivered. The fixture ties the slot name "header" to that
 * node, and the helpers build its content and drain what was sent. State carries over from one
 * placement to the next within a test, so an expectation is relative to the placements before it
 * and the steps cannot be reordered.
 */
#include "qel_core/components/props/slot_target.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/update_passes.h"

namespace qel_core::components::inline props {
namespace {

using testing::ComponentFixture;
using testing::kHost;

// The host's slot "header" is bound to a node the script made.
class SlotTarget : public ComponentFixture {
 protected:
  static constexpr NodeId kSlot = 40;
  void SetUp() override {
    ComponentFixture::SetUp();
    script_node(kSlot, kHost);
    instance->slot_targets.emplace_back(StrRef::from_static("header"), kSlot);
  }
  ElementBuilder slot_with(std::vector<uint8_t> kinds, bool prop_block = false) {
    ElementBuilder b = testing::of(SlotPayload{StrRef::from_static("header")});
    for (uint8_t kind : kinds) b.handlers.push_back({kind, testing::no_op_handler(), owner});
    if (prop_block) b.prop_block = reactive::make_value<int>(1);
    return b;
  }
  // Also empties the whole list of sent messages, so a check sees what was sent since the last
  // one. Calling it twice in a row gives an empty second answer.
  std::vector<std::pair<uint8_t, uint8_t>> listening_sent() {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const auto& l : sent_of<messages::SetEventListening>()) {
      EXPECT_EQ(l.node, kSlot);
      out.emplace_back(l.event, l.listening);
    }
    sent.clear();
    return out;
  }
};

TEST_F(SlotTarget, ListeningSwitchesOnlyForTheKindsThatChanged) {
  using Sent = std::vector<std::pair<uint8_t, uint8_t>>;
  place(kHost, testing::list(slot_with({5, 7})));
  EXPECT_EQ(listening_sent(), (Sent{{5, 1}, {7, 1}}));
  ASSERT_EQ(rows_under[kHost].size(), 1u);
  EXPECT_EQ(rows_under[kHost][0].kind, RowKind::Slot);
  EXPECT_EQ(rows_under[kHost][0].node, kSlot) << "no element is made for the slot";

  place(kHost, testing::list(slot_with({5, 7})));
  EXPECT_TRUE(listening_sent().empty()) << "the same builder again sends nothing";

  // From {5, 7} to {7}: kind 5 is switched off, and 7, present in both, causes no message.
  place(kHost, testing::list(slot_with({7})));
  EXPECT_EQ(listening_sent(), (Sent{{5, 0}}));

  // Marks kind 39 as already listened to for a reason outside the slot. The prop block below needs
  // the same kind, so it is recorded for the slot without a message.
  state.slot_records.at(kSlot).other.add(39);
  place(kHost, testing::list(slot_with({7}, true)));
  EXPECT_TRUE(listening_sent().empty()) << "the touch kind is listened to for another reason";
  EXPECT_TRUE(state.slot_records.at(kSlot).listened.has(39));
  ASSERT_EQ(instance->node_prop_blocks.size(), 1u);
  EXPECT_EQ(instance->node_prop_blocks[0].first, kSlot);
  // One handler after four placements: a placement replaces the target's handlers instead of
  // adding to them, and the prop block is kept in a list of its own.
  ASSERT_EQ(instance->handler_table.at(kSlot).size(), 1u);
}

// Whether a pressable element in the slot takes the focus of its own
// depends on what the host's view puts around the slot: placing the slot
// sends the semantics of the pressable elements in it again, and of them
// only.
TEST_F(SlotTarget, PlacingTheSlotSendsItsPressablesSemanticsAgain) {
  constexpr NodeId kPressable = 42;
  constexpr NodeId kPlain = 44;
  script_node(kPressable, kSlot);
  script_node(kPlain, kPressable);
  // Listening for presses is what makes this node pressable; the plain node inside it gets no such
  // listener.
  ASSERT_TRUE(d.apply_op({messages::SetEventListening{kPressable, records::to_byte(records::EventKind::Press), 1}}));
  tree::ElementTree& tree = d.tree_mut();
  auto semantics_queued = [&](NodeId id) { return (tree.element(*tree.find(id)).dirty & tree::dirty::kSemantics) != 0; };
  // Building the nodes may have left the bit set, so it is cleared first and a bit seen afterwards
  // comes from the placement.
  for (NodeId id : {kPressable, kPlain}) tree.element_mut(*tree.find(id)).dirty &= ~tree::dirty::kSemantics;
  place(kHost, testing::list(slot_with({})));
  EXPECT_TRUE(semantics_queued(kPressable));
  EXPECT_FALSE(semantics_queued(kPlain));
}

// Counts its calls and keeps the last layout it was given.
class LayoutSeen final : public EventHandler {
 public:
  void call(const records::EventPayload& payload) override {
    ++calls;
    // The call is counted whatever the payload holds; the rectangle is taken from the first field,
    // where apply_slot puts it.
    if (const auto* fields = std::get_if<records::FieldList>(&payload); fields && !fields->fields.empty()) {
      if (const auto* rect = std::get_if<records::RectF>(&fields->fields[0].value)) last = *rect;
    }
  }
  int calls = 0;
  records::RectF last{};
};

TEST_F(SlotTarget, ALayoutHandlerNewToALaidOutTargetThatListensLearnsItsRectangleOnce) {
  constexpr uint8_t kLayout = 15;
  const qel_util::Rc<LayoutSeen> first(new LayoutSeen);
  const qel_util::Rc<LayoutSeen> second(new LayoutSeen);
  // Takes handler references, so the same handler object can be placed again. A handler counts as
  // already attached by identity, together with its kind and owner.
  auto slot = [&](std::vector<EventHandlerRef> handlers) {
    ElementBuilder b = testing::of(SlotPayload{StrRef::from_static("header")});
    for (const EventHandlerRef& h : handlers) b.handlers.push_back({kLayout, h, owner});
    return b;
  };
  // Not laid out yet: nothing to tell.
  place(kHost, testing::list(slot({first})));
  (void)apply_view_ops(state);
  // This placement still matters for the next: it makes the target listen for layout, without
  // which a handler added later would not be told.
  EXPECT_EQ(first->calls, 0);

  // Laid out now; the first handler is kept, the second is new.
  tree::ElementTree& tree = d.tree_mut();
  // The layout is written straight into the node, and has_last_layout marks it as laid out.
  layout::LayoutNode& node = tree.layout_tree().node_mut(*tree.element(*tree.find(kSlot)).layout);
  node.has_last_layout = true;
  node.layout.x = 4;
  node.layout.y = 6;
  node.layout.size.width = 100;
  node.layout.size.height = 20;
  // The first handler is found in the handler table and skipped. That works because apply_slot
  // looks for new handlers before it erases the old table entries.
  place(kHost, testing::list(slot({first, second})));
  (void)apply_view_ops(state);
  EXPECT_EQ(first->calls, 0) << "a handler already attached is not told again";
  ASSERT_EQ(second->calls, 1);
  EXPECT_EQ(second->last.x, 4);
  EXPECT_EQ(second->last.width, 100);
  place(kHost, testing::list(slot({first, second})));
  (void)apply_view_ops(state);
  EXPECT_EQ(second->calls, 1) << "re-applying the same handlers delivers nothing";
}

// A prop block with no handlers beside it is enough to start listening for kind 39.
TEST_F(SlotTarget, APropBlockStartsTheTouchKind) {
  place(kHost, testing::list(slot_with({}, true)));
  EXPECT_EQ(listening_sent(), (std::vector<std::pair<uint8_t, uint8_t>>{{39, 1}}));
}

}  // namespace
}  // namespace qel_core::components::props
