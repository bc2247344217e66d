#include "qel_core/components/rows/component_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/update_passes.h"

namespace qel_core::components::inline rows {
namespace {

using testing::ComponentFixture;
using testing::kHost;
namespace r = reactive;

class ComponentRows : public ComponentFixture {
 protected:
  // A component item keyed "card" whose given props carry `label`.
  ElementBuilder card(std::string label, std::vector<ElementBuilder> held = {}, std::vector<uint8_t> kinds = {}) {
    auto payload = std::make_shared<ComponentPayload>();
    payload->type_name = "app::Card";
    payload->make_object = [] { return std::make_unique<ComponentObject>(); };
    payload->callbacks.push_back({3, testing::no_op_handler(), owner});
    ElementBuilder b = component_builder(std::move(payload));
    b.key = StrRef::from_static("card");
    b.props.first_text = StrRef::copy_of(label);
    for (uint8_t kind : kinds) b.handlers.push_back({kind, testing::no_op_handler(), owner});
    if (!held.empty()) {
      ElementBuilder holder = testing::of(ChildrenHolderPayload{});
      holder.children = std::move(held);
      b.children.push_back(std::move(holder));
    }
    return b;
  }
  // Builds the row again over the previous one, as an update does.
  void update(ElementBuilder builder) {
    std::vector<ViewRow>& rows = rows_under[kHost];
    ASSERT_EQ(rows.size(), 1u);
    std::optional<ViewRow> row = update_component_row(state, std::move(rows[0]), std::move(builder), kHost, instance);
    ASSERT_TRUE(row);
    rows[0] = std::move(*row);
  }
  NodeId card_node() { return rows_under[kHost].at(0).node; }
  // The children the component's element holds now.
  static std::vector<NodeId> given(const ComponentInstance* component) { return component->children.to_vec(); }
};

TEST_F(ComponentRows, GivenPropsQueueTheComponentOnlyWhenTheyChange) {
  place(kHost, testing::list(card("a")));
  const NodeId node = card_node();
  ComponentInstance* made = state.find(node);
  ASSERT_TRUE(made);
  EXPECT_EQ(rows_under[kHost][0].kind, RowKind::Component);
  EXPECT_EQ(rows_under[kHost][0].name.view(), "app::Card");
  ASSERT_TRUE(made->given_props);
  EXPECT_EQ(made->given_props->first_text.view(), "a");
  state.queued_instances.clear();
  made->queued = false;
  made->props_changed = false;

  update(card("a"));
  EXPECT_TRUE(state.queued_instances.empty()) << "the same props do not queue it";
  EXPECT_FALSE(made->props_changed);

  update(card("b"));
  EXPECT_EQ(state.queued_instances, std::vector<NodeId>{node});
  EXPECT_TRUE(made->props_changed);
  EXPECT_EQ(made->given_props->first_text.view(), "b");
}

TEST_F(ComponentRows, HandlersAreRecordedInBothInstancesAndListeningFollowsTheirKinds) {
  place(kHost, testing::list(card("a", {}, {4, 6})));
  const NodeId node = card_node();
  EXPECT_EQ(state.find(node)->event_handlers.size(), 2u);
  ASSERT_EQ(instance->component_handlers.size(), 1u) << "the payload's callback, for the owner";
  EXPECT_EQ(instance->component_handlers[0].node, node);
  sent.clear();
  update(card("a"));
  std::vector<std::pair<uint8_t, uint8_t>> listening;
  for (const auto& l : sent_of<messages::SetEventListening>()) listening.emplace_back(l.event, l.listening);
  EXPECT_EQ(listening, (std::vector<std::pair<uint8_t, uint8_t>>{{4, 0}, {6, 0}}));
  EXPECT_EQ(instance->component_handlers.size(), 1u) << "the callback is replaced, not added again";
}

TEST_F(ComponentRows, AHoldersChildrenBecomeTheLastRowAndGoWithIt) {
  place(kHost, testing::list(card("a", testing::list(testing::element("x"), testing::element("y")))));
  const ViewRow& row = rows_under[kHost][0];
  ASSERT_FALSE(row.child_rows.empty());
  const ViewRow& held = row.child_rows.back();
  EXPECT_EQ(held.kind, RowKind::ChildrenHolder);
  ASSERT_EQ(held.child_rows.size(), 2u);
  const NodeId x = held.child_rows[0].node;
  EXPECT_TRUE(d.is_live(x));
  update(card("a"));
  for (const ViewRow& r : rows_under[kHost][0].child_rows) EXPECT_NE(r.kind, RowKind::ChildrenHolder);
  EXPECT_FALSE(d.is_live(x)) << "the holder's rows were disposed";
}

// A view whose root places the component's children.
class PlacesChildren final : public ComponentObject {
 public:
  std::optional<ElementBuilder> view() override {
    ElementBuilder root = testing::element();
    root.children.push_back(testing::of(ChildrenOutletPayload{}));
    return root;
  }
};

// A component type told whether its view placed the children, made with
// `make_object`, given the children x, y and one that names its slot.
ElementBuilder reporting_frame(std::function<std::unique_ptr<ComponentObject>()> make_object) {
  auto payload = std::make_shared<ComponentPayload>();
  payload->type_name = "app::Frame";
  payload->make_descriptor = [](ComponentTypeRecord& record) { record.report_children = true; };
  payload->make_object = std::move(make_object);
  ElementBuilder b = component_builder(std::move(payload));
  b.key = StrRef::from_static("frame");
  ElementBuilder named = testing::element("named");
  messages::PropValue slot;
  slot.kind = messages::to_byte(messages::PropKind::ComponentSlot);
  named.props.entries.push_back({PropKey::of(slot), std::move(slot)});
  b.children = testing::list(testing::element("x"), std::move(named), testing::element("y"));
  return b;
}

// Of the children given to its element, those that name their slot stay;
// the others are present only while the children-placed signal is set.
TEST_F(ComponentRows, WithTheReportOptionTheChildrenFollowTheChildrenPlacedSignal) {
  auto frame = [] { return reporting_frame([] { return std::make_unique<ComponentObject>(); }); };
  place(kHost, testing::list(frame()));
  const NodeId node = card_node();
  ComponentInstance* made = state.find(node);
  ASSERT_TRUE(made && made->children_placed_signal.present());
  const r::ReactiveHandle placed = made->children_placed_signal.handle();
  // The signal's flow queues its change; the view op pass applies it.
  auto set_placed = [&](bool value) {
    ASSERT_TRUE(r::write_typed<bool>(placed, value));
    apply_view_ops(state);
  };
  // The slot-named child comes first, the flow of the others after it.
  const std::vector<ViewRow>& rows = rows_under[kHost][0].child_rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key.view(), "named");
  EXPECT_EQ(rows[1].kind, RowKind::Flow);
  const NodeId named = rows[0].node;
  EXPECT_EQ(given(made), std::vector<NodeId>{named}) << "the view has not placed its children";

