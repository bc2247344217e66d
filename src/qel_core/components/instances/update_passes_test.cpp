/*
 * Drives the component phase over the fixture's element tree and checks the commands it sends, the
 * saved state it leaves and the signals it writes. A typical case puts an instance into the state,
 * queues it or pushes a view op, runs the phase and reads the outcome through sent_of. The
 * component and host objects defined here act as application views and note what the phase asks of
 * them. Sent commands pile up until take_sent clears them, so a case that looks at a second step
 * clears the first one's commands before it.
 */
#include "qel_core/components/instances/update_passes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_core/components/flow/children_render.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/host_object.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/components/rows/component_row.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/reactive/host_context.h"
#include "qel_core/reactive/owner.h"

namespace qel_core::components::inline instances {
namespace {

using testing::ComponentFixture;
using testing::kHost;

// Builds an empty view and records the order of the updates.
class Ordered final : public ComponentObject {
 public:
  // The vector belongs to the test and is held by reference, so it must outlive every view the
  // phase builds.
  Ordered(NodeId host, std::vector<NodeId>& order) : host_(host), order_(order) {}
  std::optional<ElementBuilder> view() override {
    // Noted while the view is built, so the vector shows the order of updating and not that of
    // queueing.
    order_.push_back(host_);
    return ElementBuilder{};
  }

 private:
  NodeId host_;
  std::vector<NodeId>& order_;
};

// Renders one text child for its row.
class TextHost final : public HostObject {
 public:
  explicit TextHost(std::string text) : text_(std::move(text)) {}
  // The row is ignored; the text is the same at each rendering.
  std::optional<ElementBuilder> render(const HostRow&) override { return testing::text(text_); }

 private:
  std::string text_;
};

class UpdatePasses : public ComponentFixture {
 protected:
  // A text row of the fixture's host whose text follows reactive state: its
  // saved state names the text node.
  NodeId parked_text(std::string text) {
    // The row is element 40 and its text node is 42; two ids let a case see which of them a
    // command goes to.
    const NodeId row = script_node(40, kHost);
    EXPECT_TRUE(d.apply_op({messages::CreateText{text, 42}}));
    auto parked = std::make_unique<ParkedPropState>();
    // Starts equal to the text just created, so an op with the same text finds nothing to change.
    parked->text = TextNodeState{StrRef::copy_of(text), 42};
    // The saved state now belongs to the fixture's instance, under the row's id, which is where a
    // text op looks for it.
    instance->parked_prop_states.insert_or_assign(row, std::move(parked));
    return row;
  }
  // The id is the op's target: the host for a text or style op, the element itself for a plain
  // value.
  void push(uint32_t id, ViewOpPayload payload) { state.view_ops->push(ViewOp{id, std::move(payload)}); }
  std::vector<std::string> texts_sent() const {
    std::vector<std::string> out;
    // Counts SetText only, so the CreateText sent by parked_text does not appear here.
    for (const messages::SetText& t : sent_of<messages::SetText>()) out.push_back(t.text);
    return out;
  }
};

TEST_F(UpdatePasses, QueuedInstancesUpdateLastQueuedFirst) {
  std::vector<NodeId> order;
  for (NodeId host : {NodeId{20}, NodeId{22}}) {
    script_node(host, records::kRootNode);
    state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<Ordered>(host, order)}, nullptr, {},
                                        std::nullopt));
    state.queue_instance(host);
  }
  EXPECT_TRUE(run_pending_updates(state));
  // 20 was queued before 22, so the queue is worked from its end.
  EXPECT_EQ(order, (std::vector<NodeId>{22, 20}));
  EXPECT_FALSE(state.find(20)->queued);
  EXPECT_FALSE(run_pending_updates(state)) << "nothing left to do";
}

TEST_F(UpdatePasses, AnInstanceWhoseElementIsDetachedWaitsUntilItIsAttached) {
  std::vector<NodeId> order;
  // Made without a parent, so the element exists but is not attached to the root.
  script_node(20);
  state.put(20, new_instance_record(ComponentObjectBox{std::make_unique<Ordered>(20, order)}, nullptr, {},
                                    std::nullopt));
  state.queue_instance(20);
  // Queued twice on purpose: the deferred list checked below must still name the instance once.
  state.queue_instance(20);
  (void)run_pending_updates(state);
  EXPECT_TRUE(order.empty());
  // The update is put off and not dropped: the id moves to the deferred list, which each later
  // cycle tries again.
  EXPECT_EQ(state.deferred_instances, std::vector<NodeId>{20});
  ASSERT_TRUE(d.apply_op({testing::append(records::kRootNode, 20)}));
  // Nothing queues 20 again; attaching its element is enough for the retry to build it.
  EXPECT_TRUE(run_pending_updates(state));
  EXPECT_EQ(order, std::vector<NodeId>{20});
  EXPECT_TRUE(state.deferred_instances.empty());
}

TEST_F(UpdatePasses, ARowTextOpSendsTheTextOnlyWhenItsBytesDiffer) {
  const NodeId row = parked_text("same");
  // copy_of gives the op a buffer of its own, so the pointers differ and the bytes themselves have
  // to be compared.
  push(kHost, RowTextOp{row, StrRef::copy_of("same")});
  (void)run_pending_updates(state);
  EXPECT_TRUE(texts_sent().empty()) << "equal bytes at another address send nothing";
  push(kHost, RowTextOp{row, StrRef::copy_of("new")});
  (void)run_pending_updates(state);
  // The first op sent nothing, so the only text on record is the second one's.
  EXPECT_EQ(texts_sent(), std::vector<std::string>{"new"});
  ASSERT_EQ(sent_of<messages::SetText>().size(), 1u);
  EXPECT_EQ(sent_of<messages::SetText>()[0].node, 42u) << "the text goes to the text node";
}

