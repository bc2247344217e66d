/*
 * Compares pairs of element records through apply_binding and checks which commands go out and
 * what the element tree and the component state hold afterwards. A test builds an old and a new
 * record, runs the step on the fixture's node and reads the sent commands back by type. take_sent
 * comes before a step whose output is counted, so that commands from setting up do not mix in. The
 * tests on places also run leave_place_container and drain_place_changes, which work on the
 * container lists that earlier apply_binding calls left in the shared state.
 */
#include "qel_core/components/props/apply_binding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/props/prop_defaults.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::components::inline props {
namespace {

using namespace components::testing;
using components::ElementProps;
using components::PropExtras;
using components::StrRef;
using messages::SetNativeProp;
using records::NodeId;
namespace prop = messages;

// A braced list is evaluated left to right, so the key is read from the value before the value is
// moved into the entry. Building the two in the other order would take the key from a moved-from
// value.
components::PropEntry binding_entry(uint8_t kind, int64_t v) {
  prop::PropValue value;
  value.kind = kind;
  value.payload = v;
  return {components::PropKey::of(value), std::move(value)};
}

// Gives each test a fresh node under the host. The node is made after the base set-up, which has
// to come first.
class ApplyBindingTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    node = script_node(20, kHost);
  }
  // Drops what was sent before, so the result holds this step's prop commands alone. Style, view
  // and canvas commands are filtered out of it and have to be read through sent_of or sent. No
  // outer entries are passed.
  std::vector<SetNativeProp> apply(const ElementProps& next, const ElementProps& old) {
    take_sent();
    apply_binding(state, node, next, old, nullptr);
    return sent_of<SetNativeProp>();
  }
  NodeId node = 0;
};

// Fills most fields, so that a test can change or remove one of them and leave the rest equal.
// Each call allocates new extras, a new image source and a new class flag string, so two calls are
// equal by content and not by address.
ElementProps rich() {
  ElementProps p;
  p.first_text = StrRef::from_static("label");
  p.a = 1;
  p.g = 4;
  p.e = {1, 2, 3};
  p.entries.push_back(binding_entry(30, 1));
  p.extras = std::make_unique<PropExtras>();
  p.extras->first_text = StrRef::from_static("hint");
  // The mask 7 is 1 + 2 + 4, so the minimum 0, the maximum 10 and the current value 5 all count as
  // set; the variant word is 1.
  p.extras->numbers = components::NumberRecord{0, 7, 10, 1, 5, {}};
  p.extras->first_group = std::array<float, 4>{1, 2, 3, 4};
  p.extras->flags = {1, 0, 1, 0};
  p.extras->bits = 3;
  p.extras->tri_state = 1;
  auto source = std::make_shared<messages::ImageSource>();
  source->url = "asset:/a.png";
  source->size = messages::ImageSize{8, 8};
  p.extras->image_source = std::move(source);
  p.extras->view_input_a = StrRef::from_static("toolbar");
  p.extras->view_input_b = {std::make_shared<const std::string>("busy")};
  return p;
}

TEST_F(ApplyBindingTest, EqualRecordsSendNothing) {
  EXPECT_TRUE(apply(rich(), rich()).empty());
  // The result of apply lists prop commands only; this line shows that no command of another type
  // went out either.
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(apply(ElementProps{}, ElementProps{}).empty());
  // The same two letters are held once as a copy and once as static text. The label is compared by
  // its characters, so the way it is stored makes no change.
  ElementProps shared_label;
  shared_label.first_text = StrRef::copy_of("go");
  ElementProps static_label;
  static_label.first_text = StrRef::from_static("go");
  EXPECT_TRUE(apply(shared_label, static_label).empty());
}

