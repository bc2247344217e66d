/*
 * Sends host commands through real op batches with HostElementFilter in front of the dispatcher,
 * then reads the element tree, the instance records and the captured log. The fixture registers
 * three component types; a test makes elements, mounts one by setting its Component prop, and
 * issues further commands against it. What an instance only keeps, such as accessibility props,
 * reaches the tree when frame::component_pass runs, so those tests run the pass between a command
 * and its check. A few tests write the component state by hand or call the filter directly to
 * reach a single branch.
 */
#include "qel_core/components/instances/host_elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/batch.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/props/component_props.h"
#include "qel_core/state/theme_application.h"
#include "qel_core/frame/component_pass.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/accessibility_record.h"
#include "testing/capturing_logger.h"

namespace qel_core::components::inline instances {
namespace {

namespace op = messages;
namespace prop = messages;
using messages::PropKind;

constexpr NodeId kHostNode = 2;

// A component whose view is an empty element: what it shows does not matter
// to the filter.
class Blank final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override { return ElementBuilder{}; }
};

// A compiled component's typed props: 1 changes what it shows, 2 is
// refused, anything else changes nothing.
class Typed final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override { return ElementBuilder{}; }
  std::expected<bool, std::string> set_prop(const prop::PropValue& value) override {
    const auto* n = std::get_if<int64_t>(&value.payload);
    if (n && *n == 2) return std::unexpected(std::string("bad value"));
    return n && *n == 1;
  }
};

constexpr uint8_t kActiveDescendantSub = 15;
constexpr NodeId kOwnDescendant = 7, kAppDescendant = 8;

prop::PropValue active_descendant(std::optional<NodeId> node) {
  prop::PropValue v;
  v.kind = messages::to_byte(PropKind::AccessibilityGroup);
  v.sub_kind = kActiveDescendantSub;
  if (node) v.payload = int64_t{*node};
  return v;
}

// A component whose root element names an active descendant of its own.
class OwnDescendant final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override {
    ElementBuilder root = testing::element();
    prop::PropValue own = active_descendant(kOwnDescendant);
    // The braces evaluate left to right, so the key is read from own before own is moved from.
    root.props.entries.push_back({PropKey::of(own), std::move(own)});
    return root;
  }
};

prop::PropValue text_value(PropKind kind, std::string text, uint8_t sub = 0) {
  prop::PropValue v;
  v.kind = messages::to_byte(kind);
  v.sub_kind = sub;
  v.payload = std::make_shared<const std::string>(std::move(text));
  return v;
}

struct HostElements : ::testing::Test, frame::testing::CoreFixture {
  void SetUp() override {
    auto entries = std::make_shared<std::vector<ComponentEntry>>();
    auto panel = std::make_shared<ComponentTypeRecord>();
    panel->type_name = "test.Panel";
    // header is the one slot Panel declares; the slot tests rely on footer being absent.
    panel->entries.push_back({ComponentTypeRecord::kSlotEntry, "header"});
    entries->push_back({{}, "test.Panel", panel, [] { return std::make_unique<Blank>(); }});
    auto typed = std::make_shared<ComponentTypeRecord>();
    typed->type_name = "test.Typed";
    entries->push_back({{}, "test.Typed", typed, [] { return std::make_unique<Typed>(); }});
    auto owned = std::make_shared<ComponentTypeRecord>();
    owned->type_name = "test.OwnDescendant";
    entries->push_back({{}, "test.OwnDescendant", owned, [] { return std::make_unique<OwnDescendant>(); }});
    core.components.ui_set_components = std::move(entries);
    scope.emplace(runtime);
  }

