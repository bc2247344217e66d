/*
 * Exercises how a slot takes over a target and lets it go, by calling the slot functions on a
 * hand-built record and reading the commands they send. The `Slots` fixture makes a slot element
 * under the host and two application elements, and most tests insert one of them into the slot and
 * call `update_slot`. `take_sent` empties the command log between steps, so an expectation sees
 * only what the last step sent. The derived `SlotTargetOwnProps` fixture gives element A props of
 * its own and compares what is captured and what comes back.
 */
#include "qel_core/components/props/slots.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "qel_core/messages/value_copy.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/host_elements.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::components::inline props {
namespace {

namespace op = messages;
namespace prop = messages;
using messages::PropKind;
using testing::ComponentFixture;
using testing::kHost;

// Sub-kind of the label within the accessibility group; the hint and the description use 5 and 6
// in the tests below.
constexpr uint8_t kLabelSub = 4;
// The order of the two kinds matters: listening commands go out in ascending order, so 7 is
// expected before 9.
constexpr uint8_t kPress = 7;
constexpr uint8_t kHover = 9;

// The host's view made a slot element S, which passes a label and listens
// to presses; A and B are the application's elements.
class Slots : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    slot = state.take_node_id();
    EXPECT_TRUE(d.apply_op({op::CreateElement{slot, messages::element_kind::kView}}));
    EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, kHost, slot}}));
    // Marks the slot element as made by the host's own view.
    state.owner_hosts[slot] = kHost;
    // The record is filled in by hand instead of by mounting a component. It starts out targeting
    // the slot itself, so the first `update_slot` with a suitable child sees a change.
    SlotRecord& record = state.slot_records[slot];
    record.owner_host = kHost;
    record.target = slot;
    record.applied.first_text = StrRef::copy_of("from the slot");
    record.listened.add(kPress);
    record.listened.add(kHover);
    a = script_node(20);
    b = script_node(22);
  }

  // The SetNativeProp values sent to a node since the last take.
  std::vector<prop::PropValue> props_sent_to(NodeId node) const {
    std::vector<prop::PropValue> out;
    for (const op::SetNativeProp& p : sent_of<op::SetNativeProp>()) {
      if (p.node == node) out.push_back(messages::clone_prop_value(p.value));
    }
    return out;
  }
  // Gives pairs of event kind and on (1) or off (0), in the order they were sent.
  std::vector<std::pair<uint8_t, uint8_t>> listening_sent_to(NodeId node) const {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const op::SetEventListening& l : sent_of<op::SetEventListening>()) {
      if (l.node == node) out.emplace_back(l.event, l.listening);
    }
    return out;
  }
  // The result points into `values`. A temporary vector works only while the pointer is used
  // within the same full expression, as in the nested calls below.
  static const prop::PropValue* label_in(const std::vector<prop::PropValue>& values) {
    for (const prop::PropValue& v : values) {
      if (v.kind == messages::to_byte(PropKind::AccessibilityGroup) && v.sub_kind == kLabelSub) return &v;
    }
    return nullptr;
  }
  // A value that is absent, holds another payload type or holds a null text gives the same
  // placeholder. A test that has to tell a cleared label from one not sent asserts first that
  // `label_in` found something.
  static std::string label_text(const prop::PropValue* v) {
    const auto* text = v ? std::get_if<prop::SharedText>(&v->payload) : nullptr;
    return text && *text ? **text : std::string("<none>");
  }
  // Goes straight to the dispatcher, so the element has the prop before any slot is involved.
  void own_focusable(NodeId node) {
    prop::PropValue focusable;
    focusable.kind = messages::to_byte(PropKind::Focusable);
    focusable.payload = true;
    EXPECT_TRUE(d.apply_op({op::SetNativeProp(node, std::move(focusable))}));
  }

  NodeId slot = 0;
  NodeId a = 0;
  NodeId b = 0;
};