// Each row changes one field of rich() and expects exactly one command of the given kind. A new
// field that is sent on its own can be covered by adding a row; it needs a change that really
// differs from what rich() sets.
TEST_F(ApplyBindingTest, EachChangedFieldSendsOneValueOfItsKind) {
  using messages::PropKind;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; a
    // lambda with a capture would not convert to it.
    void (*change)(ElementProps&);
    PropKind kind;
    int sub_kind;  // -1: not sub-kinded
  };
  const Case cases[] = {
      {"disabled", [](ElementProps& p) { p.a = 0; }, PropKind::WebViewVideoGroup, 3},
      {"accessible", [](ElementProps& p) { p.extras->tri_state = 0; }, PropKind::AccessibilityGroup, 3},
      {"label", [](ElementProps& p) { p.first_text = StrRef::from_static("other"); }, PropKind::AccessibilityGroup, 4},
      {"hint", [](ElementProps& p) { p.extras->first_text = StrRef(); }, PropKind::AccessibilityGroup, 5},
      {"description", [](ElementProps& p) { p.extras->second_text = StrRef::from_static("d"); },
       PropKind::AccessibilityGroup, 6},
      {"role", [](ElementProps& p) { p.g = 5; }, PropKind::AccessibilityGroup, 7},
      {"state", [](ElementProps& p) { p.c[1] = 1; }, PropKind::AccessibilityGroup, 8},
      {"value", [](ElementProps& p) { p.extras->numbers->fifth = 6; }, PropKind::AccessibilityGroup, 1},
      {"value removed", [](ElementProps& p) { p.extras->numbers.reset(); }, PropKind::AccessibilityGroup, 2},
      {"interaction byte", [](ElementProps& p) { p.f = 2; }, PropKind::InteractionFlagE, -1},
      {"first box", [](ElementProps& p) { p.extras->first_group.reset(); }, PropKind::BoxRectA, -1},
      {"second box", [](ElementProps& p) { p.extras->second_group = std::array<float, 4>{}; }, PropKind::BoxRectB, -1},
      {"selectable", [](ElementProps& p) { p.extras->flags[0] = 0; }, PropKind::Selectable, -1},
      {"node set flag", [](ElementProps& p) { p.extras->flags[3] = 1; }, PropKind::NodeSetFlag, -1},
      {"state word", [](ElementProps& p) { p.extras->bits = 4; }, PropKind::StateWord, -1},
      {"image source",
       [](ElementProps& p) {
         // The new source has another url and leaves the size at its default. It still makes one
         // command, because the source travels as one value and not field by field.
         auto source = std::make_shared<messages::ImageSource>();
         source->url = "asset:/b.png";
         p.extras->image_source = std::move(source);
       },
       PropKind::ImageSource, -1},
      {"image source removed", [](ElementProps& p) { p.extras->image_source.reset(); }, PropKind::ImageSource, -1},
      {"data flags",
       [](ElementProps& p) { p.extras->view_input_b.push_back(std::make_shared<const std::string>("open")); },
       PropKind::ViewInputB, -1},
      {"group name", [](ElementProps& p) { p.extras->view_input_a = StrRef::copy_of("menu"); }, PropKind::ViewInputA,
       -1},
  };
  for (const Case& tc : cases) {
    // Both records are built anew for every row, so the change of one row cannot reach the next.
    ElementProps next = rich();
    tc.change(next);
    std::vector<SetNativeProp> props = apply(next, rich());
    // This has to be an ASSERT: on an empty list the reads of props[0] below would be out of
    // range. It also ends the test, so later rows do not run after a failure here.
    ASSERT_EQ(props.size(), 1u) << tc.what;
    EXPECT_EQ(props[0].node, node) << tc.what;
    EXPECT_EQ(props[0].value.kind, messages::to_byte(tc.kind)) << tc.what;
    if (tc.sub_kind >= 0) {
      EXPECT_EQ(props[0].value.sub_kind, tc.sub_kind) << tc.what;
    }
  }
}

// Fields b, d and e are written separately but must arrive as one command. b gives the first byte,
// the four c bytes stay 0, d gives the sixth and e the last three, hence 1, 0, 0, 0, 0, 0, 1, 255,
// 2.
TEST_F(ApplyBindingTest, TheStateTravelsAsOneRecordOfNineBytes) {
  ElementProps next;
  next.b = 1;
  next.d = 0;
  next.e = {1, 255, 2};
  std::vector<SetNativeProp> props = apply(next, ElementProps{});
  ASSERT_EQ(props.size(), 1u);
  // The payload is a pointer to const void and the cast checks nothing, so the type must match
  // what this kind of command carries. The reference stays valid because props still owns the
  // record.
  const auto& record = *std::static_pointer_cast<const messages::AccessibilityState>(
      std::get<std::shared_ptr<const void>>(props[0].value.payload));
  EXPECT_EQ(record, (messages::AccessibilityState{1, 0, 0, 0, 0, 0, 1, 255, 2}));
}