TEST_F(UpdatePasses, APlainValueOpAppliesOnlyUnderALiveOwner) {
  PlainValueRecord before;
  // The record starts with 1 column and each op carries 2, so the column count tells whether an op
  // was applied.
  before.columns = 1;
  state.parked_values.insert_or_assign(30, before);
  PlainValueRecord next;
  next.columns = 2;
  struct Case {
    const char* name;
    reactive::OptionalHandle owner;
    uint32_t columns;
  };
  // The refused cases must come first: once the live owner's op has written 2, a later case could
  // no longer show a refusal.
  const Case cases[] = {{"no owner", {}, 1}, {"detached owner", reactive::OptionalHandle::detached(), 1},
                        {"live owner", owner, 2}};
  for (const Case& c : cases) {
    push(30, PlainValueOp{c.owner, next});
    (void)run_pending_updates(state);
    EXPECT_EQ(state.parked_values.at(30).columns, c.columns) << c.name;
  }
}

TEST_F(UpdatePasses, APlainValueOpSendsOnlyTheChangedValues) {
  PlainValueRecord before;
  before.columns = 1;
  before.axis = 0;
  state.parked_values.insert_or_assign(30, before);
  PlainValueRecord changed = before;
  // Only the columns move, from 1 to 3; the axis stays at 0 and so must not be sent.
  changed.columns = 3;
  push(30, PlainValueOp{owner, changed});
  (void)run_pending_updates(state);
  const std::vector<messages::SetNativeProp> props = sent_of<messages::SetNativeProp>();
  ASSERT_EQ(props.size(), 1u) << "one command, for the one changed value";
  EXPECT_EQ(props[0].node, 30u);
  std::vector<messages::PropValue> expected;
  // The expected value is computed with plain_value_changes, so the case checks that exactly this
  // difference is sent, not how a value is encoded.
  plain_value_changes(changed, before, expected);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_TRUE(messages::prop_values_equal(props[0].value, expected[0]));

  // Cleared so that the next check sees the second op alone. The saved record already equals that
  // op's value.
  take_sent();
  push(30, PlainValueOp{owner, changed});
  (void)run_pending_updates(state);
  EXPECT_TRUE(sent_of<messages::SetNativeProp>().empty()) << "an unchanged value sends nothing";
}

// A component whose root is a plain element with props of its own.
class OwnLabel final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override {
    ElementBuilder root = testing::element();
    // This is the field that the cases replace with given props and expect back once those are
    // withdrawn.
    root.props.first_text = StrRef::from_static("own");
    root.props.g = 2;
    return root;
  }
};

TEST_F(UpdatePasses, GivenPropsMergeOverTheRootsOwnPropsAndLeaveThemWhenWithdrawn) {
  const NodeId host = 20;
  script_node(host, records::kRootNode);
  // The instance is not queued by hand; setting its given props is enough for the run below to
  // build it.
  state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<OwnLabel>()}, nullptr, {}, std::nullopt));
  ElementProps given;
  given.first_text = StrRef::copy_of("given");
  // A clone is handed over because the case gives the same props again further down.
  set_given_props(state, host, clone_props(given));
  (void)run_pending_updates(state);
  auto labels_sent = [&] {
    std::vector<std::string> out;
    for (const messages::SetNativeProp& p : sent_of<messages::SetNativeProp>()) {
      // A label is the accessibility group value with sub kind 4; anything else sent to the host
      // is passed over.
      if (p.node != host || p.value.kind != messages::to_byte(messages::PropKind::AccessibilityGroup) ||
          p.value.sub_kind != 4) {
        continue;
      }
      const auto* text = std::get_if<messages::SharedText>(&p.value.payload);
      out.push_back(text && *text ? **text : "<none>");
    }
    return out;
  };
  EXPECT_EQ(labels_sent(), (std::vector<std::string>{"own", "given"})) << "mounted with its own, then the given";

  take_sent();
  // Another clone, equal in content, so the result cannot rest on both being the same object.
  set_given_props(state, host, clone_props(given));
  (void)run_pending_updates(state);
  EXPECT_TRUE(sent_of<messages::SetNativeProp>().empty()) << "equal given props change nothing";

  // Empty props are how given props are withdrawn.
  set_given_props(state, host, ElementProps{});
  (void)run_pending_updates(state);
  EXPECT_EQ(labels_sent(), std::vector<std::string>{"own"}) << "the root's own label returns";
  const std::vector<messages::SetNativeProp> all = sent_of<messages::SetNativeProp>();
  EXPECT_EQ(all.size(), 1u) << "the role the given props never set is not sent again";
}