  set_placed(true);
  const std::vector<NodeId> shown = given(made);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], named);
  EXPECT_TRUE(d.is_live(shown[1]) && d.is_live(shown[2]));

  set_placed(false);
  EXPECT_EQ(given(made), std::vector<NodeId>{named});
  // Shown again, the moved children are built anew from their copies.
  set_placed(true);
  EXPECT_EQ(given(made).size(), 3u);

  // An update keeps the instance's signal.
  update(frame());
  apply_view_ops(state);
  EXPECT_EQ(made->children_placed_signal.handle(), placed);
  EXPECT_EQ(given(made).size(), 3u);
}

// Through the update pass: a view that places the children sets the
// signal, and the moved children arrive.
TEST_F(ComponentRows, AViewThatPlacesTheChildrenBringsTheMovedOnesIn) {
  place(kHost, testing::list(reporting_frame([] { return std::make_unique<PlacesChildren>(); })));
  ComponentInstance* made = state.find(card_node());
  ASSERT_TRUE(made);
  EXPECT_EQ(given(made).size(), 1u);
  for (int i = 0; i < 3; ++i) {
    (void)run_pending_updates(state);
    apply_view_ops(state);
  }
  EXPECT_TRUE(made->children_placed);
  EXPECT_EQ(given(made).size(), 3u);
}

}  // namespace
}  // namespace qel_core::components::rows