// NaN is not equal to itself, so a record with a NaN current value differs even from an identical
// one. Both calls therefore send the value, where any ordinary number would send nothing.
TEST_F(ApplyBindingTest, ANaNValueIsSentEveryTime) {
  auto nan_value = [] {
    ElementProps p;
    p.extras = std::make_unique<PropExtras>();
    // The mask 4 marks only the current value as set, so the zeros for minimum and maximum are not
    // limits.
    p.extras->numbers = components::NumberRecord{0, 4, 0, 0, NAN, {}};
    return p;
  };
  EXPECT_EQ(apply(nan_value(), nan_value()).size(), 1u);
  EXPECT_EQ(apply(nan_value(), nan_value()).size(), 1u);
}

// Kind 30 is only in the old record and is cleared first. Of the new record, 33 is new, 31 is
// equal and skipped, and 32 goes from 1 to 2, so the order sent is 30, 33, 32: the changed ones
// follow the order of the new record.
TEST_F(ApplyBindingTest, RemovedEntriesAreClearedBeforeChangedOnesAreSent) {
  ElementProps old;
  old.entries.push_back(binding_entry(30, 1));
  old.entries.push_back(binding_entry(31, 1));
  old.entries.push_back(binding_entry(32, 1));
  ElementProps next;
  next.entries.push_back(binding_entry(33, 5));
  next.entries.push_back(binding_entry(31, 1));
  next.entries.push_back(binding_entry(32, 2));
  std::vector<SetNativeProp> props = apply(next, old);
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].value.kind, 30);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[0].value.payload));
  EXPECT_EQ(props[1].value.kind, 33);
  EXPECT_EQ(props[2].value.kind, 32);
  EXPECT_EQ(std::get<int64_t>(props[2].value.payload), 2);
}

// A removed prop whose kind has a default is sent with it: an estimated
// item size (kind 29) goes back to 50, a render scale (18) to 1; kind 30
// has none and is cleared.
TEST_F(ApplyBindingTest, RemovedEntriesFallBackToTheirKindsDefault) {
  ElementProps old;
  old.entries.push_back(binding_entry(29, 80));
  old.entries.push_back(binding_entry(18, 2));
  old.entries.push_back(binding_entry(30, 1));
  const std::vector<SetNativeProp> props = apply(ElementProps{}, old);
  ASSERT_EQ(props.size(), 3u);
  // The removed entries held integers, but the defaults arrive as doubles. std::get throws when
  // the payload holds another alternative, so the type is checked together with the number.
  EXPECT_EQ(std::get<double>(props[0].value.payload), 50.0);
  EXPECT_EQ(std::get<double>(props[1].value.payload), 1.0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(props[2].value.payload));
}

// The list of changes belongs to the state and is emptied after each run without giving up its
// memory. The second run makes the same change and so needs no more room; an unchanged data
// pointer shows that it did not allocate a new block.
TEST_F(ApplyBindingTest, TheChangeListIsReused) {
  ElementProps next = rich();
  next.g = 9;
  apply(next, rich());
  const size_t capacity = state.change_list.capacity();
  EXPECT_GT(capacity, 0u);
  EXPECT_TRUE(state.change_list.empty());
  // Read while the list is empty: with a capacity above zero, data still points at the block that
  // was kept.
  const prop::PropValue* storage = state.change_list.data();
  apply(next, rich());
  EXPECT_EQ(state.change_list.data(), storage);
}