TEST_F(UpdatePasses, AHostStyleOpRestylesTheComponentsRootOnceAndARootComponentTakesItFromItsParentView) {
  auto opacity = [](float v) {
    return style::StyleEntries{style::DeclarationEntry{
        style::PropertyId::Opacity, style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})}};
  };
  const NodeId host = 20;
  script_node(host, records::kRootNode);
  state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<OwnLabel>()}, nullptr, {}, std::nullopt));
  state.queue_instance(host);
  (void)run_pending_updates(state);
  // The commands of the mount are cleared, so the counts below come from the style ops alone.
  take_sent();
  auto styles_sent = [&] {
    std::vector<size_t> counts;
    for (const messages::SetStyle& s : sent_of<messages::SetStyle>()) {
      // Checked while collecting, so a style sent to any other node fails the case too.
      EXPECT_EQ(s.node, host);
      // Only the number of declarations is kept: 1 for a given opacity, 0 for a command that
      // leaves no style.
      counts.push_back(s.declarations.size());
    }
    return counts;
  };
  push(host, HostStyleOp{opacity(0.5f)});
  (void)run_pending_updates(state);
  EXPECT_EQ(styles_sent(), std::vector<size_t>{1}) << "the host shows the entries it was given";
  // The entries are also kept on the instance, where a later style op for the host element finds
  // them to combine with its own.
  EXPECT_EQ(state.find(host)->root_attributes.size(), 1u);
  take_sent();
  push(host, HostStyleOp{opacity(0.5f)});
  (void)run_pending_updates(state);
  EXPECT_TRUE(styles_sent().empty()) << "equal entries in a new record restyle nothing";
  // An op without entries withdraws them. A command with no declarations must still go out, or the
  // host would go on showing the earlier opacity.
  push(host, HostStyleOp{});
  (void)run_pending_updates(state);
  EXPECT_EQ(styles_sent(), std::vector<size_t>{0}) << "withdrawn entries leave the host with its own style";

  // A root component has no host class record of its own: it takes the one
  // of the view it is the root of.
  ComponentInstance& inner =
      state.put(61, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  // The link to the parent view is all that ties 61 to host 20; host_class_entries follows it.
  inner.parent_view = host;
  // The entries of host 20 were withdrawn just above, so there is nothing to take yet.
  EXPECT_EQ(host_class_entries(state, inner), nullptr);
  push(host, HostStyleOp{opacity(0.25f)});
  (void)run_pending_updates(state);
  // The instance is looked up again by id, so the check does not lean on a reference taken before
  // the run.
  ASSERT_NE(host_class_entries(state, *state.find(61)), nullptr);
  EXPECT_EQ(host_class_entries(state, *state.find(61))->size(), 1u);
}

// A root with an opacity of its own, the component whose element a view
// gives a style.
class OwnOpacity final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override {
    ElementBuilder root = testing::element();
    // An opacity of 1 differs from the 0.5 its parent view gives it, so the order of the two can
    // be read from the result.
    root.style.entries = {style::DeclarationEntry{style::PropertyId::Opacity,
                                                  style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{1})}};
    return root;
  }
};

// A view whose only child is an OwnOpacity element with an opacity of 0.5
// and a class.
class StylesItsComponent final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override {
    auto payload = std::make_shared<ComponentPayload>();
    payload->type_name = "app::OwnOpacity";
    // The payload carries a factory, not an object: the view only describes its child, and the
    // component is made when the factory is called.
    payload->make_object = [] { return std::make_unique<OwnOpacity>(); };
    ElementBuilder child = component_builder(std::move(payload));
    child.style.entries = {style::DeclarationEntry{
        style::PropertyId::Opacity, style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{0.5f})}};
    // The class list lives in the extras, which have to be allocated before a class can be added.
    child.props.extras = std::make_unique<PropExtras>();
    child.props.extras->classes.push_back(std::make_shared<const std::string>("w-2"));
    ElementBuilder root = testing::element();
    root.children.push_back(std::move(child));
    return root;
  }
};

TEST_F(UpdatePasses, AComponentElementsStyleAndClassGoOverItsRootsOwn) {
  const NodeId host = 20;
  script_node(host, records::kRootNode);
  state.put(host,
            new_instance_record(ComponentObjectBox{std::make_unique<StylesItsComponent>()}, nullptr, {}, std::nullopt));
  state.queue_instance(host);
  (void)run_pending_updates(state);
  std::optional<NodeId> child;
  // The child's id is not chosen by the test, so it is found as the instance that is neither the
  // host nor the fixture's own.
  for (const auto& [node, made] : state.instances) {
    if (node != host && node != kHost) child = node;
  }
  ASSERT_TRUE(child) << "the child component was made";
  std::vector<float> opacities;
  for (const messages::SetStyle& s : sent_of<messages::SetStyle>()) {
    if (s.node != *child) continue;
    // Each style sent to the child replaces what was collected, so the check is on the last one. A
    // later style that lost the 0.5 would therefore show.
    opacities.clear();
    for (const style::StyleValue& v : s.declarations) {
      const auto* d = std::get_if<style::DeclarationEntry>(&v);
      if (d && d->property == style::PropertyId::Opacity) opacities.push_back(d->value.as<style::Number>().value);
    }
  }
  EXPECT_EQ(opacities, (std::vector<float>{1, 0.5f}))
      << "the element's style last, over the root's own, and kept when its class arrives";
  std::vector<std::string> classes;
  for (const messages::SetNativeProp& p : sent_of<messages::SetNativeProp>()) {
    if (p.node != *child || p.value.kind != messages::to_byte(messages::PropKind::ClassList)) continue;
    // As with the styles, only the last list of classes sent to the child counts.
    classes.clear();
    // The payload is a pointer without its type; the cast to TextList below holds only because the
    // kind was checked to be ClassList.
    const auto* list = std::get_if<std::shared_ptr<const void>>(&p.value.payload);
    if (!list || !*list) continue;
    for (const auto& item : *static_cast<const messages::TextList*>(list->get())) {
      if (item) classes.push_back(*item);
    }
  }
  EXPECT_EQ(classes, std::vector<std::string>{"w-2"});
}