  // Applies the commands as the turn's op batch does.
  commands::BatchOutcome batch(op::OpList ops) {
    HostElementFilter filter(core.components);
    commands::BatchCounters counters;
    return commands::apply_batch(core.dispatcher, ops, counters, &filter);
  }
  // The outcome is dropped here, so a test that cares about failure must look at the state or the
  // log, or call batch itself.
  void prop(NodeId node, prop::PropValue value) { (void)batch({{op::SetNativeProp(node, std::move(value))}}); }
  void mount(NodeId node, std::string name = "test.Panel") {
    prop(node, text_value(PropKind::Component, std::move(name)));
  }
  // Compares whole lines, so text must carry the level and target prefix as well as the message.
  size_t warnings(const std::string& text) const {
    return static_cast<size_t>(std::count(logger.lines.begin(), logger.lines.end(), text));
  }
  // A parent is stored as a position in the tree, not as an id, hence the second lookup. The id
  // must name a live node, since the result of find is dereferenced; a node without parent answers
  // 0.
  NodeId parent_of(NodeId id) const {
    const tree::ElementTree& tree = core.tree();
    const uint32_t parent = tree.element(*tree.find(id)).parent;
    return parent == layout::kNoNode ? 0 : tree.element(parent).id;
  }

  static prop::PropValue class_list(std::vector<std::string> entries) {
    prop::PropValue list;
    list.kind = messages::to_byte(PropKind::ClassList);
    auto texts = std::make_shared<messages::TextList>();
    for (std::string& entry : entries) texts->push_back(std::make_shared<const std::string>(std::move(entry)));
    // The payload holds the list as a pointer to const void, so its type is erased here and the
    // kind is what identifies it.
    list.payload = std::shared_ptr<const void>(std::move(texts));
    return list;
  }
  // The element's class text (the outer class of a host).
  std::string class_text(NodeId node) const {
    const auto* record = core.tree().element(*core.tree().find(node)).class_state.record.get();
    return record ? record->class_text : std::string();
  }

  qel_testing::CapturingLogger logger;
  // Emplaced at the end of SetUp over the fixture's runtime; as a member it is destroyed before
  // the CoreFixture base.
  std::optional<reactive::RuntimeScope> scope;
};

TEST_F(HostElements, TheComponentPropMountsOnceAndAnUnknownNameIsWarnedOnceForEveryView) {
  create(kHostNode);
  mount(kHostNode);
  ASSERT_TRUE(core.components.is_host(kHostNode));
  ComponentInstance* first = core.components.find(kHostNode);
  // This name is not registered either, but the mounted instance settles the matter before a
  // lookup is reported: its warning count below stays 0.
  mount(kHostNode, "test.Other");
  EXPECT_EQ(core.components.find(kHostNode), first) << "a mounted component keeps its kind";

  create(4);
  create(6);
  // Two views ask for the same missing name and one line is logged, so the warning is kept per
  // name and not per view.
  mount(4, "test.Missing");
  mount(6, "test.Missing");
  EXPECT_TRUE(core.components.is_host(4)) << "the view still gets an instance, which shows nothing";
  EXPECT_EQ(warnings("WARN qel_core::commands: no component is registered as `test.Missing`: it renders nothing"), 1u);
  EXPECT_EQ(warnings("WARN qel_core::commands: no component is registered as `test.Other`: it renders nothing"), 0u);
}

TEST_F(HostElements, MountingCopiesTheHostsInlineDeclarationsAsItsOuterDeclarations) {
  create(kHostNode);
  // The style goes in before the mount, while the node is still plain; mounting then copies the
  // single width declaration into the instance's style key.
  style(kHostNode, {{"width", style::StyleInput::num(40)}});
  mount(kHostNode);
  ComponentInstance* instance = core.components.find(kHostNode);
  ASSERT_TRUE(instance && instance->style_key.declarations);
  EXPECT_EQ(instance->style_key.declarations->size(), 1u);
  EXPECT_EQ(core.tree().element(key(kHostNode)).inline_style.size(), 1u) << "the element keeps its own";
}

