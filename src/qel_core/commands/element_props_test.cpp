// The element props of node layout, the root, identity, native components,
// accessibility, element records and overlay options, through the op stream:
// what each stores, what it marks, what an equal value leaves alone, and
// what is dropped on a node without the record it addresses.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/messages/prop_value.h"
#include "testing/capturing_logger.h"

namespace qel_core::commands {
namespace {

namespace prop = messages;
using messages::PropKind;
using testing::pv;
using testing::shared;

// Script element kinds.
constexpr std::uint8_t kView = 0;
constexpr std::uint8_t kScroll = 3;
constexpr std::uint8_t kList = 4;
constexpr std::uint8_t kCanvas = 12;
constexpr std::uint8_t kWebView = 13;
constexpr std::uint8_t kNative = 15;
constexpr std::uint8_t kOverlay = 16;

using testing::record;
// Values of a grouped prop kind carry a sub kind that picks the field. An omitted payload is an
// empty one, which is how a prop is taken away.
prop::PropValue sub(PropKind kind, std::uint8_t sub_kind, prop::PropPayload payload = {}) {
  return testing::sub_pv(kind, sub_kind, std::move(payload));
}

// Props of native components are addressed by a name beside the kind. With the payload left out,
// the same call asks for the removal of that name's value.
prop::PropValue named(PropKind kind, const char* name, prop::PropPayload payload = {}) {
  prop::PropValue v = pv(kind, std::move(payload));
  v.name = shared(name);
  return v;
}

// GoogleTest makes a new fixture for each test, so every test starts with its own dispatcher and
// tree. Node 1 is the root: it is never created here, yet children are inserted under it and root
// props are applied to it.
struct ElementPropsFixture : ::testing::Test {
  Dispatcher d;
  // Creates the element and, unless parent is 0, inserts it under that parent, the root by
  // default. Parent 0 leaves it created but unplaced, which the tests on placing and mounting rely
  // on. A failed ASSERT in here returns from this helper, not from the test that called it.
  void make(NodeId id, std::uint8_t kind, NodeId parent = 1) {
    ASSERT_TRUE(d.apply_op({messages::CreateElement{id, kind}}));
    if (parent != 0) {
      ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, parent, id}}));
    }
  }
  // Ids are what ops carry, keys are what the tree is indexed by. The result is dereferenced
  // unchecked, so the id must belong to a node that exists.
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  const tree::ElementNode& node(NodeId id) { return d.tree().element(key(id)); }
  // Drains the list of marked nodes and zeroes the dirty word of each one on it. Most checks below
  // compare the whole word, so bits left over from creating, inserting or an earlier prop would
  // make them fail unless this runs first.
  void take_marks() {
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
  }
  // Expects the op itself to succeed, also where the value is then ignored or refused. A dropped
  // prop is therefore told by its missing effects, never by an error result.
  void apply(NodeId id, prop::PropValue v) {
    OpResult r = d.apply_op({messages::SetNativeProp{id, std::move(v)}});
    ASSERT_TRUE(r) << to_string(r.error());
  }
};

// ---- Layout, gestures and the scroll axis -----------------------------------

TEST_F(ElementPropsFixture, InsetQuadsRestyleOnEachChangeAndLeaveWhenBothAreZero) {
  make(2, kView);
  const std::uint64_t before = d.tree().class_context().restyles;
  apply(2, pv(PropKind::BoxRectA, 4.0));
  // Both pointers are tested with ASSERT because the lines below dereference them; an EXPECT would
  // go on into a null record.
  ASSERT_TRUE(node(2).extra && node(2).extra->rect_pair);
  EXPECT_EQ(d.tree().class_context().restyles, before + 1);
  apply(2, pv(PropKind::BoxRectA, 4.0));
  EXPECT_EQ(d.tree().class_context().restyles, before + 1) << "an equal quad restyles nothing";
  apply(2, pv(PropKind::BoxRectB, 2.0));
  apply(2, pv(PropKind::BoxRectA, 0.0));
  EXPECT_TRUE(node(2).extra->rect_pair) << "the second quad is still set";
  apply(2, pv(PropKind::BoxRectB, 0.0));
  // The pair record goes once both quads are zero, while the extra record that held it stays
  // allocated, as this line still reads through it.
  EXPECT_FALSE(node(2).extra->rect_pair);
  // Of the five values applied, four were changes: the first quad to 4, the second to 2, the first
  // to 0 and the second to 0. The repeated 4 is the one that does not count.
  EXPECT_EQ(d.tree().class_context().restyles, before + 4);
}