TEST_F(ApplyBindingTest, TheStyleIsSentOnlyWhenDeclarationsOrClassesDiffer) {
  // Each call allocates its own entries, so the equal pair of 0.5 below is recognised by comparing
  // declarations, not pointers.
  auto with_opacity = [](float v) {
    ElementProps p;
    p.attributes = std::make_shared<const style::StyleEntries>(style::StyleEntries{style::DeclarationEntry{
        style::PropertyId::Opacity, style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})}});
    return p;
  };
  take_sent();
  EXPECT_FALSE(apply_binding(state, node, with_opacity(0.5f), with_opacity(0.5f), nullptr));
  EXPECT_TRUE(apply_binding(state, node, with_opacity(0.25f), with_opacity(0.5f), nullptr));
  // The first call compared equal declarations and sent nothing, so the one style command belongs
  // to the second call.
  ASSERT_EQ(sent_of<messages::SetStyle>().size(), 1u);
  const tree::ElementNode& element = d.tree().element(*d.key_of(node));
  EXPECT_FLOAT_EQ(element.computed_style->opacity, 0.25f);
  // Neither record has declarations here; the class names alone are enough to make the style
  // command go out.
  ElementProps classes;
  classes.extras = std::make_unique<PropExtras>();
  classes.extras->classes.push_back(std::make_shared<const std::string>("p-2"));
  EXPECT_TRUE(apply_binding(state, node, classes, ElementProps{}, nullptr));
}

// The class text and the class list are kept side by side in the node's class state, and both feed
// the one computed style. The test follows the list as it is set, replaced and cleared, and checks
// each time that the text is untouched.
TEST_F(ApplyBindingTest, ClassNamesReachTheNodesClassListBesideItsClassText) {
  auto with_classes = [](std::vector<const char*> names) {
    ElementProps p;
    p.extras = std::make_unique<PropExtras>();
    for (const char* name : names) p.extras->classes.push_back(std::make_shared<const std::string>(name));
    return p;
  };
  // Keeps only commands of kind ClassList, so that other prop commands are not counted. The moves
  // take from the temporary vector that sent_of returns, which lives until the loop ends.
  auto class_lists = [&] {
    std::vector<SetNativeProp> lists;
    for (SetNativeProp& set : sent_of<SetNativeProp>()) {
      if (set.value.kind == messages::to_byte(messages::PropKind::ClassList)) lists.push_back(std::move(set));
    }
    return lists;
  };
  const uint32_t key = *d.key_of(node);
  // Looks the element up again at every use, because apply_binding changes the tree between the
  // checks.
  auto element = [&]() -> const tree::ElementNode& { return d.tree().element(key); };
  // The application's class on the element stays under the component's.
  prop::PropValue app_class;
  // Sent directly and not through apply_binding, which stands for an application setting its own
  // class before any component record is applied.
  app_class.kind = messages::to_byte(messages::PropKind::Class);
  app_class.payload = std::make_shared<const std::string>("p-2");
  (void)state.send({SetNativeProp(node, std::move(app_class))});

  take_sent();
  apply_binding(state, node, with_classes({"opacity-50"}), ElementProps{}, nullptr);
  ASSERT_EQ(class_lists().size(), 1u);
  ASSERT_TRUE(element().class_state.record);
  EXPECT_EQ(element().class_state.record->class_text, "p-2");
  ASSERT_EQ(element().class_state.record->class_list.size(), 1u);
  EXPECT_EQ(*element().class_state.record->class_list[0], "opacity-50");
  // The opacity comes from the list (50 gives 0.5) and the padding from the class text (2 gives
  // 8), so both sources must have been compiled.
  EXPECT_FLOAT_EQ(element().computed_style->opacity, 0.5f);
  EXPECT_FLOAT_EQ(element().computed_style->padding.top.value, 8.0f);

  // Equal names elsewhere in memory send nothing; a change is sent again.
  take_sent();
  apply_binding(state, node, with_classes({"opacity-50"}), with_classes({"opacity-50"}), nullptr);
  EXPECT_TRUE(class_lists().empty());
  // The new names replace the old list and are not added to it: two names remain, not three, and
  // the opacity goes from 0.5 to 0.25.
  apply_binding(state, node, with_classes({"opacity-25", "m-1"}), with_classes({"opacity-50"}), nullptr);
  ASSERT_EQ(class_lists().size(), 1u);
  EXPECT_EQ(element().class_state.record->class_list.size(), 2u);
  EXPECT_FLOAT_EQ(element().computed_style->opacity, 0.25f);

  // Names that go clear the list; the application's class stays.
  take_sent();
  // The new record has no extras at all, which counts as an empty list of names. The clearing
  // arrives as an empty payload, and the opacity returns to 1 once no class sets it.
  apply_binding(state, node, ElementProps{}, with_classes({"opacity-25", "m-1"}), nullptr);
  const std::vector<SetNativeProp> cleared = class_lists();
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cleared[0].value.payload));
  EXPECT_TRUE(element().class_state.record->class_list.empty());
  EXPECT_EQ(element().class_state.record->class_text, "p-2");
  EXPECT_FLOAT_EQ(element().computed_style->opacity, 1.0f);
  EXPECT_FLOAT_EQ(element().computed_style->padding.top.value, 8.0f);
}