// Records the owners its view is built under.
class Adopting final : public ComponentObject {
 public:
  explicit Adopting(std::vector<reactive::OptionalHandle>& adopted) : adopted_(adopted) {}
  void adopt_owner(reactive::OptionalHandle owner, reactive::OptionalHandle parent) override {
    // Assigned and not appended, so the vector holds the owner and then the parent of the latest
    // adoption. A size of 2 shows that adoption took place.
    adopted_ = {owner, parent};
  }

 private:
  std::vector<reactive::OptionalHandle>& adopted_;
};
// A component object with an owner of its own.
class Owning final : public ComponentObject {
 public:
  explicit Owning(reactive::OptionalHandle owner) : owner_(owner) {}
  // Answers a fixed owner, so a case decides what the components below this one are built under.
  reactive::OptionalHandle owner() override { return owner_; }

 private:
  reactive::OptionalHandle owner_;
};

TEST_F(UpdatePasses, AComponentInsideASlotIsBuiltUnderTheOwnerOfTheComponentThatMadeTheSlot) {
  // The slot element 20 was made by the component hosted at 30; the new
  // component at 22 sits in the slot.
  const NodeId maker = script_node(30, records::kRootNode);
  const NodeId slot = script_node(20, maker);
  const NodeId host = script_node(22, slot);
  const uint32_t made = reactive::create_owner();
  // A handle is the slot's index with its current generation, so a later owner that reuses the
  // slot is not taken for this one.
  const reactive::OptionalHandle maker_owner =
      reactive::OptionalHandle::of({made, reactive::slot_generation(runtime, made)});
  state.put(maker, new_instance_record(ComponentObjectBox{std::make_unique<Owning>(maker_owner)}, nullptr, {},
                                       std::nullopt));
  SlotRecord& record = state.slot_records[slot];
  // The record names the maker's host and not the slot's tree parent, though both are 30 here.
  record.owner_host = maker;
  record.target = slot;
  std::vector<reactive::OptionalHandle> adopted;
  state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<Adopting>(adopted)}, nullptr, {},
                                      std::nullopt));
  state.queue_instance(host);
  (void)run_pending_updates(state);
  ASSERT_EQ(adopted.size(), 2u);
  // The owner and its parent are both the maker's, so the slot's content lives and dies with the
  // component that made the slot.
  EXPECT_EQ(adopted[0].handle(), maker_owner.handle());
  EXPECT_EQ(adopted[1].handle(), maker_owner.handle());
}

TEST_F(UpdatePasses, AComponentInAModalWithNoOwnerAboveIsBuiltUnderTheModalsScope) {
  const NodeId modal = 70;
  ASSERT_TRUE(d.apply_op({messages::CreateElement{modal, messages::element_kind::kModal}}));
  ASSERT_TRUE(d.apply_op({testing::append(records::kRootNode, modal)}));
  // No component hosts the modal or anything above it yet, so a view in here has no owner to
  // inherit.
  const NodeId inner = script_node(72, modal);
  std::vector<reactive::OptionalHandle> first, second, third, outside;
  // Mounts an Adopting component at the host, runs the phase and leaves the two owners it was
  // given in the vector.
  auto build = [&](NodeId host, std::vector<reactive::OptionalHandle>& adopted) {
    state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<Adopting>(adopted)}, nullptr, {},
                                        std::nullopt));
    state.queue_instance(host);
    (void)run_pending_updates(state);
    // Every vector passed in starts empty, so two entries mean that this run built the view.
    EXPECT_EQ(adopted.size(), 2u) << host;
  };
  build(inner, first);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(reactive::is_live_handle(first[0]));
  EXPECT_EQ(first[0].handle(), first[1].handle());
  // The scope is kept under the modal's id, which is what lets a second component in the same
  // modal share it.
  EXPECT_EQ(first[0].handle(), state.modal_scopes.at(modal).handle());
  {
    // The scope carries the modal's host context.
    const reactive::EnterOwnerGuard in = reactive::enter_owner(first[0]);
    std::optional<reactive::HostContext> context = reactive::use_host_context();
    // Restored before the checks: a failing ASSERT returns from the test at once and would leave
    // the modal's scope current.
    reactive::restore_owner(in);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(*context->name, "modal");
  }
  // The modal itself hosts a component: the same scope.
  build(modal, second);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].handle(), first[0].handle());
  // A scope whose owner died is made again.
  reactive::dispose_owner_handle(first[0]);
  // The modal is still there but its scope is dead, so the next component must get one that is
  // live and differs from the first.
  build(script_node(74, modal), third);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_TRUE(reactive::is_live_handle(third[0]));
  EXPECT_NE(third[0].handle(), first[0].handle());
  // Outside the modal nothing owns the view.
  build(script_node(76, records::kRootNode), outside);
  ASSERT_EQ(outside.size(), 2u);
  // Under the root and outside a modal, no scope is made up: the owner is simply absent.
  EXPECT_FALSE(outside[0].present());
  // Freeing the modal disposes its scope.
  free_subtree(state, modal);
  // By now the modal's scope is the one made for the third component; the first was disposed
  // earlier.
  EXPECT_FALSE(reactive::is_live_handle(third[0]));
  EXPECT_TRUE(state.modal_scopes.empty());
}