TEST_F(ElementPropsFixture, HorizontalNeedsAScrollRecordAndMarksTheListAxisOnLists) {
  make(2, kView);
  make(4, kScroll);
  make(6, kList);
  take_marks();
  // A plain view has no scroll record to hold the axis, so the value is dropped: no mark, and no
  // record made for it.
  apply(2, pv(PropKind::Horizontal, true));
  EXPECT_EQ(node(2).dirty, 0u);
  EXPECT_FALSE(node(2).scroll_view());

  apply(4, pv(PropKind::Horizontal, true));
  EXPECT_TRUE(node(4).scroll_view()->horizontal);
  EXPECT_EQ(node(4).dirty, 0x20u);
  take_marks();
  apply(4, pv(PropKind::Horizontal, true));
  EXPECT_EQ(node(4).dirty, 0u) << "an equal value changes nothing";

  // Cleared by hand so that the check at the end can be met by this prop alone and not by the
  // inserts above.
  d.flags().relayout_needed = false;
  apply(6, pv(PropKind::Horizontal, true));
  // The list gets the 0x20 bit that the scroll element got, plus 0x800. Its axis is also written
  // to the list state kept by the dispatcher, and a relayout is asked for.
  EXPECT_EQ(node(6).dirty, 0x820u);
  EXPECT_EQ(d.list_state(6)->axis, 1);
  EXPECT_TRUE(d.flags().relayout_needed);
}

TEST_F(ElementPropsFixture, OffGesturesOnANodeWithoutExtraAllocateNothingButStillMark) {
  make(2, kView);
  take_marks();
  // A default binding is off on both axes. There is nothing to store, so no extra record is made,
  // but the gesture bit is set all the same.
  apply(2, pv(PropKind::Pan, record(messages::PanBinding{})));
  EXPECT_FALSE(node(2).extra);
  EXPECT_EQ(node(2).dirty, 0x100u);
  take_marks();
  apply(2, pv(PropKind::Rotation, std::int64_t{5}));  // off, id 5
  EXPECT_FALSE(node(2).extra);
  EXPECT_EQ(node(2).dirty, 0x100u);

  // One enabled axis is enough to allocate the record, and then both axes are stored: x goes to
  // pan[0] and y to pan[1], which stays disabled.
  apply(2, pv(PropKind::Pan, record(messages::PanBinding{.x = {true, 9}, .y = {false, 3}})));
  ASSERT_TRUE(node(2).extra);
  EXPECT_TRUE(node(2).extra->pan[0].enabled);
  EXPECT_EQ(node(2).extra->pan[0].id, 9u);
  EXPECT_FALSE(node(2).extra->pan[1].enabled);
}

TEST_F(ElementPropsFixture, OwnBoxIsTheLayoutNodesFlag) {
  make(2, kView);
  make(4, kView, 2);
  // The flag lives on the layout tree's node, not on the element, so the layout key is taken once
  // and used for both reads.
  const layout::NodeKey layout = *node(4).layout;
  layout::LayoutTree& tree = d.tree_mut().layout_tree();
  apply(4, pv(PropKind::OwnBox, true));
  EXPECT_TRUE(tree.node(layout).own_box);
  apply(4, pv(PropKind::OwnBox, false));
  EXPECT_FALSE(d.tree().layout_tree().node(layout).own_box);
}

TEST_F(ElementPropsFixture, MaintainVisibleContentPositionIsHeldWhileTheListIsLaidOut) {
  make(6, kList);
  // This reference is held across the props below, so each of them must change this same list
  // state in place, not replace it.
  ListState& list = *d.list_state(6);
  list.dirty = false;
  apply(6, pv(PropKind::MaintainVisibleContentPosition,
              record(messages::VisibleContentPosition{.autoscroll_to_bottom_threshold = 10.0f, .min_index = 3})));
  EXPECT_TRUE(list.keep_position);
  EXPECT_EQ(list.maintain_threshold, 10.0f);
  EXPECT_EQ(list.maintain_min_index, 3);
  EXPECT_TRUE(list.reanchor);
  // A new setting resets the anchor to NaN, meaning no position is held. NaN is unequal even to
  // itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(list.anchor_position));

  // The same setting again: nothing but the minimum index.
  list.reanchor = false;
  // Values the first call would not have left behind: had the second call re-anchored, reanchor
  // would be true again and the position NaN. Finding false and 5 proves that it did not.
  list.anchor_position = 5;
  apply(6, pv(PropKind::MaintainVisibleContentPosition,
              record(messages::VisibleContentPosition{.autoscroll_to_bottom_threshold = 10.0f, .min_index = 4})));
  EXPECT_FALSE(list.reanchor);
  EXPECT_EQ(list.anchor_position, 5.0f);
  EXPECT_EQ(list.maintain_min_index, 4);

  // While the list is being laid out, only the pending bits.
  list.laying_out = true;
  // Without a payload the setting is turned off. During layout keep_position stays true and the
  // change is noted as pending, yet the minimum index is written at once and falls from 4 to 0.
  apply(6, pv(PropKind::MaintainVisibleContentPosition));
  EXPECT_TRUE(list.keep_position);
  EXPECT_EQ(list.maintain_pending, list::kMaintainPending);
  EXPECT_EQ(list.maintain_min_index, 0);
}

// ---- The root ---------------------------------------------------------------