// Bindings of style properties to animated ids have no command of their own: they ride on the
// style command. A change in the bindings must therefore send the style even when declarations and
// class names are equal.
TEST_F(ApplyBindingTest, AnimatedBindingsTravelWithTheStyleAndReachTheNode) {
  auto animated = [](std::vector<std::pair<uint8_t, uint32_t>> bindings) {
    ElementProps p;
    p.extras = std::make_unique<PropExtras>();
    for (auto [property, id] : bindings) p.extras->animated.push_back({.property = property, .animated_id = id});
    return p;
  };
  take_sent();
  EXPECT_FALSE(apply_binding(state, node, animated({{0, 7}}), animated({{0, 7}}), nullptr));
  EXPECT_TRUE(sent_of<messages::SetStyle>().empty());

  EXPECT_TRUE(apply_binding(state, node, animated({{0, 7}, {6, 9}}), animated({{0, 7}}), nullptr));
  auto styles = sent_of<messages::SetStyle>();
  ASSERT_EQ(styles.size(), 1u);
  // The whole list travels, including the pair 0 and 7 that did not change, and the dispatcher's
  // kept list for the node equals it. Sending just the added pair would lose the first binding.
  const std::vector<messages::AnimatedStyleProperty> expected = {{0, 7}, {6, 9}};
  EXPECT_EQ(styles[0].animated.list(), expected);
  const auto* kept = d.animated_style(node);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, expected);

  // Dropping the bindings sends a style without them.
  take_sent();
  EXPECT_TRUE(apply_binding(state, node, ElementProps{}, animated({{0, 7}, {6, 9}}), nullptr));
  styles = sent_of<messages::SetStyle>();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_TRUE(styles[0].animated.empty());
}

// The text entry reaches the node as an ordinary prop entry, told apart from the others of its
// group by the sub-kind.
TEST_F(ApplyBindingTest, ATextEntryIsKeptInTheElementsAccessibilityRecord) {
  ElementProps with_text;
  prop::PropValue value;
  value.kind = prop::to_byte(prop::PropKind::AccessibilityGroup);
  value.sub_kind = prop::kTextEntrySubKind;
  value.payload = std::make_shared<const std::string>("Search");
  with_text.entries.push_back({components::PropKey::of(value), std::move(value)});
  ASSERT_EQ(apply(with_text, ElementProps{}).size(), 1u);
  const tree::ElementNode& element = d.tree().element(*d.key_of(node));
  ASSERT_TRUE(element.accessibility());
  ASSERT_TRUE(element.accessibility()->entry_text);
  EXPECT_EQ(*element.accessibility()->entry_text, "Search");
  // Removed, the entry is cleared.
  ASSERT_EQ(apply(ElementProps{}, with_text).size(), 1u);
  // The accessibility record stays on the element after the removal; only its entry text becomes
  // null.
  EXPECT_FALSE(d.tree().element(*d.key_of(node)).accessibility()->entry_text);
}

ElementProps with_handle(reactive::ValueRef cell) {
  ElementProps p;
  p.extras = std::make_unique<PropExtras>();
  p.extras->node_handle = std::move(cell);
  return p;
}

// When the cell changes, the old one is set back to 0 and the new one gets the node id. Without
// the reset, the holder of the first cell would go on naming an element it no longer belongs to.
TEST_F(ApplyBindingTest, TheNodeHandleNamesTheElementOfTheLatestRecord) {
  auto first = reactive::make_value<NodeId>(0);
  auto second = reactive::make_value<NodeId>(0);
  apply_binding(state, node, with_handle(first), ElementProps{}, nullptr);
  EXPECT_EQ(*reactive::value_as<NodeId>(first), node);
  apply_binding(state, node, with_handle(second), with_handle(first), nullptr);
  EXPECT_EQ(*reactive::value_as<NodeId>(first), 0u);
  EXPECT_EQ(*reactive::value_as<NodeId>(second), node);
  // The handle is written straight into the cell, so no command is involved.
  EXPECT_TRUE(sent.empty());
}