// An element sits in an inline slot when its parent is a slot element
// whose own parent lies inline in a text: here the slot S under the host,
// A inside S and B beside S under the host.
TEST_F(Slots, AnElementIsInAnInlineSlotWhenItsSlotsParentLiesInlineInAText) {
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, kHost, b}}));
  // The slot element and B fail for the same reason: their parent is the host, which has no slot
  // record, so the host's inline flag does not matter for them.
  struct Case {
    const char* name;
    NodeId node;
    bool host_inline;
    bool keep_slot;
    bool inside;
  };
  const Case cases[] = {
      {"inside the slot, the host inline in a text", a, true, true, true},
      {"inside the slot, the host not inline", a, false, true, false},
      {"the slot element itself", slot, true, true, false},
      {"beside the slot, under the inline host", b, true, true, false},
      {"no slot is recorded", a, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is set directly on the element, which spares the test a real text around the host.
    d.tree_mut().element_mut(*d.key_of(kHost)).inline_text = c.host_inline;
    std::optional<SlotRecord> kept;
    if (!c.keep_slot) {
      // The record is moved aside and put back after the check, so the cases do not depend on
      // their order.
      kept = std::move(state.slot_records.at(slot));
      state.slot_records.erase(slot);
    }
    EXPECT_EQ(in_inline_slot(state, *d.key_of(c.node)), c.inside);
    if (kept) state.slot_records[slot] = std::move(*kept);
  }
}

TEST_F(Slots, MovingFromOneTargetToAnotherGivesTheFirstItsOwnPropsBackAndTheSecondTheMergedOnes) {
  // A starts with a focusable and a press listener of its own, one of each sort that has to
  // survive the slot's visit.
  own_focusable(a);
  EXPECT_TRUE(d.apply_op({op::SetEventListening{a, kPress, 1}}));
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  EXPECT_EQ(state.slot_records[slot].target, a);
  EXPECT_EQ(state.slot_target_slots.at(a), slot);
  EXPECT_EQ(label_text(label_in(props_sent_to(a))), "from the slot");
  EXPECT_EQ(listening_sent_to(a), (std::vector<std::pair<uint8_t, uint8_t>>{{kHover, 1}}))
      << "a kind the application listens to already is not sent again";
  // The owner's handlers are kept under the target's id rather than the slot's, so this one has to
  // turn up under B after the move.
  instance->handler_table[a].push_back({kPress, testing::no_op_handler()});
  take_sent();

  // A leaves before B enters: with both inside, the slot would have two children and target
  // itself.
  EXPECT_TRUE(d.apply_op({op::RemoveChild{slot, a}}));
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, b}}));
  update_slot(state, slot);
  // A: the label it lacked is cleared, its own focusable is not touched,
  // and the application's press listener stays.
  const std::vector<prop::PropValue> to_a = props_sent_to(a);
  // Shows that a label value was sent at all, since the placeholder text alone would also fit a
  // missing one.
  ASSERT_NE(label_in(to_a), nullptr);
  EXPECT_EQ(label_text(label_in(to_a)), "<none>");
  // Focusable is the same in the merged props and in A's own, so the difference holds just the
  // label.
  EXPECT_EQ(to_a.size(), 1u);
  EXPECT_EQ(listening_sent_to(a), (std::vector<std::pair<uint8_t, uint8_t>>{{kHover, 0}}));
  EXPECT_TRUE(d.listeners(a).has(kPress));
  // B shows the merged props and takes both listeners.
  EXPECT_EQ(label_text(label_in(props_sent_to(b))), "from the slot");
  // B listened to nothing before, so no kind is left out: 7 goes first, then 9.
  EXPECT_EQ(listening_sent_to(b), (std::vector<std::pair<uint8_t, uint8_t>>{{kPress, 1}, {kHover, 1}}));
  EXPECT_FALSE(state.slot_target_slots.contains(a));
  EXPECT_EQ(state.slot_target_slots.at(b), slot);
  // The owner's handlers follow the target.
  EXPECT_FALSE(instance->handler_table.contains(a));
  EXPECT_EQ(instance->handler_table[b].size(), 1u);

  take_sent();
  update_slot(state, slot);
  EXPECT_TRUE(sent.empty()) << "an unchanged target sends nothing";
}