TEST_F(ElementPropsFixture, LayoutDirectionIsReadOnTheRootOnly) {
  make(2, kView);
  apply(2, pv(PropKind::LayoutDirectionRtl, true));
  EXPECT_TRUE(d.node_events().events().empty());
  // Below the root the value leaves no trace: no event, the setting still inherits, and the
  // resolved direction is still left to right.
  EXPECT_EQ(node(2).class_state.direction_setting, tree::classes::kInheritDirection);
  EXPECT_EQ(node(2).class_state.resolved_direction, tree::classes::kLeftToRight);

  // On the root the same value does three things: it queues a direction event with word 1, stores
  // 1 in the root settings, and resolves the root's own direction to right to left.
  apply(1, pv(PropKind::LayoutDirectionRtl, true));
  ASSERT_EQ(d.node_events().events().size(), 1u);
  EXPECT_EQ(d.node_events().events()[0].kind, tree::kNodeEventDirection);
  EXPECT_EQ(d.node_events().events()[0].word, 1u);
  EXPECT_EQ(d.root_settings().layout_direction, 1);
  EXPECT_EQ(node(1).class_state.resolved_direction, tree::classes::kRightToLeft);
  apply(1, pv(PropKind::LayoutDirectionRtl, true));
  EXPECT_EQ(d.node_events().events().size(), 1u) << "an equal direction queues nothing";
}

TEST_F(ElementPropsFixture, AppearanceIsReadOnTheRootAndChoosesTheScheme) {
  make(2, kView);
  apply(2, pv(PropKind::Class, shared("bg-white dark:bg-black")));
  // Reads the style through the node on each call, since a restyle may give the node another style
  // record. A pointer kept from before could show the old colour.
  auto background = [&] { return node(2).computed_style->background_color; };
  const css::PackedColor light = background();
  // Nothing drains the event queue in this test, so this returns every appearance event since the
  // start. That is why the expected lists in the steps grow instead of holding one entry each.
  auto appearance_events = [&] {
    std::vector<std::uint64_t> words;
    for (const tree::NodeEvent& e : d.node_events().events()) {
      if (e.kind == tree::kNodeEventAppearance) words.push_back(e.word);
    }
    return words;
  };
  apply(2, pv(PropKind::Appearance, std::int64_t{2}));
  EXPECT_TRUE(appearance_events().empty()) << "ignored below the root";
  EXPECT_EQ(background(), light);

  // One appearance applied to the root, with the system's setting at that moment, the scheme it
  // should resolve to, and the running list of event words after it.
  struct Step {
    std::int64_t appearance;
    bool system_dark;
    bool dark;
    std::vector<std::uint64_t> events;
  };
  const Step steps[] = {
      {2, false, true, {2}},
      {2, false, true, {2}},  // the same byte twice: one update
      {1, true, false, {2, 1}},
      {0, true, true, {2, 1, 0}},  // 0 follows the system
  };
  for (const Step& s : steps) {
    // Set before the prop is applied, because an appearance of 0 is resolved from it. In the third
    // step the system is dark but an explicit 1 still gives light; in the fourth, 0 with the same
    // system setting gives dark.
    d.root_settings().system_dark = s.system_dark;
    apply(1, pv(PropKind::Appearance, s.appearance));
    EXPECT_EQ(appearance_events(), s.events) << s.appearance;
    EXPECT_EQ(d.tree().class_context().environment.dark, s.dark ? 1 : 0) << s.appearance;
    // The class has a dark variant, so the scheme must also reach the child's computed background,
    // not just the environment of the class context.
    EXPECT_EQ(background() != light, s.dark) << s.appearance;
  }
}

TEST_F(ElementPropsFixture, KeyBindingsAreKeptOnlyWhenThePlatformHandlesSome) {
  using tree::RootKeyBinding;
  // The binding of kind 2 is what makes the list worth keeping. Once kept, the whole list goes
  // into the event, the kind 1 entry included, hence the size of 2 below.
  apply(1, pv(PropKind::Keymap,
              record(tree::RootKeyBindings{RootKeyBinding{.kind = 1}, RootKeyBinding{.kind = 2, .key = 65}})));
  EXPECT_TRUE(d.root_settings().key_bindings);
  EXPECT_EQ(d.root_settings().key_binding_mode, 0);
  ASSERT_EQ(d.node_events().events().size(), 1u);
  // A reference into the queue: it is read before the next prop queues another event, which could
  // move the entries.
  const tree::NodeEvent& kept = d.node_events().events()[0];
  EXPECT_EQ(kept.kind, tree::kNodeEventKeyBindings);
  ASSERT_TRUE(kept.bindings);
  EXPECT_EQ(kept.bindings->bindings->size(), 2u);

  // With kind 1 alone nothing is kept and the mode becomes 2. An event is still queued, with no
  // bindings in it, so that the earlier list does not stay in force on the receiving side.
  apply(1, pv(PropKind::Keymap, record(tree::RootKeyBindings{RootKeyBinding{.kind = 1}})));
  EXPECT_FALSE(d.root_settings().key_bindings);
  EXPECT_EQ(d.root_settings().key_binding_mode, 2);
  ASSERT_EQ(d.node_events().events().size(), 2u);
  EXPECT_FALSE(d.node_events().events()[1].bindings);
}

// ---- Identity ---------------------------------------------------------------

TEST_F(ElementPropsFixture, NativeIdGoesToTheCanvasRecordOrTheAccessibilityRecord) {
  make(2, kView);
  make(4, kCanvas);
  apply(2, pv(PropKind::NativeId, shared("a")));
  ASSERT_TRUE(node(2).accessibility());
  EXPECT_EQ(*node(2).accessibility()->native_id, "a");
  apply(4, pv(PropKind::NativeId, shared("c")));
  // A canvas gets no accessibility record for its native id; the name is held in a table of the
  // dispatcher, indexed by node key and not by id.
  EXPECT_FALSE(node(4).accessibility());
  EXPECT_EQ(*d.canvas_native_ids().at(key(4)), "c");
  // An empty payload erases the canvas's entry outright instead of keeping an empty name.
  apply(4, pv(PropKind::NativeId));
  EXPECT_TRUE(d.canvas_native_ids().empty());
}