TEST_F(HostElements, AChildAskingForASlotTheComponentLacksIsWarnedOncePerCommandAndStaysPut) {
  create(kHostNode);
  mount(kHostNode);
  create(4);
  // Given a parent first, so that the refused insertion can be seen to leave the child out of the
  // host.
  insert(1, 4);
  prop(4, text_value(PropKind::ComponentSlot, "footer"));
  const std::string line = "WARN qel_core::components::instances: the component has no slot `footer`";
  // The refusal counts as an applied command and not as a failure; the warning is what reports it.
  EXPECT_EQ(batch({{op::InsertChild{0, records::kNoNode, kHostNode, 4}}}).applied, 1u);
  EXPECT_EQ(warnings(line), 1u);
  (void)batch({{op::InsertChild{0, records::kNoNode, kHostNode, 4}}});
  // The refused name is not remembered: the second command warns again, unlike a missing component
  // type.
  EXPECT_EQ(warnings(line), 2u);
  EXPECT_NE(parent_of(4), kHostNode);
  EXPECT_FALSE(core.components.slotted_children.contains(4));

  // A slot the component declares takes the child.
  create(6);
  // The slot name is set before the insertion because the filter needs it when the child arrives.
  prop(6, text_value(PropKind::ComponentSlot, "header"));
  (void)batch({{op::InsertChild{0, records::kNoNode, kHostNode, 6}}});
  EXPECT_EQ(core.components.slotted_children.at(6), kHostNode);
  ASSERT_EQ(core.components.find(kHostNode)->slotted_children.size(), 1u);
  EXPECT_EQ(core.components.find(kHostNode)->slotted_children[0].second, 6u);
  EXPECT_EQ(warnings("WARN qel_core::components::instances: the component has no slot `header`"), 0u);
  // It is also the slot's target, where a view's slot element of that name
  // places it; another element for the same slot replaces it there.
  EXPECT_EQ(core.components.find(kHostNode)->slot_target("header"), std::optional<NodeId>(6));
  EXPECT_EQ(core.components.slot_target_hosts.at(6), kHostNode);
  create(8);
  prop(8, text_value(PropKind::ComponentSlot, "header"));
  (void)batch({{op::InsertChild{0, records::kNoNode, kHostNode, 8}}});
  // Binding 8 overwrites the header entry and does not add one: the target goes from 6 to 8 and
  // slot_targets stays at one entry.
  EXPECT_EQ(core.components.find(kHostNode)->slot_target("header"), std::optional<NodeId>(8));
  EXPECT_EQ(core.components.find(kHostNode)->slot_targets.size(), 1u);
}

TEST_F(HostElements, ReleasingAHostDisposesTheInstancesOfItsSubtreeBeforeTheReleaseItself) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  create(4);
  // Host 4 sits inside host 2, so releasing 2 has to dispose both instances though the command
  // names one node.
  insert(kHostNode, 4);
  mount(4);
  ASSERT_TRUE(core.components.is_host(4));
  bool host_live_at_dispose = false;
  // The instances go while the host's element is still there.
  struct Probe final : commands::HostFilter {
    explicit Probe(ComponentState& s, bool& seen) : state(&s), seen(&seen) {}
    bool engaged() const override { return true; }
    commands::HostOpOutcome filter(op::OpRecord& command) override {
      // The real filter runs first; the look afterwards falls between the disposal and the
      // dispatcher's own release, when node 2 must still be live.
      commands::HostOpOutcome out = apply_host_op(*state, command);
      *seen = !state->is_host(4) && !state->is_host(kHostNode) && state->dispatcher().is_live(kHostNode);
      return out;
    }
    ComponentState* state;
    bool* seen;
  } probe(core.components, host_live_at_dispose);
  op::OpList ops{{op::ReleaseNodeRecord{kHostNode}}};
  commands::BatchCounters counters;
  EXPECT_EQ(commands::apply_batch(core.dispatcher, ops, counters, &probe).applied, 1u);
  EXPECT_TRUE(host_live_at_dispose);
  EXPECT_FALSE(core.dispatcher.is_live(kHostNode));
  EXPECT_TRUE(core.components.instances.empty());
}

TEST_F(HostElements, ReleasingAHostWhoseViewIsBuiltFailsNoCommand) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  // Building the view first gives the host a root row, which the disposal and then the release
  // both have to deal with.
  frame::component_pass(core);
  ASSERT_TRUE(core.components.find(kHostNode)->root_row.has_value()) << "the view was built";
  const commands::BatchOutcome out = batch({{op::ReleaseNodeRecord{kHostNode}}});
  EXPECT_EQ(out.failed, 0u);
  EXPECT_EQ(out.applied, 1u);
  EXPECT_FALSE(core.dispatcher.is_live(kHostNode));
  EXPECT_TRUE(core.components.instances.empty());
  // The log is searched besides the counters, so a rejected command that the batch outcome does
  // not count still shows.
  for (const std::string& line : logger.lines) EXPECT_EQ(line.find("invalid op"), std::string::npos) << line;
}

