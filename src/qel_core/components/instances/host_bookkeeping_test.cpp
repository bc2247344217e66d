/*
 * Checks the host bookkeeping on small hand-made trees and prop lists. The fixture tests write the
 * ownership, slot and flow tables directly instead of mounting a view, so each case holds just the
 * links it needs. The `ComposeTargetProps` tests need no component state: they fill a description,
 * compose the given values into it and look at both its entries and its fields. Small builders
 * between the tests make the prop values and rows.
 */
#include "qel_core/components/instances/host_bookkeeping.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/props/host_props.h"

namespace qel_core::components::inline instances {
namespace {

using testing::ComponentFixture;
using testing::kHost;

class HostBookkeeping : public ComponentFixture {};

// The chain is 22 under 20 under the host 2 under the root 1, so from 22 it takes two steps to the
// host and three to the root.
TEST_F(HostBookkeeping, StepsToAnAncestorCountParentLinksAndStopAtTheTop) {
  const NodeId mid = script_node(20, kHost);
  const NodeId leaf = script_node(22, mid);
  const NodeId loose = script_node(24);
  const tree::ElementTree& tree = d.tree();
  auto steps = [&](NodeId ancestor, NodeId start) {
    // `steps_to_ancestor` works on element keys, so the NodeIds are translated first; each must be
    // in the tree, as the result of `find` is dereferenced unchecked.
    return steps_to_ancestor(tree, *tree.find(ancestor), *tree.find(start));
  };
  EXPECT_TRUE(steps(leaf, leaf).found);
  EXPECT_EQ(steps(leaf, leaf).steps, 0u);
  EXPECT_TRUE(steps(kHost, leaf).found);
  EXPECT_EQ(steps(kHost, leaf).steps, 2u);
  EXPECT_EQ(steps(1, leaf).steps, 3u);
  // 24 was never attached and does not lie on the chain of 22, so the climb ends at the root with
  // its three steps counted.
  const AncestorSteps none = steps(loose, leaf);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.steps, 3u) << "counted up to the root, which has no parent";
}

// Covers each way to own a node: being the host itself, having been made by its view, having been
// placed into it, and being the target of its slot.
TEST_F(HostBookkeeping, PruningDropsWhatAHostKeepsForElementsItNoLongerOwns) {
  const NodeId made = script_node(20, kHost);
  const NodeId moved = script_node(22, kHost);
  state.owner_hosts[made] = kHost;
  state.host_children[moved] = kHost;
  // Each of the three nodes gets one entry per table, so losing one node must leave two entries in
  // every list.
  for (NodeId node : {kHost, made, moved}) {
    instance->handler_table[node].push_back({7, testing::no_op_handler()});
    instance->node_prop_blocks.emplace_back(node, reactive::ValueRef{});
    instance->component_handlers.push_back({node, testing::no_op_handler(), 0});
  }
  // The moved element now belongs to another host.
  state.host_children[moved] = 40;
  // Pruning looks only at queued hosts; changing the ownership table alone would drop nothing.
  state.instances_to_prune.insert(kHost);
  state.instances_to_prune.insert(50);  // a host the table does not hold
  prune_hosts(state);
  EXPECT_TRUE(state.instances_to_prune.empty());
  EXPECT_TRUE(instance->handler_table.contains(kHost));
  EXPECT_TRUE(instance->handler_table.contains(made));
  EXPECT_FALSE(instance->handler_table.contains(moved));
  ASSERT_EQ(instance->node_prop_blocks.size(), 2u);
  // Erasing keeps the order of what remains, so the host's entry is still first and the made
  // node's second.
  EXPECT_EQ(instance->node_prop_blocks[0].first, kHost);
  EXPECT_EQ(instance->node_prop_blocks[1].first, made);
  ASSERT_EQ(instance->component_handlers.size(), 2u);
  EXPECT_EQ(instance->component_handlers[1].node, made);

  // A slot target of one of its slots stays its own.
  const NodeId slot = script_node(26, kHost);
  // Node 28 is in neither `owner_hosts` nor `host_children`, so only the path from target 28 to
  // slot 26 to owner 2 can keep its handler.
  const NodeId target = script_node(28, slot);
  state.slot_records[slot].owner_host = kHost;
  state.slot_target_slots[target] = slot;
  instance->handler_table[target].push_back({7, testing::no_op_handler()});
  // The first prune emptied the queue, so the host has to be queued again.
  state.instances_to_prune.insert(kHost);
  prune_hosts(state);
  EXPECT_TRUE(instance->handler_table.contains(target));
}

TEST_F(HostBookkeeping, AnOperationOnATakenHostRunsWithoutItInTheTable) {
  // Host 50 has no record, so the operation does not run and the answer is an empty optional.
  EXPECT_FALSE(with_host_taken(state, 50, [](ComponentInstance&) { return 1; }));
  ComponentInstance* before = state.find(kHost);
  std::optional<bool> seen = with_host_taken(state, kHost, [&](ComponentInstance& taken) {
    // Only the owning pointer leaves the table; the instance keeps its address, so pointers such
    // as the fixture's `instance` stay valid.
    EXPECT_EQ(&taken, before);
    return state.find(kHost) == nullptr;
  });
  // This asks whether the operation ran at all; the next check reads the bool it returned.
  ASSERT_TRUE(seen);
  EXPECT_TRUE(*seen) << "the table holds no record under the host meanwhile";
  EXPECT_EQ(state.find(kHost), before);
}

messages::PropValue group_value(uint8_t sub, messages::PropPayload payload) {
  return commands::testing::sub_pv(messages::PropKind::AccessibilityGroup, sub, std::move(payload));
}
messages::PropValue text_of(messages::PropKind kind, const char* text) {
  return commands::testing::pv(kind, commands::testing::shared(text));
}
// Makes an action list from name and label pairs and takes the type-erased pointer out of the
// payload, the form `group_value` is then given.
std::shared_ptr<const void> actions(std::vector<std::pair<const char*, const char*>> named) {
  std::vector<messages::AccessibilityAction> list;
  for (const auto& [name, label] : named) list.push_back({commands::testing::shared(name), commands::testing::shared(label)});
  return std::get<std::shared_ptr<const void>>(commands::testing::record(std::move(list)));
}
std::shared_ptr<const void> controls(std::vector<uint32_t> ids) {
  return std::get<std::shared_ptr<const void>>(commands::testing::record(std::move(ids)));
}

// Finds an entry by key alone, ignoring its value, so a given value can serve to look up what the
// description holds under the same key. Props kept in fields of the record are not found this way.
const messages::PropValue* entry_of(const ElementProps& props, const messages::PropValue& like) {
  for (const PropEntry& entry : props.entries) {
    if (key_eq(entry.key, PropKey::of(like))) return &entry.value;
  }
  return nullptr;
}

// One call mixes merged, skipped, appended and field values, to show that each kind takes its own
// path without disturbing the others.
TEST(ComposeTargetProps, TheHostsPropsJoinTheShowingElementsDescription) {
  // These repeat constants private to the implementation and must be changed together with them,
  // or the values would miss the special cases.
  constexpr uint8_t kActions = 13, kActiveDescendant = 15, kControls = 16;
  ElementProps description;
  auto own = [&](messages::PropValue value) { description.entries.push_back({PropKey::of(value), std::move(value)}); };
  // The description's own values are pushed straight into `entries`, so the starting state does
  // not depend on the code under test.
  own(group_value(kActions, actions({{"activate", "Open"}, {"dismiss", "Close"}})));
  own(group_value(kControls, controls({7})));
  own(text_of(messages::PropKind::TestId, "own"));
  std::vector<messages::PropValue> given;
  given.push_back(group_value(kActions, actions({{"activate", "Show"}, {"longpress", "More"}})));
  // An empty list and, below, an active descendant without a payload are the two values that must
  // be skipped.
  given.push_back(group_value(kControls, controls({})));
  given.push_back(group_value(kActiveDescendant, std::monostate{}));
  given.push_back(text_of(messages::PropKind::Tooltip, "tip"));
  // Sub-kinds 4 and 6 are texts that land in fields, `first_text` and the extras' `second_text`,
  // and so add no entry.
  given.push_back(group_value(4, commands::testing::shared("Label")));
  given.push_back(group_value(6, commands::testing::shared("About")));
  compose_target_props(description, given);

  const messages::PropValue* merged = entry_of(description, given[0]);
  ASSERT_NE(merged, nullptr);
  // The payload is a `shared_ptr<const void>`, which carries no type to check, so the cast must
  // name exactly the list type that was stored.
  const auto* list = static_cast<const std::vector<messages::AccessibilityAction>*>(
      std::get<std::shared_ptr<const void>>(merged->payload).get());
  std::vector<std::string> seen;
  for (const auto& action : *list) seen.push_back(*action.name + "=" + **action.label);
  // The replaced action keeps its old position and the new one goes to the end.
  EXPECT_EQ(seen, (std::vector<std::string>{"activate=Show", "dismiss=Close", "longpress=More"}))
      << "merged by name, the given one winning";
  const messages::PropValue* kept = entry_of(description, given[1]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*static_cast<const std::vector<uint32_t>*>(std::get<std::shared_ptr<const void>>(kept->payload).get()),
            std::vector<uint32_t>{7})
      << "an empty controls list takes nothing away";
  EXPECT_EQ(entry_of(description, given[2]), nullptr) << "an active descendant naming nothing is not stored";
  const messages::PropValue* tooltip = entry_of(description, given[3]);
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(*std::get<messages::SharedText>(tooltip->payload), "tip");
  EXPECT_EQ(description.first_text.view(), "Label");
  ASSERT_TRUE(description.extras);
  EXPECT_EQ(description.extras->second_text.view(), "About");
  // Three entries were there before and only the tooltip is new: the actions were merged in place,
  // two values were skipped and two went to fields.
  EXPECT_EQ(description.entries.size(), 4u) << "actions, controls, testID, tooltip";
}

// The counterpart for values kept in fields: unset texts and a wrongly typed `accessible` must
// leave the description alone, while a set value record must fill the number fields.
TEST(ComposeTargetProps, SetValuesTakeTheRecordsFieldsAndUnsetOnesKeepTheDescriptions) {
  ElementProps description;
  description.first_text = StrRef::from_shared(commands::testing::shared("own label"));
  description.extras = std::make_unique<PropExtras>();
  description.extras->tri_state = 1;
  description.extras->first_text = StrRef::from_shared(commands::testing::shared("own hint"));
  messages::AccessibilityValue value;
  // A minimum of zero still counts as set, which the check of the set bits below relies on.
  value.min = 0;
  value.max = 10;
  value.now = 4;
  std::vector<messages::PropValue> given;
  // The payload is the text alternative holding a null pointer, not `monostate`; both label and
  // hint must be skipped in this form.
  given.push_back(group_value(field_sub::kLabel, messages::SharedText{}));
  given.push_back(group_value(field_sub::kHint, messages::SharedText{}));
  // A text is neither an integer nor a bool, so the value is skipped and `tri_state` stays 1.
  given.push_back(group_value(field_sub::kAccessible, commands::testing::shared("yes")));
  given.push_back(group_value(field_sub::kValue, commands::testing::record(value)));
  compose_target_props(description, given);

  EXPECT_EQ(description.first_text.view(), "own label");
  ASSERT_TRUE(description.extras);
  EXPECT_EQ(description.extras->first_text.view(), "own hint");
  EXPECT_EQ(description.extras->tri_state, 1) << "an `accessible` of another form changes nothing";
  ASSERT_TRUE(description.extras->numbers);
  // The bits tell which numbers were given, and the fields hold them: `third` the maximum 10,
  // `fifth` the current value 4.
  EXPECT_EQ(description.extras->numbers->second, field_sub::kMinSet | field_sub::kMaxSet | field_sub::kNowSet);
  EXPECT_EQ(description.extras->numbers->third, 10);
  EXPECT_EQ(description.extras->numbers->fifth, 4);
  EXPECT_TRUE(description.entries.empty()) << "none of these is an entry";
}

// Leaves the row's kind at its default, which the collector treats as a row with nodes of its own.
ViewRow node_row(NodeId node) {
  ViewRow row;
  row.node = node;
  return row;
}
ViewRow flow_row(uint32_t flow) {
  ViewRow row;
  row.kind = RowKind::Flow;
  row.flow_id = flow;
  return row;
}

// Rows are visited depth first, so what flow 2 places comes between the nodes 20 and 24 of flow 1.
TEST_F(HostBookkeeping, PlacedIdsFollowNestedFlowsAndNamedSlotsInPlacingOrder) {
  // Flow 1 places node 20, nested flow 2 (node 22, then the "footer" slot's
  // content 30 and 32), then node 24. The host instance is out of the
  // table, as it is while it updates.
  Fill footer;
  footer.name = StrRef::from_static("footer");
  footer.content = {{ContentAnchor::Kind::Node, 30, {}}, {ContentAnchor::Kind::Node, 32, {}}};
  instance->fills.push_back(footer);
  FlowEntry outer;
  outer.owner_host = kHost;
  outer.rows.push_back(node_row(20));
  outer.rows.push_back(flow_row(2));
  outer.rows.push_back(node_row(24));
  FlowEntry inner;
  inner.owner_host = kHost;
  inner.rows.push_back(node_row(22));
  inner.rows.push_back(testing::outlet_row("footer"));
  // No fill has this name, so the outlet must add nothing and must not end the walk.
  inner.rows.push_back(testing::outlet_row("missing"));
  state.flows.put(1, std::move(outer));
  state.flows.put(2, std::move(inner));
  // The extracted handle owns the instance from here on, and the pointer passed below is valid
  // only while `taken` holds it.
  auto taken = state.instances.extract(kHost);

  std::vector<NodeId> ids;
  collect_placed_ids(state, 1, kHost, taken.mapped().get(), ids);
  EXPECT_EQ(ids, (std::vector<NodeId>{20, 22, 30, 32, 24}));

  ids.clear();
  // Both flows belong to host 2, not 99, so the instance is looked up in the table, where it is
  // missing; the footer's 30 and 32 drop out while plain nodes and the nested flow still count.
  collect_placed_ids(state, 1, 99, nullptr, ids);
  EXPECT_EQ(ids, (std::vector<NodeId>{20, 22, 24})) << "another owner: the table has no instance for the slot";
  ids.clear();
  collect_placed_ids(state, 7, kHost, taken.mapped().get(), ids);
  EXPECT_TRUE(ids.empty()) << "an unknown flow places nothing";
  // Puts the same instance back under its host, so the state is whole again when the fixture is
  // torn down.
  state.instances.insert(std::move(taken));
}

}  // namespace
}  // namespace qel_core::components::instances