TEST_F(ElementPropsFixture, PlacedCanvasesAreFoundByTheirNativeIds) {
  // Copied into an ordered map so that whole tables can be compared in one check, whatever order
  // the dispatcher's own table iterates in.
  auto table = [&] {
    std::map<std::string, NodeId> t(d.native_id_table().begin(), d.native_id_table().end());
    return t;
  };
  using Table = std::map<std::string, NodeId>;
  make(4, kCanvas);
  make(6, kCanvas, 0);  // not placed
  apply(4, pv(PropKind::NativeId, shared("chart")));
  apply(6, pv(PropKind::NativeId, shared("spark")));
  EXPECT_EQ(table(), (Table{{"chart", 4}})) << "an unplaced canvas is not registered";
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 6}}));
  EXPECT_EQ(table(), (Table{{"chart", 4}, {"spark", 6}})) << "placing it registers its name";

  // A rename moves the entry; the latest registration of a name wins, and
  // the earlier holder leaving does not take it out.
  apply(4, pv(PropKind::NativeId, shared("graph")));
  EXPECT_EQ(table(), (Table{{"graph", 4}, {"spark", 6}}));
  // Both canvases now carry the name "graph". The entry moves from 4 to 6, so there is one entry
  // and not two.
  apply(6, pv(PropKind::NativeId, shared("graph")));
  EXPECT_EQ(table(), (Table{{"graph", 6}}));
  ASSERT_TRUE(d.apply_op({messages::RemoveChild{1, 4}}));
  // Node 4 still carries the name when it is released. An unregister that looked at the name alone
  // would erase the entry of node 6, so the holder has to be matched as well.
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{4}}));
  EXPECT_EQ(table(), (Table{{"graph", 6}}));
  // Taken out of the tree and kept, a canvas is not found by its name;
  // placed again, it is.
  ASSERT_TRUE(d.apply_op({messages::RemoveChild{1, 6}}));
  EXPECT_TRUE(table().empty()) << "a canvas that left its parent";
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 6}}));
  EXPECT_EQ(table(), (Table{{"graph", 6}}));
  apply(6, pv(PropKind::NativeId));
  EXPECT_TRUE(table().empty());
}

// Any placed element is found by its nativeID; a name that comes or goes
// marks the inputs that name it as their accessory view, and only those.
TEST_F(ElementPropsFixture, ANativeIdThatComesOrGoesMarksTheInputsThatReferToIt) {
  constexpr std::uint8_t kInput = 6, kAccessory = 11;
  make(2, kInput);
  make(4, kInput);
  // The reference is stored before any element has the name. It is resolved by name later, so an
  // input may come first in the op stream.
  apply(2, pv(PropKind::InputAccessoryViewId, shared("bar")));
  apply(4, pv(PropKind::InputAccessoryViewId, shared("other")));
  make(6, kAccessory, 0);  // not placed
  take_marks();
  apply(6, pv(PropKind::NativeId, shared("bar")));
  EXPECT_TRUE(d.native_id_table().empty()) << "an unplaced element is not registered";
  EXPECT_EQ(node(2).dirty, 0u);
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 6}}));
  EXPECT_EQ(d.native_id_table().at("bar"), 6u);
  // Compared with the full mask, so every bit in it must be set. The other input refers to "other"
  // and must have none of them.
  EXPECT_EQ(node(2).dirty & tree::dirty::kInputProps, tree::dirty::kInputProps);
  EXPECT_EQ(node(4).dirty & tree::dirty::kInputProps, 0u);
  // A second element registering the name re-points it; the first one's
  // leaving keeps the entry of the second.
  make(8, kView);
  take_marks();
  // Node 8 is already placed, so its name registers at once. The input is marked although "bar"
  // was present before, because the name now leads to another element.
  apply(8, pv(PropKind::NativeId, shared("bar")));
  EXPECT_EQ(d.native_id_table().at("bar"), 8u);
  EXPECT_NE(node(2).dirty & tree::dirty::kInputProps, 0u);
  ASSERT_TRUE(d.apply_op({messages::RemoveChild{1, 6}}));
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{6}}));
  EXPECT_EQ(d.native_id_table().at("bar"), 8u);
  take_marks();
  // A rename is a departure and an arrival: "bar" leaves the table, as node 8 was its holder, and
  // the input that still refers to it is marked.
  apply(8, pv(PropKind::NativeId, shared("baz")));
  EXPECT_FALSE(d.native_id_table().contains("bar"));
  EXPECT_NE(node(2).dirty & tree::dirty::kInputProps, 0u) << "the name it refers to went";
}