TEST_F(Slots, ASlotWithoutASuitableOnlyChildTargetsItself) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Each arrangement fails a different test in the choice of a child: none at all, a second one,
  // an entry in `owner_hosts`, an entry in `slotted_children`.
  const std::vector<Case> cases = {
      {"no child", [] {}},
      {"two children",
       [&] {
         EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
         EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, b}}));
       }},
      {"a child the view made",
       [&] {
         state.owner_hosts[a] = kHost;
         EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
       }},
      {"a child given to a named slot",
       [&] {
         state.slotted_children[a] = kHost;
         EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
       }},
  };
  for (const Case& c : cases) {
    c.arrange();
    update_slot(state, slot);
    // The record targeted the slot already, so these updates end at the unchanged-target check.
    EXPECT_EQ(state.slot_records[slot].target, slot) << c.what;
    EXPECT_TRUE(state.slot_target_slots.empty()) << c.what;
    // The cases share one fixture, so the ownership marks and the children are taken away before
    // the next arrangement.
    state.owner_hosts.erase(a);
    state.slotted_children.erase(a);
    for (NodeId child : d.child_ids(slot)) EXPECT_TRUE(d.apply_op({op::RemoveChild{slot, child}}));
  }
}

TEST_F(Slots, ReleasingTheTargetShowsTheSlotPropsAndListenersOnTheSlotItself) {
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  ASSERT_EQ(state.slot_records[slot].target, a);
  instance->handler_table[a].push_back({kPress, testing::no_op_handler()});
  take_sent();

  // The operation is handed to `apply_host_op` while A is still live, which is when the slot has
  // to fall back to itself.
  op::OpRecord release{op::ReleaseNodeRecord{a}};
  commands::HostOpOutcome out = apply_host_op(state, release);
  ASSERT_EQ(out.kind, commands::HostOpOutcome::Kind::Apply);
  // An empty `command` with the kind `Apply` means there is no replacement, and the caller applies
  // the operation it already holds, as the end of this test does.
  EXPECT_FALSE(out.command) << "the release itself is applied";
  EXPECT_TRUE(props_sent_to(a).empty()) << "nothing goes to the element on its way out";
  EXPECT_EQ(label_text(label_in(props_sent_to(slot))), "from the slot");
  // The slot element has no listeners of the application's to spare, so both kinds are switched
  // on.
  EXPECT_EQ(listening_sent_to(slot), (std::vector<std::pair<uint8_t, uint8_t>>{{kPress, 1}, {kHover, 1}}));
  EXPECT_EQ(state.slot_records[slot].target, slot);
  EXPECT_TRUE(state.slot_target_slots.empty());
  // The handler was stored under A and has moved to the slot's id together with the target.
  EXPECT_EQ(instance->handler_table[slot].size(), 1u);
  EXPECT_TRUE(d.apply_op(std::move(release)));
  EXPECT_FALSE(d.is_live(a));
}

TEST_F(Slots, TheApplicationsListenersAndPropsOnATargetStayItsOwn) {
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  take_sent();
  // Listening for a kind the slot's component also wants: kept on when the
  // application stops.
  op::OpRecord stop{op::SetEventListening{a, kHover, 0}};
  commands::HostOpOutcome off = apply_host_op(state, stop);
  ASSERT_EQ(off.kind, commands::HostOpOutcome::Kind::Apply);
  // The request to stop comes back rewritten from 0 to 1, because the slot's component still
  // listens for hover on A.
  EXPECT_EQ(std::get<op::SetEventListening>(off.command->payload).listening, 1);
  op::OpRecord start{op::SetEventListening{a, 30, 1}};
  commands::HostOpOutcome on = apply_host_op(state, start);
  // The slot does not want kind 30. It is noted in the record as the application's, so a later
  // release leaves it on.
  EXPECT_TRUE(state.slot_records[slot].other.has(30));
  EXPECT_EQ(std::get<op::SetEventListening>(on.command->payload).listening, 1);

  // A label the application sets while the slot sets one: the slot's shows.
  prop::PropValue label;
  label.kind = messages::to_byte(PropKind::AccessibilityGroup);
  label.sub_kind = kLabelSub;
  label.payload = std::make_shared<const std::string>("the app's");
  op::OpRecord set_label{op::SetNativeProp(a, std::move(label))};
  // `Handled` means nothing is left for the caller to apply: the slot's label wins the merge, so
  // what A shows does not change.
  EXPECT_EQ(apply_host_op(state, set_label).kind, commands::HostOpOutcome::Kind::Handled);
  EXPECT_TRUE(props_sent_to(a).empty());
  // When the slot lets go, the application's label returns.
  take_sent();
  EXPECT_TRUE(d.apply_op({op::RemoveChild{slot, a}}));
  update_slot(state, slot);
  // The label was kept in the record's base while it was covered, and the release sends it back.
  EXPECT_EQ(label_text(label_in(props_sent_to(a))), "the app's");
}