TEST(HostOverlay, TheApplicationsHostPropsGoOverTheGivenOnesFieldByFieldOrByKind) {
  // Builds a text value of the given kind and sub kind, the form in which the application's props
  // are stored on an instance.
  auto text = [](messages::PropKind kind, uint8_t sub, const char* t) {
    messages::PropValue v;
    v.kind = messages::to_byte(kind);
    v.sub_kind = sub;
    v.payload = std::make_shared<const std::string>(t);
    return v;
  };
  // The record is put into no state, since host_overlay reads nothing but the instance it is
  // given.
  const std::unique_ptr<ComponentInstance> owned = new_instance_record(NoObject{}, nullptr, {}, std::nullopt);
  ComponentInstance& instance = *owned;
  EXPECT_EQ(host_overlay(instance), nullptr) << "neither given nor application props";
  ElementProps given;
  given.first_text = StrRef::copy_of("given label");
  const messages::PropValue given_tooltip = text(messages::PropKind::Tooltip, 0, "given tip");
  // The entry's key is derived from the value, so an application prop of the same kind can be
  // matched against it.
  given.entries.push_back({PropKey::of(given_tooltip), messages::clone_prop_value(given_tooltip)});
  instance.given_props = std::make_unique<ElementProps>(std::move(given));
  messages::PropValue accessible;
  accessible.kind = messages::to_byte(messages::PropKind::AccessibilityGroup);
  accessible.sub_kind = 3;
  accessible.payload = int64_t{1};
  // Sub kinds 4, 5 and 6 end up in the overlay's first_text and in the extras' first_text and
  // second_text, while the number under sub kind 3 ends up in tri_state.
  instance.app_props.push_back(text(messages::PropKind::AccessibilityGroup, 4, "app label"));
  instance.app_props.push_back(text(messages::PropKind::AccessibilityGroup, 5, "app hint"));
  instance.app_props.push_back(text(messages::PropKind::AccessibilityGroup, 6, "app description"));
  instance.app_props.push_back(std::move(accessible));
  instance.app_props.push_back(text(messages::PropKind::Tooltip, 0, "app tip"));
  instance.app_props.push_back(text(messages::PropKind::TestId, 0, "save-button"));
  std::unique_ptr<ElementProps> overlay = host_overlay(instance);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->first_text.view(), "app label");
  ASSERT_NE(overlay->extras, nullptr);
  EXPECT_EQ(overlay->extras->first_text.view(), "app hint");
  EXPECT_EQ(overlay->extras->second_text.view(), "app description");
  EXPECT_EQ(overlay->extras->tri_state, 1);
  // Two tooltips and one test id give two entries, not three, and the replaced tooltip keeps its
  // place at index 0.
  ASSERT_EQ(overlay->entries.size(), 2u) << "the tooltip replaced the given one, the test id was appended";
  EXPECT_EQ(**std::get_if<messages::SharedText>(&overlay->entries[0].value.payload), "app tip");
  EXPECT_EQ(overlay->entries[1].value.kind, messages::to_byte(messages::PropKind::TestId));
  EXPECT_EQ(instance.given_props->first_text.view(), "given label") << "the given props are not changed";
}

// Hosts chained through root components: the host at index i + 1 has the
// one at index i as its root component. Each host may give a label and a
// tooltip; an empty text gives none.
struct ChainCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> label_and_tip;  // innermost first
  const char* label;                                                // expected; null: none
  const char* tip;
};

TEST_F(UpdatePasses, ChainedHostOverlayTheOutermostHostWinsAndWhatOnlyAnInnerHostGaveStays) {
  // Each part is settled on its own, by the outermost host that gives it. For the pairs ("",
  // "inner tip"), ("middle", "middle tip"), ("top", "") the label is "top", but the tip is "middle
  // tip" because the outermost host gives none.
  const std::vector<ChainCase> cases = {
      {"one root, nothing given", {{"", ""}}, nullptr, nullptr},
      {"one root with a label", {{"own", ""}}, "own", nullptr},
      {"two roots, only the outer gives", {{"", ""}, {"outer", "outer tip"}}, "outer", "outer tip"},
      {"two roots, the outer wins", {{"inner", "inner tip"}, {"outer", ""}}, "outer", "inner tip"},
      {"three roots, only the outermost gives", {{"", ""}, {"", ""}, {"top", "top tip"}}, "top", "top tip"},
      {"three roots, each gives a part", {{"", "inner tip"}, {"middle", "middle tip"}, {"top", ""}}, "top",
       "middle tip"},
      {"three roots, nothing given", {{"", ""}, {"", ""}, {"", ""}}, nullptr, nullptr},
  };
  // The ids run on over all cases, as they share one state; reused ids would meet the links of an
  // earlier chain.
  NodeId next_host = 300;
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeId> hosts;
    for (size_t i = 0; i < c.label_and_tip.size(); ++i) {
      const NodeId host = next_host++;
      ComponentInstance& at = state.put(host, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
      const auto& [label, tip] = c.label_and_tip[i];
      // An empty label leaves the given props null, which stands for nothing given and not for an
      // empty label.
      if (*label) {
        ElementProps given;
        given.first_text = StrRef::copy_of(label);
        at.given_props = std::make_unique<ElementProps>(std::move(given));
      }
      // The tooltip goes in as an application prop and the label as a given one, so the chain is
      // tested with both sources.
      if (*tip) {
        messages::PropValue v;
        v.kind = messages::to_byte(messages::PropKind::Tooltip);
        v.payload = std::make_shared<const std::string>(tip);
        at.app_props.push_back(std::move(v));
      }
      // Hosts are linked in both directions, the outer to its root component and the inner to its
      // parent view, since the chain needs the two to agree.
      if (!hosts.empty()) {
        at.root_component = hosts.back();
        state.find(hosts.back())->parent_view = host;
      }
      hosts.push_back(host);
    }
    // Asked for the innermost host, whose element is the one shown; the outer hosts are reached
    // through their links.
    std::unique_ptr<ElementProps> overlay = chained_host_overlay(state, hosts.front(), *state.find(hosts.front()));
    if (!c.label && !c.tip) {
      EXPECT_EQ(overlay, nullptr);
      continue;
    }
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->first_text.present() ? std::string(overlay->first_text.view()) : std::string("<none>"),
              c.label ? c.label : "<none>");
    std::string tip = "<none>";
    for (const PropEntry& entry : overlay->entries) {
      if (entry.value.kind != messages::to_byte(messages::PropKind::Tooltip)) continue;
      // A second tooltip would overwrite the first in tip without notice, so finding one already
      // there fails the case.
      EXPECT_EQ(tip, "<none>") << "one tooltip entry";
      tip = **std::get_if<messages::SharedText>(&entry.value.payload);
    }
    EXPECT_EQ(tip, c.tip ? c.tip : "<none>");
  }
}