TEST_F(ElementPropsFixture, SelectionMenusAreComparedEntryByEntry) {
  namespace menus = messages;
  // Builds a new list on every call: a separator, one action with callback 7, and a submenu. Two
  // calls with the same label are equal in content but are separate objects.
  auto menu = [](const char* label) {
    menus::MenuAction action;
    action.label = label;
    action.select_callback = 7;
    menus::MenuSubmenu more;
    more.label = "More";
    return tree::SelectionMenuItems{menus::MenuItem{menus::MenuSeparator{}}, menus::MenuItem{action},
                                    menus::MenuItem{more}};
  };
  // The paint and the accessibility record that carries the menu.
  constexpr std::uint32_t kMarks = tree::dirty::kPaint | tree::dirty::kAccessibility;
  make(2, kView);
  take_marks();
  apply(2, pv(PropKind::SelectionMenu, record(menu("Copy"))));
  EXPECT_EQ(node(2).dirty, kMarks);
  // The platform reads the plain actions, each by its choice's callback id,
  // with separators only between them; a submenu is not shown.
  const auto info = tree::accessibility_info(d.tree(), node(2));
  ASSERT_TRUE(info && info->selection_menu);
  // Of the three items one is left. The separator stood first, with no action before it, the
  // submenu is skipped, and "Copy" is listed with its callback id 7.
  EXPECT_EQ(*info->selection_menu, (records::SelectionMenuEntries{{.label = "Copy", .id = 7}}));
  take_marks();
  apply(2, pv(PropKind::SelectionMenu, record(menu("Copy"))));
  EXPECT_EQ(node(2).dirty, 0u) << "another list with equal entries";
  apply(2, pv(PropKind::SelectionMenu, record(menu("Cut"))));
  EXPECT_EQ(node(2).dirty, kMarks);
  take_marks();
  apply(2, pv(PropKind::SelectionMenu));
  EXPECT_EQ(node(2).dirty, kMarks);
  // Removing the menu empties the field but not the record, which is still there to be
  // dereferenced here.
  EXPECT_FALSE(node(2).accessibility()->selection_menu);
  EXPECT_FALSE(tree::accessibility_info(d.tree(), node(2))->selection_menu);
}

// ---- Native components ------------------------------------------------------

TEST_F(ElementPropsFixture, AComponentNameIsSetOnceAndARenameIsRefusedUnderJs) {
  // Collects the log lines while it is in scope, so it is made before the first prop whose silence
  // is checked.
  qel_testing::CapturingLogger log;
  make(2, kNative);
  take_marks();
  apply(2, pv(PropKind::Component, shared("a")));
  apply(2, pv(PropKind::Component, shared("a")));
  EXPECT_TRUE(log.lines.empty());
  // The refusal is a warning and not a failed op: apply still succeeds, and the stored name stays
  // the first one.
  apply(2, pv(PropKind::Component, shared("b")));
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "WARN js: a native component cannot change from `a` to `b`; render a new element"});
  EXPECT_EQ(*node(2).extra->native_component->name, "a");
}

// The names of the components the view updates since the last call name,
// as "node:name".
std::vector<std::string> take_component_names(Dispatcher& d) {
  std::vector<std::string> names;
  for (const records::ViewUpdate& u : d.tree_mut().take_view_updates()) {
    if (const auto* c = u.get_if<records::SetNativeComponent>()) names.push_back(fmt::format("{}:{}", c->node, *c->name));
  }
  return names;
}

TEST_F(ElementPropsFixture, TheComponentNameGoesToTheViewBeforeItsProps) {
  // Named after its view exists: the name goes out at once, every value
  // listed as changed.
  make(4, kNative);
  // The values arrive before the component has a name and are stored all the same; the name is
  // applied later, when both must be sent again.
  apply(4, named(PropKind::NativeComponentProp, "x", record(qel_util::JsonValue(1))));
  apply(4, named(PropKind::NativeComponentProp, "y", record(qel_util::JsonValue(2))));
  apply(4, named(PropKind::NativeAnimatedProp, "n", std::int64_t{7}));
  take_marks();
  (void)take_component_names(d);
  apply(4, pv(PropKind::Component, shared("a")));
  EXPECT_EQ(take_component_names(d), std::vector<std::string>{"4:a"});
  const tree::NativeComponentRecord& r = *node(4).extra->native_component;
  ASSERT_EQ(r.changed.size(), 2u);
  EXPECT_EQ(*r.changed[0], "x");
  EXPECT_EQ(*r.changed[1], "y");
  EXPECT_TRUE(r.names_changed);
  // The two bits are 0x20000, which a named value sets, and 0x80, which a named number sets. Both
  // are due, as the new name makes the values and the number go out again.
  EXPECT_EQ(node(4).dirty, 0x20080u);

  // Named before it has a view (as the element functions of native
  // components do): nothing until it is mounted, then the name with the
  // view, ahead of the props the mount sends.
  make(2, kNative, 0);
  apply(2, named(PropKind::NativeComponentProp, "x", record(qel_util::JsonValue(1))));
  apply(2, pv(PropKind::Component, shared("b")));
  EXPECT_TRUE(take_component_names(d).empty());
  // Inserting the node is what gives it a view. The name held back until now is queued, and the
  // value "x" is still listed as changed so that it goes out after the name.
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 2}}));
  EXPECT_EQ(take_component_names(d), std::vector<std::string>{"2:b"});
  EXPECT_NE(node(2).dirty & 0x20000u, 0u);
  ASSERT_EQ(node(2).extra->native_component->changed.size(), 1u);
}