// An executor's element reference as the handle: the same node id is
// written into it (the roving items' references are such), and anything
// else in the cell is left alone.
TEST_F(ApplyBindingTest, AnElementReferenceAsTheHandleTakesTheNodeIdToo) {
  auto ref = reactive::make_value<executor::ElementRef>(executor::ElementRef{{}, 0});
  auto other = reactive::make_value<int>(5);
  apply_binding(state, node, with_handle(ref), ElementProps{}, nullptr);
  EXPECT_EQ(reactive::value_as<executor::ElementRef>(ref)->node_id, node);
  apply_binding(state, node, with_handle(other), with_handle(ref), nullptr);
  EXPECT_EQ(reactive::value_as<executor::ElementRef>(ref)->node_id, 0u) << "let go of by the old record";
  EXPECT_EQ(*reactive::value_as<int>(other), 5);
  // For a cell that holds neither a node id nor an element reference the lookup gives null, and
  // the 5 is not overwritten.
  EXPECT_EQ(node_handle_cell(other), nullptr);
}

// Both boxes must hold an int, since the results of value_as are dereferenced without a check.
bool int_values_equal(const reactive::ValueBox& a, const reactive::ValueBox& b) {
  return *reactive::value_as<int>(&a) == *reactive::value_as<int>(&b);
}

// Host 40 and the place name together form the key the tests look up, such as 40 and "body". Every
// call makes a new record and a new value box, so two containers with the same arguments are equal
// only through value_eq.
ElementProps container(const char* place, int value) {
  auto record = std::make_shared<components::PlaceContainer>();
  record->host = 40;
  record->place_name = place;
  record->value = reactive::make_value<int>(value);
  record->value_eq = int_values_equal;
  ElementProps p;
  p.extras = std::make_unique<PropExtras>();
  p.extras->place_container = std::move(record);
  return p;
}

// The list of containers is in order of arrival and its last entry is the most recent one. An
// element keeps its position while it stays in the same place, and goes to the end of another
// place's list when it moves.
TEST_F(ApplyBindingTest, PlaceContainersKeepTheirPlacesContainerList) {
  const NodeId other = script_node(22, kHost);
  const components::PlaceKey body{40, "body"}, footer{40, "footer"};
  take_sent();
  apply_binding(state, node, container("body", 1), ElementProps{}, nullptr);
  apply_binding(state, other, container("body", 1), ElementProps{}, nullptr);
  EXPECT_EQ(state.places.at(body).containers, (std::vector<NodeId>{node, other}));
  // An equal record changes nothing; another value keeps the position.
  state.place_changes.clear();
  // Cleared before this call so that the list shows only what the following steps add.
  apply_binding(state, node, container("body", 1), container("body", 1), nullptr);
  EXPECT_TRUE(state.place_changes.empty());
  // The value goes from 1 to 2 in the same place. The place is listed, because its published value
  // may need an update, but node stays ahead of other: moving it to the end would wrongly make it
  // the most recent container.
  apply_binding(state, node, container("body", 2), container("body", 1), nullptr);
  EXPECT_EQ(state.places.at(body).containers, (std::vector<NodeId>{node, other}));
  EXPECT_EQ(state.place_changes, std::vector<components::PlaceKey>{body});
  // Another place: the element becomes its most recent container.
  apply_binding(state, node, container("footer", 2), container("body", 2), nullptr);
  EXPECT_EQ(state.places.at(body).containers, std::vector<NodeId>{other});
  EXPECT_EQ(state.places.at(footer).containers, std::vector<NodeId>{node});
  // Removing it sends nothing to the element but lists the place.
  state.place_changes.clear();
  apply_binding(state, node, ElementProps{}, container("footer", 2), nullptr);
  EXPECT_TRUE(state.places.at(footer).containers.empty());
  EXPECT_EQ(state.place_changes, std::vector<components::PlaceKey>{footer});
  // Nothing was sent since take_sent at the top: joining, changing and leaving are bookkeeping in
  // the state, as this place has no filling element.
  EXPECT_TRUE(sent.empty());
}