TEST_F(HostElements, TheApplicationsAccessibilityLabelOnAHostReachesTheElementThatShowsIt) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  frame::component_pass(core);
  auto label = [&]() -> std::string {
    const tree::AccessibilityRecord* a11y = core.tree().element(*core.tree().find(kHostNode)).accessibility();
    return a11y && a11y->label ? *a11y->label : std::string("<none>");
  };
  ASSERT_EQ(label(), "<none>");
  prop(kHostNode, text_value(PropKind::AccessibilityGroup, "Open", 4));
  EXPECT_EQ(core.components.find(kHostNode)->app_props.size(), 1u) << "kept by the instance";
  frame::component_pass(core);
  EXPECT_EQ(label(), "Open");
  prop(kHostNode, text_value(PropKind::AccessibilityGroup, "Close", 4));
  frame::component_pass(core);
  EXPECT_EQ(label(), "Close");
  // The cleared value takes it away again.
  prop::PropValue cleared;
  cleared.kind = messages::to_byte(PropKind::AccessibilityGroup);
  // The cleared value must carry the same kind and sub kind as the label, since these pick the
  // kept entry it drops.
  cleared.sub_kind = 4;
  prop(kHostNode, std::move(cleared));
  frame::component_pass(core);
  EXPECT_TRUE(core.components.find(kHostNode)->app_props.empty());
  EXPECT_EQ(label(), "<none>");
}

// The active descendant the application sets on a host is the
// component's to pass on: the element that shows the host takes it over
// its own, and the cleared value gives the element its own back.
TEST_F(HostElements, TheApplicationsActiveDescendantOnAHostReplacesTheShowingElementsOwn) {
  // Both nodes must be in the tree, as the relation is read back as a tree position and not as an
  // id.
  for (NodeId id : {kOwnDescendant, kAppDescendant}) {
    create(id);
    insert(1, id);
  }
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode, "test.OwnDescendant");
  // The active descendant of the element that shows the host, as the
  // frame resolves it.
  auto shown = [&]() -> std::optional<NodeId> {
    // The pass places the view and the kept prop; the step after it resolves the relation, so both
    // run before each reading.
    frame::component_pass(core);
    (void)step();
    const ComponentInstance* instance = core.components.find(kHostNode);
    if (!instance || !instance->root_row) return std::nullopt;
    const tree::ElementTree& tree = core.tree();
    const tree::AccessibilityRecord* a11y = tree.element(*tree.find(instance->root_row->node)).accessibility();
    if (!a11y || !a11y->relations.active_descendant) return std::nullopt;
    return tree.element(*a11y->relations.active_descendant).id;
  };
  EXPECT_EQ(shown(), kOwnDescendant);
  prop(kHostNode, active_descendant(kAppDescendant));
  EXPECT_EQ(shown(), kAppDescendant);
  // The element's own value 7 has to survive while 8 covers it, or there would be nothing to go
  // back to here.
  prop(kHostNode, active_descendant(std::nullopt));
  EXPECT_EQ(shown(), kOwnDescendant);
}

TEST_F(HostElements, ListeningOnAHostReachesItsElementButNativeEventsAreSwallowed) {
  create(kHostNode);
  mount(kHostNode);
  (void)batch({{op::SetEventListening{kHostNode, commands::kNativeEvent, 1}}});
  EXPECT_FALSE(core.dispatcher.listeners(kHostNode).has(commands::kNativeEvent));
  (void)batch({{op::SetEventListening{kHostNode, 7, 1}}});
  EXPECT_TRUE(core.dispatcher.listeners(kHostNode).has(7));
  EXPECT_TRUE(core.components.find(kHostNode)->listened_events.has(7));
}