TEST_F(ElementPropsFixture, NamedValuesListTheirNamesOnceAndRemovalMovesTheLastEntry) {
  make(2, kNative);
  make(4, kView);
  take_marks();
  apply(4, named(PropKind::NativeComponentProp, "x", record(qel_util::JsonValue(1))));
  EXPECT_EQ(node(4).dirty, 0u) << "no native component record";

  // A removal of an unknown name returns without a mark and without listing "gone" as changed,
  // which the count of 3 at the end depends on.
  apply(2, named(PropKind::NativeComponentProp, "gone"));
  EXPECT_EQ(node(2).dirty, 0u) << "removing a value never set";
  for (const char* name : {"a", "b", "c"}) apply(2, named(PropKind::NativeComponentProp, name, record(qel_util::JsonValue(1))));
  take_marks();
  apply(2, named(PropKind::NativeComponentProp, "a", record(qel_util::JsonValue(1))));
  EXPECT_EQ(node(2).dirty, 0x20000u) << "an equal value still marks";
  // The values are a, b, c. The last entry is moved into the gap instead of shifting the rest,
  // which leaves c, b: the order of the values is not the order in which they were set.
  apply(2, named(PropKind::NativeComponentProp, "a"));
  const tree::NativeComponentRecord& r = *node(2).extra->native_component;
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_EQ(*r.values[0].first, "c");
  EXPECT_EQ(*r.values[1].first, "b");
  // "a" was set twice and then removed, yet it is listed once beside b and c. A removed name stays
  // listed, since the view has to be told of the removal too.
  EXPECT_EQ(r.changed.size(), 3u) << "each name once";
}

TEST_F(ElementPropsFixture, NamedNumbersKeepTheirNamesInATable) {
  make(2, kNative);
  take_marks();
  apply(2, named(PropKind::NativeAnimatedProp, "n"));
  EXPECT_EQ(node(2).dirty, 0u) << "off and unknown: nothing";
  apply(2, named(PropKind::NativeAnimatedProp, "n", std::int64_t{3}));
  EXPECT_EQ(node(2).dirty, 0x80u);
  const tree::NativeComponentRecord& r = *node(2).extra->native_component;
  ASSERT_EQ(r.numbers.size(), 1u);
  // The first number is the index of "n" in the names table, the second the id from the payload. A
  // name must keep its index while entries refer to it, so names are not taken out.
  EXPECT_EQ(r.numbers[0], (std::pair<std::uint16_t, std::uint32_t>{0, 3}));
  take_marks();
  apply(2, named(PropKind::NativeAnimatedProp, "n"));
  EXPECT_TRUE(r.numbers.empty());
  EXPECT_EQ(r.names.size(), 1u) << "names are only appended";
  // Taking the number away marks more than setting it did: 0x20000 is added to 0x80, and "n" is
  // put on the changed list like a named value.
  EXPECT_EQ(node(2).dirty, 0x20080u);
  ASSERT_EQ(r.changed.size(), 1u);
}

// ---- Accessibility ----------------------------------------------------------

// The label goes in the paint record and the accessibility record; every
// other accessibility prop in the accessibility record alone.
TEST_F(ElementPropsFixture, TheLabelMarksBothRecordsAndTheOtherPropsTheAccessibilityRecord) {
  make(2, kView);
  take_marks();
  apply(2, sub(PropKind::AccessibilityGroup, 4, shared("Name")));
  EXPECT_EQ(node(2).dirty, 0x40800u);
  take_marks();
  apply(2, sub(PropKind::AccessibilityGroup, 4, shared("Other")));
  EXPECT_EQ(node(2).dirty, 0x40800u);
  take_marks();
  apply(2, sub(PropKind::AccessibilityGroup, 4, shared("Other")));
  EXPECT_EQ(node(2).dirty, 0u);
  apply(2, sub(PropKind::AccessibilityGroup, 5, shared("Hint")));
  EXPECT_EQ(node(2).dirty, 0x40000u);
  take_marks();
  // Masked, because this prop may set other bits as well. What matters is that a fallback name
  // marks the same two records as a label does.
  apply(2, pv(PropKind::InteractionText, shared("fallback name")));
  EXPECT_EQ(node(2).dirty & 0x40800u, 0x40800u);
}

TEST_F(ElementPropsFixture, UnstoredAccessibilitySubKindsNeverMark) {
  make(2, kView);
  // The loop variable is a byte, which would print as a character, so the failure message casts it
  // to int.
  for (std::uint8_t s : {15, 16, 17}) {
    take_marks();
    apply(2, sub(PropKind::AccessibilityGroup, s, std::int64_t{4}));
    EXPECT_EQ(node(2).dirty, 0u) << int(s);
  }
  EXPECT_TRUE(node(2).accessibility()) << "the record is made all the same";
}

TEST_F(ElementPropsFixture, AnAccessibilityStateDifferingInAnUnsetFieldIsAChange) {
  make(2, kView);
  messages::AccessibilityState state;
  apply(2, sub(PropKind::AccessibilityGroup, 8, record(state)));
  take_marks();
  // The comparison is on the raw fields, so 255 to 0 counts as a change although the field was
  // unset before.
  state.current = 0;  // was 255, unset
  apply(2, sub(PropKind::AccessibilityGroup, 8, record(state)));
  EXPECT_EQ(node(2).dirty, 0x40000u);
}