// The containers are node and then other, so other is the most recent and the filling hangs under
// it. When node leaves, the filling stays; when other leaves, it is taken out.
TEST_F(ApplyBindingTest, TheFillingLeavesOnlyWhenItsMostRecentContainerGoes) {
  const NodeId other = script_node(22, kHost);
  const NodeId filling = script_node(24, other);
  const components::PlaceKey body{40, "body"};
  apply_binding(state, node, container("body", 1), ElementProps{}, nullptr);
  apply_binding(state, other, container("body", 1), ElementProps{}, nullptr);
  // The filling is set after the containers have joined, because at throws for a place that is not
  // recorded yet.
  state.places.at(body).filling = filling;
  leave_place_container(state, node);
  EXPECT_EQ(children_of(other), std::vector<NodeId>{filling});
  leave_place_container(state, other);
  EXPECT_TRUE(children_of(other).empty());
  // Taking the filling out only detaches it from its parent; the element itself lives on and can
  // be shown again.
  EXPECT_TRUE(d.is_live(filling));
  EXPECT_TRUE(state.place_containers.empty());
}

// Runs one place through its whole life: a first container, a second that takes over, and none.
// apply_binding lists the place as changed, and the drain then settles the published value and the
// filling's parent.
TEST_F(ApplyBindingTest, DrainingPlaceChangesShowsTheFillingUnderTheMostRecentContainerAndForgetsEmptyPlaces) {
  const NodeId other = script_node(22, kHost);
  const NodeId filling = script_node(24, node);
  const components::PlaceKey body{40, "body"};
  apply_binding(state, node, container("body", 1), ElementProps{}, nullptr);
  state.places.at(body).filling = filling;
  drain_place_changes(state);
  EXPECT_TRUE(state.place_changes.empty());
  EXPECT_EQ(*reactive::value_as<int>(state.places.at(body).published), 1);
  EXPECT_EQ(children_of(node), std::vector<NodeId>{filling}) << "already under its container: left alone";
  take_sent();
  // A second container becomes the most recent one: the filling moves there
  // and its value is published.
  apply_binding(state, other, container("body", 2), ElementProps{}, nullptr);
  drain_place_changes(state);
  EXPECT_EQ(children_of(other), std::vector<NodeId>{filling});
  EXPECT_EQ(*reactive::value_as<int>(state.places.at(body).published), 2);
  // One insertion is enough to bring the filling from node to other.
  EXPECT_EQ(sent_of<messages::InsertChild>().size(), 1u);
  // Draining again with nothing listed sends nothing.
  take_sent();
  drain_place_changes(state);
  EXPECT_TRUE(sent.empty());
  // Both containers go: the place is forgotten and the filling taken out.
  apply_binding(state, node, ElementProps{}, container("body", 1), nullptr);
  apply_binding(state, other, ElementProps{}, container("body", 2), nullptr);
  drain_place_changes(state);
  EXPECT_FALSE(state.places.contains(body));
  EXPECT_TRUE(children_of(other).empty());
  EXPECT_TRUE(d.is_live(filling));
  EXPECT_TRUE(state.place_changes.empty());
}

TEST_F(ApplyBindingTest, AnEqualImageSourceElsewhereInMemorySendsNothing) {
  ElementProps copy = rich();
  // The temporary record lives until the end of the full expression, so the source can be copied
  // out of it before it is destroyed.
  copy.extras->image_source = std::make_shared<messages::ImageSource>(*rich().extras->image_source);
  EXPECT_TRUE(apply(copy, rich()).empty());
  // Another size is another source.
  auto resized = std::make_shared<messages::ImageSource>(*copy.extras->image_source);
  // Only the height differs, 9 against 8, while the url is the same; that is enough to make the
  // sources unequal.
  resized->size = messages::ImageSize{8, 9};
  copy.extras->image_source = resized;
  std::vector<SetNativeProp> props = apply(copy, rich());
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].value.kind, messages::to_byte(messages::PropKind::ImageSource));
}