TEST_F(Slots, RemovingASlotReturnsItsTargetAndDropsTheOwnersEntriesForIt) {
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  instance->handler_table[a].push_back({kPress, testing::no_op_handler()});
  // An empty value is enough here, since removal matches blocks by node id alone.
  instance->node_prop_blocks.emplace_back(a, reactive::ValueRef{});
  take_sent();
  // A is still a child of the slot at this point; the release goes by the record, not by the tree.
  remove_slot(state, slot);
  EXPECT_FALSE(state.slot_records.contains(slot));
  EXPECT_FALSE(state.slot_target_slots.contains(a));
  EXPECT_EQ(label_text(label_in(props_sent_to(a))), "<none>");
  EXPECT_FALSE(instance->handler_table.contains(a));
  EXPECT_TRUE(instance->node_prop_blocks.empty());
}

TEST_F(Slots, AChildHostingAnInstanceShownByAnotherLeadsToTheElementThatShowsIt) {
  // A hosts an instance whose root is the component at B, so B is the element that really shows A.
  state.put(a, new_instance_record(NoObject{}, nullptr, {}, std::nullopt)).root_component = b;
  EXPECT_EQ(follow_shown_by_links(state, a), b);
  // B hosts no instance, so the walk ends where it starts.
  EXPECT_EQ(follow_shown_by_links(state, b), b);
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  // The target is B, although the slot's only child is A.
  EXPECT_EQ(state.slot_records[slot].target, b);
  EXPECT_EQ(label_text(label_in(props_sent_to(b))), "from the slot");
}

TEST_F(Slots, WhenTheInstanceThatShowsTheTargetChangesTheSlotMovesToTheElementThatShowsItNow) {
  state.put(a, new_instance_record(NoObject{}, nullptr, {}, std::nullopt)).root_component = b;
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  update_slot(state, slot);
  ASSERT_EQ(state.slot_records[slot].target, b);
  take_sent();
  // A's next update mounts an element root: A shows itself, and the slot's
  // props leave B for A.
  state.queue_instance(a);
  (void)run_pending_updates(state);
  // The test does not call `update_slot` after the mount; the pass over pending updates has moved
  // the slot by itself.
  EXPECT_FALSE(state.find(a)->root_component.has_value());
  EXPECT_EQ(state.slot_records[slot].target, a);
  EXPECT_FALSE(state.slot_target_slots.contains(b));
  EXPECT_EQ(label_text(label_in(props_sent_to(b))), "<none>") << "B gets its own (no) label back";
  EXPECT_EQ(label_text(label_in(props_sent_to(a))), "from the slot");
}

// A target's own props as the application set them through commands: what
// the slot captures of each, and what it gives back when it lets go.
class SlotTargetOwnProps : public Slots {
 protected:
  // Sends the prop through the dispatcher, without `apply_host_op`, so it is A's own whatever the
  // slot record holds.
  void set(NodeId node, PropKind kind, uint8_t sub, prop::PropPayload payload) {
    prop::PropValue v;
    v.kind = messages::to_byte(kind);
    v.sub_kind = sub;
    v.payload = std::move(payload);
    EXPECT_TRUE(d.apply_op({op::SetNativeProp(node, std::move(v))}));
  }
  static prop::SharedText text(const char* t) { return std::make_shared<const std::string>(t); }
  // Covers the fields that the capture gathers from different places: the accessibility record,
  // the class state and the node's extra data. In the accessibility group, 5 is the hint, 6 the
  // description, 7 the role and 8 the whole state.
  void give_a_its_own_props() {
    set(a, PropKind::AccessibilityGroup, kLabelSub, text("Save"));
    set(a, PropKind::AccessibilityGroup, 5, text("Saves the file"));
    set(a, PropKind::AccessibilityGroup, 6, text("the save button"));
    set(a, PropKind::AccessibilityGroup, 7, int64_t{3});
    messages::AccessibilityState st;
    st.selected = 1;
    // An explicit 0, so the capture test can tell a false `checked` from `pressed`, which is left
    // unset.
    st.checked = 0;
    set(a, PropKind::AccessibilityGroup, 8,
        std::shared_ptr<const void>(std::make_shared<const messages::AccessibilityState>(st)));
    set(a, PropKind::WebViewVideoGroup, 3, true);
    set(a, PropKind::StateWord, 0, int64_t{0x40});
    set(a, PropKind::ViewInputA, 0, text("toolbar"));
    set(a, PropKind::ViewInputB, 0,
        std::shared_ptr<const void>(std::make_shared<const messages::TextList>(messages::TextList{text("busy")})));
  }
};