TEST_F(ElementPropsFixture, TheAccessibilityStateIsMirroredIntoTheStoredStateFlags) {
  make(2, kView);
  messages::AccessibilityState state;
  state.checked = 1;
  state.busy = 1;
  apply(2, sub(PropKind::AccessibilityGroup, 8, record(state)));
  // Checked gives 0x40 and busy 0x400, together 0x440. The mask also covers 0x20, 0x80, 0x100,
  // 0x200 and 0x1000, so the check shows that those are clear too; flags outside it are left out.
  EXPECT_EQ(node(2).class_state.state_flags & 0x17E0, 0x0440);
  state.checked = 2;  // mixed
  apply(2, sub(PropKind::AccessibilityGroup, 8, record(state)));
  EXPECT_EQ(node(2).class_state.state_flags & 0x00C0, 0x0080) << "mixed sets 0x80 and clears 0x40";
  // The state is sent whole each time and busy is still 1 in it, so its flag must survive the
  // change of checked.
  EXPECT_TRUE(node(2).class_state.state_flags & 0x0400);
}

TEST_F(ElementPropsFixture, DisabledReachesTheStateFlagsAndTheElementRecord) {
  make(2, kWebView);
  // One prop, two places: the state flag, which is class state, and the list of values in the
  // element record.
  apply(2, sub(PropKind::WebViewVideoGroup, 3, true));
  EXPECT_TRUE(node(2).class_state.state_flags & tree::kStateDisabled);
  ASSERT_EQ(node(2).extra->element_record->values.size(), 1u);
  EXPECT_EQ(node(2).extra->element_record->values[0].sub_kind, 3);
}

TEST_F(ElementPropsFixture, ImportanceWritesBothBytes) {
  make(2, kView);
  // The two bytes travel packed in one integer: 0 | (1 << 8) is 256, whose low byte 0 goes to
  // byte_a and whose next byte 1 goes to byte_b.
  apply(2, sub(PropKind::AccessibilityGroup, 11, std::int64_t{0 | (1 << 8)}));
  EXPECT_EQ(node(2).accessibility()->byte_a, 0);
  EXPECT_EQ(node(2).accessibility()->byte_b, 1);
}

TEST_F(ElementPropsFixture, AComponentsOrientationReachesThePlatformsRecord) {
  make(2, kView);
  EXPECT_EQ(tree::accessibility_info(d.tree(), node(2)), nullptr) << "no record, no orientation";
  take_marks();
  // Vertical is 0, a real value and not the unset one, so setting it for the first time has to
  // mark.
  apply(2, sub(PropKind::AccessibilityGroup, messages::kOrientationSubKind, std::int64_t{0}));
  EXPECT_EQ(node(2).dirty, 0x40000u);
  EXPECT_EQ(tree::accessibility_info(d.tree(), node(2))->orientation, 0) << "vertical";
  take_marks();
  apply(2, sub(PropKind::AccessibilityGroup, messages::kOrientationSubKind, std::int64_t{0}));
  EXPECT_EQ(node(2).dirty, 0u) << "the same orientation marks nothing";
  apply(2, sub(PropKind::AccessibilityGroup, messages::kOrientationSubKind, std::int64_t{1}));
  EXPECT_EQ(node(2).dirty, 0x40000u);
  EXPECT_EQ(tree::accessibility_info(d.tree(), node(2))->orientation, 1) << "horizontal";
}

TEST_F(ElementPropsFixture, TheAccessibilityLabelTravelsInThePaintRecord) {
  make(2, kView);
  apply(2, pv(PropKind::InteractionText, shared("fallback")));
  apply(2, sub(PropKind::AccessibilityGroup, 4, shared("Label")));
  // The fallback was applied first and is still set, but the label takes its place in the record.
  EXPECT_EQ(*tree::node_paint_record(node(2))->accessibility_label, "Label");
}