TEST_F(UpdatePasses, ChainedHostOverlayAViewWhoseRootIsAnotherComponentEndsTheChain) {
  ComponentInstance& inner = state.put(40, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  ComponentInstance& outer = state.put(41, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  ElementProps given;
  given.first_text = StrRef::copy_of("outer");
  outer.given_props = std::make_unique<ElementProps>(std::move(given));
  inner.parent_view = 41;
  outer.root_component = 99;  // remounted: its root is now another instance
  // Host 40 still names 41 as its parent view, but 41 names 99 as its root, so the outer label
  // must not reach 40.
  EXPECT_EQ(chained_host_overlay(state, 40, inner), nullptr);
  outer.root_component = 40;
  // With the two links in agreement again, the outer label comes through.
  ASSERT_NE(chained_host_overlay(state, 40, inner), nullptr);
  // A cycle of views stops.
  inner.root_component = 41;
  outer.parent_view = 40;
  // Hosts 40 and 41 now name each other as parent view and as root. The walk has to end by itself
  // and still bring the outer label.
  EXPECT_NE(chained_host_overlay(state, 40, inner), nullptr);
}

// A component whose root is another component: `depth` more wrappers,
// then OwnLabel.
class Wraps final : public ComponentObject {
 public:
  explicit Wraps(int depth) : depth_(depth) {}
  std::optional<ElementBuilder> view() override {
    auto payload = std::make_shared<ComponentPayload>();
    // The depth falls by one on each level: Wraps(2) builds Wraps(1), which builds OwnLabel, so
    // two wrappers surround the label.
    const int inner = depth_ - 1;
    payload->type_name = inner > 0 ? "app::Wraps" : "app::OwnLabel";
    // The number is captured by value, since the factory can be called after this view has
    // returned.
    payload->make_object = [inner]() -> std::unique_ptr<ComponentObject> {
      if (inner > 0) return std::make_unique<Wraps>(inner);
      return std::make_unique<OwnLabel>();
    };
    // The component itself is returned as the root, with no element around it; that is what makes
    // it a root component.
    return component_builder(std::move(payload));
  }

 private:
  int depth_;
};

TEST_F(UpdatePasses, PropsGivenToAnOuterHostReachTheShownElementThroughChainedRoots) {
  auto labels_sent = [&] {
    std::vector<std::string> out;
    for (const messages::SetNativeProp& p : sent_of<messages::SetNativeProp>()) {
      // Unlike the collector for a single host, this one does not compare the node: the case
      // checks which labels go out and in what order.
      if (p.value.kind != messages::to_byte(messages::PropKind::AccessibilityGroup) || p.value.sub_kind != 4) continue;
      const auto* text = std::get_if<messages::SharedText>(&p.value.payload);
      out.push_back(text && *text ? **text : "<none>");
    }
    return out;
  };
  NodeId host = 20;
  for (int depth : {1, 2}) {
    SCOPED_TRACE(fmt::format("{} wrapper(s) around the labelled component", depth));
    script_node(host, records::kRootNode);
    state.put(host, new_instance_record(ComponentObjectBox{std::make_unique<Wraps>(depth)}, nullptr, {}, std::nullopt));
    ElementProps given;
    given.first_text = StrRef::copy_of("outer");
    // The props go to the outermost host alone; the wrappers below pass nothing on themselves.
    set_given_props(state, host, clone_props(given));
    (void)run_pending_updates(state);
    EXPECT_EQ(labels_sent(), (std::vector<std::string>{"own", "outer"})) << "mounted with its own, then the outer's";

    take_sent();
    // The host was handed a clone, so changing this copy does not touch what it holds.
    given.first_text = StrRef::copy_of("renamed");
    set_given_props(state, host, clone_props(given));
    (void)run_pending_updates(state);
    EXPECT_EQ(labels_sent(), std::vector<std::string>{"renamed"});

    take_sent();
    set_given_props(state, host, ElementProps{});
    (void)run_pending_updates(state);
    EXPECT_EQ(labels_sent(), std::vector<std::string>{"own"}) << "withdrawn, the inner element's own label returns";
    take_sent();
    // The deeper chain gets a host of its own, as the first one stays mounted. Its commands were
    // cleared just above.
    host += 10;
  }
}

TEST_F(UpdatePasses, AnOpQueuedByAHostCallbackRunsInTheNextCycle) {
  const NodeId row = parked_text("a");
  push(kHost, RowTextOp{row, StrRef::copy_of("queued first")});
  // The callback runs in the first cycle, ahead of an op that was already taken; what it pushes
  // goes into the emptied queue and is applied in the second.
  state.pending_host_callbacks.emplace_back(kHost, [this, row] {
    push(kHost, RowTextOp{row, StrRef::copy_of("from the callback")});
  });
  CycleBudget budget;
  EXPECT_TRUE(apply_view_ops(state, budget));
  EXPECT_EQ(texts_sent(), (std::vector<std::string>{"queued first", "from the callback"}));
  EXPECT_EQ(budget.left, kMaxComponentCycles - 3) << "two cycles applied, the third found nothing";
  // Uses the overload with a fresh budget, so the answer comes from the empty queues and not from
  // a spent budget.
  EXPECT_FALSE(apply_view_ops(state)) << "an empty pass reports no work";
}

TEST_F(UpdatePasses, InsetsFollowScreensModalsAndOverrides) {
  state.window_insets = {20, 1, 2, 3};
  // Screen 50 holds 52 and modal 54; the modal holds 56, which holds 58.
  const NodeId screen = 50, under_screen = 52, modal = 54, under_modal = 56, overridden = 58;
  ASSERT_TRUE(d.apply_op({messages::CreateElement{screen, 8}}));
  ASSERT_TRUE(d.apply_op({testing::append(records::kRootNode, screen)}));
  script_node(under_screen, screen);
  ASSERT_TRUE(d.apply_op({messages::CreateElement{modal, messages::element_kind::kModal}}));
  ASSERT_TRUE(d.apply_op({testing::append(screen, modal)}));
  script_node(under_modal, modal);
  script_node(overridden, under_modal);
  // The node lies below both a modal and a screen, and its own override has to win over either.
  state.inset_overrides[overridden] = {5, 6, 7, 8};
  std::vector<std::pair<NodeId, Insets>> cases = {{under_screen, {0, 1, 2, 3}},
                                                  {under_modal, {20, 1, 2, 3}},
                                                  {overridden, {5, 6, 7, 8}},
                                                  {screen, {0, 1, 2, 3}}};
  // The signals must exist before the insets change, since the pass refreshes only nodes that have
  // one.
  for (auto& [node, want] : cases) (void)inset_signal(state, node);
  state.window_insets = {30, 1, 2, 3};
  // Of the four nodes only the one in the modal follows the new top inset: two have it set to 0 by
  // the screen and one has an override.
  cases[1].second = {30, 1, 2, 3};
  (void)apply_view_ops(state);
  for (const auto& [node, want] : cases) {
    EXPECT_EQ(*reactive::get<Insets>(state.inset_signals.at(node), "a signal", false), want) << node;
  }
}

TEST_F(UpdatePasses, AnInsetSignalOutlivesTheOwnerItWasFirstAskedUnder) {
  state.window_insets = {20, 1, 2, 3};
  const NodeId node = script_node(62, records::kRootNode);
  const uint32_t caller = reactive::create_owner();
  const reactive::OptionalHandle caller_handle =
      reactive::OptionalHandle::of({caller, reactive::slot_generation(runtime, caller)});
  // Makes the caller the current owner, so a signal made directly under it would be disposed along
  // with it.
  const reactive::OwnerGuard entered = reactive::push_owner(caller);
  const reactive::ReactiveHandle signal = inset_signal(state, node);
  reactive::pop_owner(entered);
  EXPECT_EQ(inset_signal(state, node), signal) << "asked again: the same signal";
  // Disposes the owner that was current when the signal was first asked for; the signal must not
  // go with it.
  reactive::dispose_owner_handle(caller_handle);
  ASSERT_TRUE(reactive::current_runtime().alive(signal));
  // The inset pass writes it without stopping on a disposed signal.
  state.window_insets = {40, 1, 2, 3};
  (void)apply_view_ops(state);
  EXPECT_EQ(*reactive::get<Insets>(signal, "a signal", false), (Insets{40, 1, 2, 3}));
}

TEST_F(UpdatePasses, TheSecondOfTwoHostObjectsAttachedBeforeAFrameIsTheOneShown) {
  script_node(60, records::kRootNode);
  attach_host(state, 60, qel_util::Rc<HostObject>(new TextHost("first")));
  // Attached before a run, so it takes the place of the first object and the text "first" is not
  // created at all.
  attach_host(state, 60, qel_util::Rc<HostObject>(new TextHost("second")));
  // Two attachments to one node still leave it in the queue once.
  EXPECT_EQ(std::count(state.queued_instances.begin(), state.queued_instances.end(), 60), 1);
  attach_host(state, 61, qel_util::Rc<HostObject>(new TextHost("none")));
  EXPECT_FALSE(state.is_host(61)) << "an id that names no node gets nothing";
  (void)run_pending_updates(state);
  std::vector<std::string> made;
  for (const messages::CreateText& t : sent_of<messages::CreateText>()) made.push_back(t.text);
  EXPECT_EQ(made, std::vector<std::string>{"second"});
}

// Makes a signal of its own while it renders, as a view with state does.
class StatefulHost final : public HostObject {
 public:
  std::optional<ElementBuilder> render(const HostRow& row) override {
    // The signal is made under whatever owner is current during rendering, so its life shows
    // whether that scope was kept.
    state = reactive::create_signal(reactive::make_value<uint64_t>(row.index), reactive::Equality::Custom,
                                    reactive::equal_as<uint64_t>);
    index_signal = row.index_signal;
    return testing::text("row");
  }
  // Overwritten by each rendering; a case that wants to follow an older signal has to copy the
  // handle first.
  reactive::ReactiveHandle state;
  reactive::ReactiveHandle index_signal;
};

TEST_F(UpdatePasses, AHostObjectsViewKeepsTheScopeItWasRenderedIn) {
  script_node(60, records::kRootNode);
  // The raw pointer is only for looking in from the test. The Rc below takes ownership, and the
  // object lives as long as that is held.
  auto* host = new StatefulHost;
  attach_host(state, 60, qel_util::Rc<HostObject>(host));
  (void)run_pending_updates(state);
  const ComponentInstance& made = *state.find(60);
  EXPECT_TRUE(reactive::is_live_handle(made.update_owner)) << "the view's scope outlives its rendering";
  EXPECT_TRUE(reactive::current_runtime().live(host->state)) << "what the view made lives in that scope";
  ASSERT_TRUE(made.row_index_signal.present());
  // The index signal the row handed to render is the one the instance keeps.
  EXPECT_EQ(made.row_index_signal.handle().index, host->index_signal.index);

  // Rendering again releases the old scope and keeps the new one.
  const reactive::ReactiveHandle first = host->state;
  // Queued again with nothing changed, which is enough to render once more.
  state.queue_instance(60);
  (void)run_pending_updates(state);
  EXPECT_FALSE(reactive::current_runtime().live(first));
  EXPECT_TRUE(reactive::current_runtime().live(host->state));
}

TEST_F(UpdatePasses, ATaskFailureReachesTheNearestBoundaryElseItIsLogged) {
  auto record = std::make_shared<ComponentTypeRecord>();
  // The messages below say just "Clock": the namespace and the template arguments are left out of
  // the reported name.
  record->type_name = "app::Clock<ms>";
  instance->descriptor = record;
  // Sets the owner from which the search for an error boundary starts.
  instance->update_owner = owner;
  run_in_instance(state, kHost, std::string("tick lost"));
  EXPECT_EQ(errors_saying("Clock failed: tick lost"), 1u);

  const reactive::ReactiveHandle signal =
      reactive::create_signal(reactive::make_value<components::CaughtValue>(), reactive::Equality::Always, nullptr);
  // Registers the boundary under the very owner the instance updates under, so the next failure
  // finds it first.
  runtime.boundaries.insert_or_assign(owner, signal);
  run_in_instance(state, kHost, std::string("tick lost again"));
  // A failure that a boundary catches goes into its signal and is not logged as well.
  EXPECT_EQ(errors_saying("Clock failed: tick lost again"), 0u);
  const auto caught = reactive::get<components::CaughtValue>(signal, "a signal", false);
  ASSERT_TRUE(caught && *caught);
  EXPECT_EQ((*caught)->message, "tick lost again");
  EXPECT_EQ((*caught)->component, "Clock");
  // No instance is hosted at 999, so there is no type name to report and the message speaks of a
  // list row instead.
  run_in_instance(state, 999, std::string("gone"));
  EXPECT_EQ(errors_saying("a list row failed: gone"), 1u);
}

TEST_F(UpdatePasses, ChangedChildrenArePublishedIntoTheChildrenSignal) {
  // Child 4 is a text node, 6 a text element, 8 any other element.
  instance->children = components::ChildIdList(std::vector<uint32_t>{4, 6, 8});
  // The flag is false for a text node and true for a text element. Child 8 has no entry and so
  // counts as any other element.
  instance->text_children = {{4, false}, {6, true}};
  qel_util::Rc<ChildrenRender> render = make_children_render(
      [](ChildRef, ChildRowContext) -> std::expected<ElementBuilder, reactive::Failure> { return testing::element(); });
  (void)render->expand(*instance);
  const reactive::OptionalHandle signal = instance->children_signal;
  ASSERT_TRUE(signal.present());
  // The first placement fills the signal at once, with no run of the phase needed.
  const auto first = reactive::get<ChildRefs>(signal.handle(), "a signal", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ChildRefs{{4, 0, kChildTextNode}, {6, 0, kChildTextElement}, {8, 0, kChildElement}}));
  (void)render->expand(*instance);
  EXPECT_EQ(instance->children_signal, signal) << "a second placement reuses the signal";
  instance->children = components::ChildIdList(std::vector<uint32_t>{6});
  instance->child_versions[6] = 1;
  // The children were assigned directly, so the instance's flag and the host's entry in the
  // changed list are set by hand.
  instance->children_changed = true;
  state.children_changed.push_back(kHost);
  EXPECT_TRUE(apply_view_ops(state)) << "a published snapshot counts as work";
  const auto snapshot = reactive::get<ChildRefs>(signal.handle(), "a signal", false);
  ASSERT_TRUE(snapshot);
  // The recorded version of 1 is published as 2, which sets child 6 apart from the 0 it had in the
  // first snapshot.
  EXPECT_EQ(*snapshot, (ChildRefs{{6, 2, kChildTextElement}}));
}

}  // namespace
}  // namespace qel_core::components::instances