// A drawing is compared by its content and sent as one command of its own type, not as a prop.
// Taking it out of the record sends no drawing command, not even an empty one.
TEST_F(ApplyBindingTest, ADrawingIsSentWholeWhenItAppearsOrChangesAndNotWhenRemoved) {
  auto drawing = [](uint32_t word) {
    auto d = std::make_shared<messages::CanvasDrawing>();
    d->words = {word};
    return d;
  };
  auto with_drawing = [](std::shared_ptr<const messages::CanvasDrawing> d) {
    ElementProps p;
    p.extras = std::make_unique<PropExtras>();
    p.extras->drawing = std::move(d);
    return p;
  };
  struct Case {
    const char* what;
    ElementProps next;
    ElementProps old;
    size_t drawings;
  };
  // The records own their extras through a unique pointer, so the rows are built in place and the
  // loop below goes through them by reference.
  Case cases[] = {
      {"appears", with_drawing(drawing(1)), ElementProps{}, 1},
      {"changes", with_drawing(drawing(2)), with_drawing(drawing(1)), 1},
      {"equal in another record", with_drawing(drawing(1)), with_drawing(drawing(1)), 0},
      {"removed", ElementProps{}, with_drawing(drawing(1)), 0},
  };
  for (Case& c : cases) {
    take_sent();
    apply_binding(state, node, c.next, c.old, nullptr);
    const std::vector<messages::SetCanvasDisplayList> lists = sent_of<messages::SetCanvasDisplayList>();
    ASSERT_EQ(lists.size(), c.drawings) << c.what;
    // Rows that expect no command must skip this part: lists is empty for them, and the record of
    // the last row has no extras to read.
    if (c.drawings) {
      EXPECT_EQ(lists[0].node, node) << c.what;
      // The command carries the record's own drawing, so the two pointers are equal and the words
      // are not copied.
      EXPECT_EQ(lists[0].list, c.next.extras->drawing) << c.what;
    }
  }
}

// The first attributes open the window, and the items follow in the same step. Later records send
// only a change of attributes, so a request such as showing the window is not repeated on each
// update.
TEST_F(ApplyBindingTest, WindowAttributesGoOutWholeWithTheirItemsFirstThenAsChanges) {
  auto with_title = [](const char* title, bool items) {
    ElementProps p;
    p.extras = std::make_unique<PropExtras>();
    auto attributes = std::make_shared<style::WindowAttributes>();
    attributes->title = title;
    p.extras->window_attributes = std::move(attributes);
    if (items) {
      p.extras->window_items = std::make_shared<const std::vector<messages::WindowCommand>>(
          std::vector<messages::WindowCommand>{{.form = messages::kWindowRequestForm, .inner = messages::kShowWindow}});
    }
    return p;
  };
  // Reduces each view command to its form and title, with an empty string where there are no
  // attributes or no title. std::get throws if a view command carries anything but a window
  // command.
  auto window_forms = [&] {
    std::vector<std::pair<uint8_t, std::string>> out;
    for (const messages::ViewCommand& c : sent_of<messages::ViewCommand>()) {
      const auto& w = std::get<messages::WindowCommand>(c.data);
      out.emplace_back(w.form, w.attributes && w.attributes->title ? *w.attributes->title : "");
    }
    return out;
  };
  take_sent();
  apply_binding(state, node, with_title("Main", true), ElementProps{}, nullptr);
  using Forms = std::vector<std::pair<uint8_t, std::string>>;
  EXPECT_EQ(window_forms(), (Forms{{messages::kOpenWindowForm, "Main"}, {messages::kWindowRequestForm, ""}}));
  take_sent();
  apply_binding(state, node, with_title("Other", true), with_title("Main", true), nullptr);
  EXPECT_EQ(window_forms(), (Forms{{messages::kSetAttributesForm, "Other"}})) << "the items are not sent again";
  take_sent();
  apply_binding(state, node, with_title("Other", true), with_title("Other", true), nullptr);
  // The new record has no attributes left. Both this call and the equal pair before it must stay
  // silent, so they are checked together.
  apply_binding(state, node, ElementProps{}, with_title("Other", true), nullptr);
  EXPECT_TRUE(window_forms().empty()) << "equal or removed attributes send nothing";
}

}  // namespace
}  // namespace qel_core::components::props