// Elements holding one style record: each paint record still carries what
// is the element's own (its accessible name, pointer events, list state),
// whichever element's record was made first, and a new style record gives
// a record of its own values.
TEST_F(ElementPropsFixture, ElementsSharingAStyleKeepTheirOwnPaintRecords) {
  auto red = std::make_shared<style::ComputedStyle>(style::make_computed_style());
  red->background_color = 0xFF0000FFu;
  for (NodeId id : {2u, 4u, 6u, 8u}) {
    make(id, kView);
    // Written straight to the element, so all four hold the very same style object. This is the
    // case in which a paint record cached by style alone would be handed to the wrong element.
    d.tree_mut().element_mut(key(id)).computed_style = red;
  }
  apply(4, sub(PropKind::AccessibilityGroup, 4, shared("Named")));
  // These two fields are set directly, with no op and no mark. The record must therefore be made
  // from the element's present values when it is asked for.
  d.tree_mut().element_mut(key(6)).list_hidden = true;
  d.tree_mut().element_mut(key(8)).hit_mode = 1;

  const auto plain = tree::node_paint_record(node(2));
  EXPECT_EQ(plain->background_color, 0xFF0000FFu);
  EXPECT_FALSE(plain->accessibility_label);
  EXPECT_FALSE(plain->hidden);
  // Compares the pointers, not the contents: asking again with nothing changed must not build a
  // second record.
  EXPECT_EQ(tree::node_paint_record(node(2)), plain) << "an element's record again is the same record";
  const auto named = tree::node_paint_record(node(4));
  ASSERT_TRUE(named->accessibility_label);
  EXPECT_EQ(*named->accessibility_label, "Named");
  EXPECT_TRUE(tree::node_paint_record(node(6))->hidden);
  EXPECT_EQ(tree::node_paint_record(node(8))->pointer_events, 1);
  EXPECT_EQ(tree::node_paint_record(node(2))->pointer_events, plain->pointer_events);

  // A copy is changed instead of the shared style, as writing to that one would recolour the other
  // three elements. The last check confirms that node 4 keeps its red.
  auto blue = std::make_shared<style::ComputedStyle>(*red);
  blue->background_color = 0x0000FFFFu;
  d.tree_mut().element_mut(key(2)).computed_style = blue;
  EXPECT_EQ(tree::node_paint_record(node(2))->background_color, 0x0000FFFFu);
  EXPECT_EQ(tree::node_paint_record(node(4))->background_color, 0xFF0000FFu);
}

// The platform's views keep the keys an element captures: the capture
// travels in the paint record, and a change of it gives a new record.
TEST_F(ElementPropsFixture, TheKeyCaptureTravelsInThePaintRecord) {
  make(2, kView);
  EXPECT_FALSE(tree::node_paint_record(node(2))->capture_keys);
  apply(2, pv(PropKind::CaptureKeys, record(messages::KeyCapture{.code = 1})));
  const auto all = tree::node_paint_record(node(2));
  ASSERT_TRUE(all->capture_keys);
  EXPECT_EQ(all->capture_keys->code, 1);
  apply(2, pv(PropKind::CaptureKeys, record(messages::KeyCapture{.code = 3})));
  const auto text = tree::node_paint_record(node(2));
  ASSERT_TRUE(text->capture_keys);
  EXPECT_EQ(text->capture_keys->code, 3);
  // The first record is still held here and compared by content. If the change had been written
  // into it in place, the two would be equal.
  EXPECT_NE(*all, *text);
}

// ---- Element records --------------------------------------------------------

TEST_F(ElementPropsFixture, ScrollableMarksEveryTimeOnAScrollRecord) {
  make(4, kScroll);
  // The second round sends the value already stored. Unlike most props here, it marks again.
  for (int i = 0; i < 2; ++i) {
    take_marks();
    apply(4, sub(PropKind::WebViewVideoGroup, 14, false));
    EXPECT_EQ(node(4).dirty, 0x8000u);
  }
  EXPECT_EQ(node(4).scroll_view()->scroll_enabled, 0);
}

TEST_F(ElementPropsFixture, AMountedWebViewRefusesSettingsReadWhenItIsMade) {
  qel_testing::CapturingLogger log;
  make(2, kWebView, 0);
  apply(2, sub(PropKind::WebViewVideoGroup, 17, true));
  EXPECT_EQ(node(2).extra->element_record->incognito, 1) << "not mounted yet: applied";
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 2}}));
  take_marks();
  // Equal values are let through before the mounted check, so sending the same setting again does
  // not warn.
  apply(2, sub(PropKind::WebViewVideoGroup, 17, true));
  EXPECT_TRUE(log.lines.empty()) << "an equal setting is silent";
  apply(2, sub(PropKind::WebViewVideoGroup, 17, false));
  // Both this and the changed setting before it are refused: each logs one warning, the stored
  // value stays 1 and the node is not marked.
  apply(2, sub(PropKind::WebViewVideoGroup, 19, record(messages::TextList{shared("app")})));
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "WARN js: a web view's `incognito` is read when it is made; render a new element to change it",
                "WARN js: a web view's URL schemes are read when it is made; render a new element to change it"}));
  EXPECT_EQ(node(2).extra->element_record->incognito, 1);
  EXPECT_EQ(node(2).dirty, 0u);

  apply(2, sub(PropKind::WebViewVideoGroup, 13, shared("agent")));
  EXPECT_EQ(node(2).dirty, 0x4000u);
  // Sub kind 13 may change after mounting. It is the one entry in the list, as incognito has a
  // field of its own and the refused schemes were not stored.
  ASSERT_EQ(node(2).extra->element_record->values.size(), 1u);
  EXPECT_EQ(node(2).extra->element_record->values[0].sub_kind, 13);
}

TEST_F(ElementPropsFixture, ElementRecordValuesWithoutARecordAreDropped) {
  make(2, kView);
  take_marks();
  apply(2, sub(PropKind::WebViewVideoGroup, 13, shared("agent")));
  // Sub kind 14 is kept on a scroll record and 13 on an element record. A plain view has neither,
  // so both are dropped and no extra record is allocated.
  apply(2, sub(PropKind::WebViewVideoGroup, 14, true));
  EXPECT_EQ(node(2).dirty, 0u);
  EXPECT_FALSE(node(2).extra);
}

}  // namespace
}  // namespace qel_core::commands