TEST_F(HostElements, TheApplicationNodesBackPressListensWhileTheOverlaysWantIt) {
  // No component is mounted, so engaged() is false here; the op batch still asks the filter for
  // these kinds on the application node.
  core.components.overlays_want_back_press = true;
  (void)batch({{op::SetEventListening{1, commands::kBackPressEvent, 0}}});
  EXPECT_TRUE(core.dispatcher.listeners(1).has(commands::kBackPressEvent));
  // The application's own wish is stored apart as off, while the node goes on listening for the
  // overlays.
  EXPECT_FALSE(core.components.app_script_listens[0]);
  (void)batch({{op::SetEventListening{1, commands::kKeyCommandEvent, 0}},
               {op::SetEventListening{1, commands::kBackProgressEvent, 0}}});
  // The overlays' flag covers back presses alone; these two kinds follow the application's 0 and
  // go off.
  EXPECT_FALSE(core.dispatcher.listeners(1).has(commands::kKeyCommandEvent));
  EXPECT_FALSE(core.dispatcher.listeners(1).has(commands::kBackProgressEvent));
}

TEST_F(HostElements, AHostsClassesBecomeOneOuterClassText) {
  struct Case {
    const char* klass;
    std::vector<std::string> list;
    std::optional<std::string> outer;
  };
  // The class string comes first and each list entry follows behind one space: card with p-2 and
  // m-1 gives card p-2 m-1. A string of blanks with no list gives no outer class.
  const std::vector<Case> cases = {
      {"card", {"p-2", "m-1"}, "card p-2 m-1"},
      {"", {"p-2"}, " p-2"},
      {"", {}, std::nullopt},
      {"   ", {}, std::nullopt},
  };
  create(kHostNode);
  mount(kHostNode);
  for (const Case& c : cases) {
    prop(kHostNode, text_value(PropKind::Class, c.klass));
    prop(kHostNode, class_list(c.list));
    EXPECT_EQ(class_text(kHostNode), c.outer.value_or("")) << "'" << c.klass << "'";
  }
}

// The class list given to a host again, unchanged, keeps its interned key
// and reaches the element as no command; a changed one is handed on.
TEST_F(HostElements, AnUnchangedClassListOnAHostSendsNothing) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  auto given = [&](std::vector<std::string> list) {
    // host_op answers the command to apply, or none when the host consumed it; the test applies it
    // itself, so it can see which it was.
    return core.components.host_op({op::SetNativeProp(kHostNode, class_list(std::move(list)))});
  };
  std::optional<op::OpRecord> first = given({"bg-primary", "p-2"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(core.dispatcher.apply_op(std::move(*first)));
  EXPECT_EQ(class_text(kHostNode), " bg-primary p-2");
  const std::vector<std::string>* interned = &core.components.find(kHostNode)->style_key.names;
  // The address of the names buffer stands for the key's identity: if it is unchanged after the
  // next call, the key was not replaced.
  const std::string* first_name = interned->data();
  EXPECT_FALSE(given({"bg-primary", "p-2"})) << "handled: the element already shows the text";
  EXPECT_EQ(core.components.find(kHostNode)->style_key.names.data(), first_name) << "the interned key is kept";
  std::optional<op::OpRecord> changed = given({"p-2"});
  ASSERT_TRUE(changed);
  ASSERT_TRUE(core.dispatcher.apply_op(std::move(*changed)));
  EXPECT_EQ(class_text(kHostNode), " p-2");
  // A class text the element lost meanwhile is given again.
  prop::PropValue cleared;
  cleared.kind = messages::to_byte(PropKind::Class);
  // Goes straight to the dispatcher, so the instance's key still says p-2 while the element has
  // lost it. The filter must compare with the element's text too, or this list would be taken as
  // unchanged.
  ASSERT_TRUE(core.dispatcher.apply_op({op::SetNativeProp(kHostNode, std::move(cleared))}));
  EXPECT_TRUE(given({"p-2"}));
}

// A host's outer classes are its element's classes: a change of a theme
// colour they name compiles them again like any element's.
TEST_F(HostElements, AHostsOuterClassesFollowAThemeColourChange) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  prop(kHostNode, text_value(PropKind::Class, "bg-primary"));
  auto tokens = [](float hue) {
    auto t = std::make_shared<tokens::Tokens>();
    // Hue is a fraction of a turn, then come saturation, lightness and alpha: 0 gives red
    // 0xFF0000FF, 2/3 gives blue 0x0000FFFF. Both entries of the pair are the same, so which one
    // is used does not matter.
    t->colors["primary"] = {{{hue, 1.0f, 0.5f, 1.0f}, {hue, 1.0f, 0.5f, 1.0f}}};
    return t;
  };
  auto background = [&] {
    return core.tree().element(key(kHostNode)).computed_style->background_color;
  };
  state::set_base_tokens(core, tokens(0.0f));
  EXPECT_EQ(background(), 0xFF0000FFu);
  // The class prop is not sent again; the new tokens alone must make the element compile it anew.
  state::set_base_tokens(core, tokens(2.0f / 3.0f));
  EXPECT_EQ(background(), 0x0000FFFFu);
}