TEST_F(SlotTargetOwnProps, CaptureReadsEveryOwnPropBackFromTheElement) {
  give_a_its_own_props();
  const ElementProps own = capture_own_props(state, a);
  EXPECT_EQ(own.first_text.view(), "Save");
  EXPECT_EQ(own.g, 3) << "role";
  EXPECT_EQ(own.c[0], 1) << "selected";
  EXPECT_EQ(own.e[0], 0) << "checked";
  // Unset has to survive the capture: read as 0, it would come back as an explicit false.
  EXPECT_EQ(own.e[1], kByteUnset) << "pressed stays unset";
  EXPECT_EQ(own.a, 1) << "disabled";
  ASSERT_NE(own.extras, nullptr);
  EXPECT_EQ(own.extras->first_text.view(), "Saves the file");
  EXPECT_EQ(own.extras->second_text.view(), "the save button");
  EXPECT_EQ(own.extras->bits, 0x40);
  EXPECT_EQ(own.extras->view_input_a.view(), "toolbar");
  ASSERT_EQ(own.extras->view_input_b.size(), 1u);
  EXPECT_EQ(*own.extras->view_input_b[0], "busy");

  // B was given nothing, so its capture must not differ from a default record, extras included.
  const ElementProps none = capture_own_props(state, b);
  EXPECT_TRUE(props_equal(none, ElementProps{})) << "an element without props of its own captures the empty record";
}

TEST_F(SlotTargetOwnProps, ATargetGetsBackExactlyWhatItShowedOnItsOwn) {
  give_a_its_own_props();
  // The slot also sets a hint and a group name, both of which A has too.
  SlotRecord& record = state.slot_records[slot];
  // The fixture's record has no extras yet, so they are allocated before the hint and the group
  // name are set. Together with the label, that makes three props that cover A's own.
  record.applied.extras = std::make_unique<PropExtras>();
  record.applied.extras->first_text = StrRef::copy_of("from the slot's hint");
  record.applied.extras->view_input_a = StrRef::copy_of("slot group");
  EXPECT_TRUE(d.apply_op({op::InsertChild{0, records::kNoNode, slot, a}}));
  take_sent();
  update_slot(state, slot);
  EXPECT_EQ(label_text(label_in(props_sent_to(a))), "from the slot");

  take_sent();
  EXPECT_TRUE(d.apply_op({op::RemoveChild{slot, a}}));
  update_slot(state, slot);
  const std::vector<prop::PropValue> back = props_sent_to(a);
  struct Expect {
    PropKind kind;
    uint8_t sub;
    const char* text;
  };
  // Lists the three props the slot covered, with A's own texts, in the order the commands are
  // expected.
  const Expect expected[] = {
      {PropKind::AccessibilityGroup, kLabelSub, "Save"},
      {PropKind::AccessibilityGroup, 5, "Saves the file"},
      {PropKind::ViewInputA, 0, "toolbar"},
  };
  // Role, state, disabled, description, state word and data flags are equal in the merged and the
  // own props, so none of them may be sent.
  ASSERT_EQ(back.size(), std::size(expected)) << "fields the slot did not set are left alone";
  // Compared position by position, so a change in the sending order fails as well.
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].kind, messages::to_byte(expected[i].kind)) << i;
    EXPECT_EQ(back[i].sub_kind, expected[i].sub) << i;
    EXPECT_EQ(label_text(&back[i]), expected[i].text) << i;
  }
}

}  // namespace
}  // namespace qel_core::components::props