TEST_F(HostElements, AnApplicationPropOnAHostIsKeptOnceAndTheClearedValueDropsIt) {
  create(kHostNode);
  mount(kHostNode);
  ComponentInstance* instance = core.components.find(kHostNode);
  prop(kHostNode, text_value(PropKind::TestId, "card"));
  // Values are kept by kind: the repeat leaves one entry, and other then overwrites card.
  prop(kHostNode, text_value(PropKind::TestId, "card"));
  ASSERT_EQ(instance->app_props.size(), 1u);
  prop(kHostNode, text_value(PropKind::TestId, "other"));
  ASSERT_EQ(instance->app_props.size(), 1u);
  EXPECT_EQ(**std::get_if<prop::SharedText>(&instance->app_props[0].payload), "other");
  prop::PropValue cleared;
  cleared.kind = messages::to_byte(PropKind::TestId);
  prop(kHostNode, std::move(cleared));
  EXPECT_TRUE(instance->app_props.empty());
  const tree::NodeInteraction* interaction = core.tree().element(key(kHostNode)).interaction();
  EXPECT_TRUE(interaction == nullptr || !interaction->test_id) << "the element itself never took it";
}

TEST_F(HostElements, AChildOfAPlainPlacedHostGoesUnderItsContainerAndQueuesTheChildrenSignalOnce) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  create(10);
  // The fixture's insert places 10 under the host without entering it in instance->children, which
  // is why the list expected below is just 6 and 4.
  insert(kHostNode, 10);
  ComponentInstance* instance = core.components.find(kHostNode);
  // The placement a view would have made is written by hand: with Plain, children_target names the
  // element that receives the host's children.
  instance->children_placement = ChildrenPlacement::Plain;
  instance->children_target = 10;
  instance->children_signal = reactive::OptionalHandle::of({0, 0});
  create(4);
  create(6);
  (void)batch({{op::InsertChild{0, records::kNoNode, kHostNode, 4}}, {op::InsertChild{1, 4, kHostNode, 6}}});
  EXPECT_EQ(parent_of(4), 10u);
  // 4 is inserted with no anchor and 6 with 4 as its anchor, so 6 lands in front. Container and
  // instance must agree on the order.
  EXPECT_EQ(core.dispatcher.child_ids(10), (std::vector<NodeId>{6, 4}));
  EXPECT_EQ(instance->children.to_vec(), (std::vector<NodeId>{6, 4}));
  EXPECT_EQ(std::count(core.components.children_changed.begin(), core.components.children_changed.end(), kHostNode),
            1);
  // A child that is not there fails as an unknown node.
  const commands::BatchOutcome failed = batch({{op::InsertChild{0, records::kNoNode, kHostNode, 40}}});
  EXPECT_EQ(failed.failed, 1u);
  EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), "ERROR qel_engine: invalid op: UnknownNode(40)"),
            logger.lines.end());
}

// What the op batch's runs take through the filter without asking it: the
// filter must pass each such command as it came. A style of a host, an
// insertion into a host, a slotted parent or a registered slot target, and
// every other kind, are the filter's own.
TEST_F(HostElements, TheFilterPassesAsItCameOnlyWhatItAnswersSo) {
  create(kHostNode);
  insert(1, kHostNode);
  mount(kHostNode);
  create(4);
  create(5);
  ComponentState& state = core.components;
  // The answer rests on the keys of these maps, so 20 and 30 need no elements.
  state.slotted_children[20] = kHostNode;
  state.registered_hosts[30] = {};
  struct Case {
    const char* name;
    op::OpRecord command;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"a style of a plain element", {op::SetStyle{4, {}, {}, {}}}, true},
      {"a style of a host", {op::SetStyle{kHostNode, {}, {}, {}}}, false},
      {"an insertion into a plain element", {op::InsertChild{0, records::kNoNode, 4, 5}}, true},
      {"an insertion into a host", {op::InsertChild{0, records::kNoNode, kHostNode, 5}}, false},
      {"an insertion into a slotted parent", {op::InsertChild{0, records::kNoNode, 20, 5}}, false},
      {"an insertion into a registered slot target", {op::InsertChild{0, records::kNoNode, 30, 5}}, false},
      {"a removal from a plain element", {op::RemoveChild{4, 5}}, false},
      {"a view made", {op::CreateElement{6, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host_op_passes(state, c.command), c.passes);
    // The rest are not run: applying them could change the state the later cases rely on.
    if (!c.passes) continue;
    // The filter may edit its argument, so it gets a copy and the case keeps the original to
    // compare with.
    op::OpRecord command = c.command;
    const commands::HostOpOutcome outcome = apply_host_op(state, command);
    EXPECT_EQ(outcome.kind, commands::HostOpOutcome::Kind::Apply);
    EXPECT_FALSE(outcome.command.has_value());
    EXPECT_EQ(command, c.command);
  }
}

TEST_F(HostElements, GpuRenderersGoToGpuViewsOnlyAndTheSameOneChangesNothing) {
  constexpr uint8_t kGpuViewKind = 22;
  auto renderer = std::make_shared<const int>(1);
  core.components.gpu_renderers.emplace("waves", renderer);
  create(4, kGpuViewKind);
  ASSERT_EQ(core.tree().element(key(4)).node_kind, tree::NodeKind::GpuView);
  prop(4, text_value(PropKind::Component, "waves"));
  prop(4, text_value(PropKind::Component, "waves"));
  ASSERT_EQ(core.components.renderer_changes.size(), 1u);
  EXPECT_EQ(core.components.renderer_changes[0].renderer, renderer);

  // An unknown name is a change too: the view goes from waves to a null renderer, the second
  // entry.
  prop(4, text_value(PropKind::Component, "clouds"));
  EXPECT_EQ(warnings("WARN qel_core::components::props: no GPU renderer is registered as `clouds`; the view draws nothing"), 1u);
  ASSERT_EQ(core.components.renderer_changes.size(), 2u);
  EXPECT_EQ(core.components.renderer_changes[1].renderer, nullptr);

  create(6);
  // This kind carries the renderer itself and not a name. Node 6 is no GPU view, so the value is
  // dropped with a warning and adds no third change.
  prop::PropValue direct;
  direct.kind = messages::to_byte(PropKind::GpuRenderer);
  direct.payload = std::shared_ptr<const void>(renderer);
  prop(6, std::move(direct));
  EXPECT_EQ(warnings("WARN qel_core::components::props: a GPU renderer on node 6, which is no GPU view"), 1u);
  EXPECT_EQ(core.components.renderer_changes.size(), 2u);
  EXPECT_FALSE(core.components.is_host(6));
}

TEST_F(HostElements, ACompiledComponentsPropReachesItsObjectAndAChangeQueuesIt) {
  auto typed = [](int64_t n) {
    prop::PropValue v;
    v.kind = messages::to_byte(PropKind::ComponentProp);
    v.payload = n;
    return v;
  };
  create(4);
  prop(4, typed(1));
  EXPECT_EQ(warnings("WARN qel_core::components::props: a compiled component's prop was set on node 4, which hosts none"), 1u);
  mount(4, "test.Typed");
  // Mounting queued the instance. The list and the flag both record that, so both are reset to let
  // the prop's own effect show.
  core.components.queued_instances.clear();
  core.components.find(4)->queued = false;
  prop(4, typed(0));
  EXPECT_TRUE(core.components.queued_instances.empty());
  // The answer of set_prop decides: 0 gives false and queues nothing, 1 gives true and queues node
  // 4, 2 gives an error whose text is logged behind the type name.
  prop(4, typed(1));
  EXPECT_EQ(core.components.queued_instances, (std::vector<NodeId>{4}));
  prop(4, typed(2));
  EXPECT_EQ(warnings("WARN qel_core::components::props: test.Typed: bad value"), 1u);
}

}  // namespace
}  // namespace qel_core::components::instances
