/*
 * Mounts roots of several kinds on the fixture's host and checks the row the instance keeps, the
 * element tree and the logged errors. Most tests mount more than once, because the second mount
 * shows what is reused, refused or made again. Tests that count view updates or sent messages
 * empty those lists first, so that only the next mount is measured.
 */
#include "qel_core/components/instances/root_mount.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/lists/component_lists.h"

namespace qel_core::components::inline instances {
namespace {

using testing::ComponentFixture;
using testing::kHost;

// The fixture's host, holding a component object.
class RootMount : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    // The instance must hold a component object, or mount_view_root would wrap a component root in
    // a view instead of making it the root component.
    instance = &state.put(kHost, new_instance_record(ComponentObjectBox{std::make_unique<ComponentObject>()}, nullptr,
                                                     {}, std::nullopt));
  }
  void mount(ElementBuilder root) { mount_view_root(state, kHost, *instance, std::move(root)); }
  static ElementBuilder component(std::string type) {
    auto payload = std::make_shared<ComponentPayload>();
    payload->type_name = std::move(type);
    // Each type makes the same plain object, so the type name alone tells two component roots
    // apart.
    payload->make_object = [] { return std::make_unique<ComponentObject>(); };
    return component_builder(std::move(payload));
  }
};

TEST_F(RootMount, AnElementRootIsAppliedToTheHostAndALaterRootOfAnotherKindGoesIntoAView) {
  ElementBuilder first = testing::element();
  first.children.push_back(testing::text("a"));
  mount(std::move(first));
  ASSERT_TRUE(instance->root_row);
  EXPECT_EQ(instance->root_row->node, kHost) << "the root is the host's own element";
  EXPECT_EQ(children_of(kHost).size(), 1u);
  EXPECT_EQ(errors_saying(kRootKindMessage), 0u);

  ElementBuilder later = testing::element({}, messages::element_kind::kText);
  later.text = StrRef::copy_of("b");
  mount(std::move(later));
  // The first mount left the host with a child, so it cannot take the text kind: the refusal is
  // logged once and the root is wrapped.
  EXPECT_EQ(errors_saying(kRootKindMessage), 1u);
  ASSERT_TRUE(instance->root_row);
  ASSERT_EQ(instance->root_row->child_rows.size(), 1u) << "the text root sits in an implicit view";
  EXPECT_EQ(instance->root_row->child_rows[0].element_kind, messages::element_kind::kText);
  const std::vector<NodeId> under = children_of(kHost);
  ASSERT_EQ(under.size(), 1u);
  // The text node is a direct child of the host, so the implicit view is the host's own element
  // and not one more level.
  EXPECT_EQ(under[0], instance->root_row->child_rows[0].node);
}

TEST_F(RootMount, AChildlessViewHostTakesItsRootsKindWithANewViewWhereItStands) {
  // A sibling after the host makes its position visible: a view put back at the end would give the
  // order after, host.
  const NodeId after = script_node(20, records::kRootNode);
  d.tree_mut().view_updates().clear();
  mount(testing::element({}, messages::element_kind::kImage));
  EXPECT_EQ(errors_saying(kRootKindMessage), 0u);
  const tree::ElementTree& tree = d.tree();
  EXPECT_EQ(tree.element(*tree.find(kHost)).node_kind, tree::NodeKind::Image);
  ASSERT_TRUE(instance->root_row);
  EXPECT_EQ(instance->root_row->node, kHost) << "no implicit view: the root is the host";
  EXPECT_EQ(children_of(records::kRootNode), (std::vector<NodeId>{kHost, after})) << "back at its place";
  // Counts the releases of the host's view and lists the kinds it was created with, from the
  // updates recorded since the last clear.
  auto released_and_made = [&] {
    size_t released = 0;
    std::vector<records::ViewKind> made;
    for (const records::ViewUpdate& u : tree.view_updates()) {
      if (const auto* r = u.get_if<records::ReleaseView>(); r && r->node == kHost) ++released;
      if (const auto* c = u.get_if<records::CreateView>(); c && c->node == kHost) made.push_back(c->kind);
    }
    return std::pair{released, made};
  };
  EXPECT_EQ(released_and_made(), (std::pair{size_t{1}, std::vector<records::ViewKind>{records::ViewKind::Image}}));

  // The same kind again changes nothing; another kind now is refused.
  d.tree_mut().view_updates().clear();
  mount(testing::element({}, messages::element_kind::kImage));
  EXPECT_EQ(released_and_made().first, 0u);
  // The host is an image by now, and only a childless view may change its kind, so a scroll root
  // is refused and the host stays an image.
  mount(testing::element({}, messages::element_kind::kScroll));
  EXPECT_EQ(errors_saying(kRootKindMessage), 1u);
  EXPECT_EQ(tree.element(*tree.find(kHost)).node_kind, tree::NodeKind::Image);
}

TEST_F(RootMount, AListRootMakesTheHostTheListAndAnEqualListMountsNothing) {
  auto list_root = [&] {
    auto spec = std::make_shared<ListSpec>();
    spec->keys_mode = KeysMode::PerRow;
    // The row number serves as the key, so the three rows get the distinct keys 0, 1 and 2.
    spec->key_function = make_key_function([](uint32_t row) { return uint64_t{row}; });
    spec->count_source = make_count_source([] { return uint32_t{3}; });
    spec->row_builder =
        make_row_builder([](uint32_t, reactive::ReactiveHandle) { return std::optional<ElementBuilder>(testing::element()); });
    spec->owner = owner;
    spec->value.columns = 2;
    ElementBuilder root;
    root.payload = ListBuilderPayload{std::move(spec)};
    return root;
  };
  take_sent();
  mount(list_root());
  EXPECT_EQ(errors_saying(kRootKindMessage), 0u);
  const tree::ElementTree& tree = d.tree();
  EXPECT_EQ(tree.element(*tree.find(kHost)).node_kind, tree::NodeKind::List);
  ASSERT_TRUE(instance->root_row);
  EXPECT_EQ(instance->root_row->kind, RowKind::List);
  EXPECT_EQ(instance->root_row->node, kHost);
  ASSERT_TRUE(state.list_records.contains(kHost)) << "the host is the list";
  EXPECT_EQ(d.list_state(kHost)->count, 3u);
  EXPECT_FALSE(sent_of<messages::SetNativeProp>().empty());

  take_sent();
  // This call builds a new spec with new closures, so the silence below shows that the list props
  // are compared by value and not by the spec's address.
  mount(list_root());
  EXPECT_TRUE(sent_of<messages::SetNativeProp>().empty()) << "equal list props mount nothing";
  EXPECT_EQ(instance->root_row->kind, RowKind::List);
}

TEST_F(RootMount, ARootComponentIsKeptWhileItsTypeStaysAndRemadeWhenItChanges) {
  mount(component("app::Card"));
  ASSERT_TRUE(instance->root_component);
  const NodeId first = *instance->root_component;
  EXPECT_TRUE(state.is_host(first));
  // Two node ids with one key: mounting the root component made no element of its own.
  EXPECT_EQ(d.key_of(first), d.key_of(kHost)) << "the root component names the host's element";
  ASSERT_TRUE(instance->root_row);
  EXPECT_EQ(instance->root_row->kind, RowKind::Component);
  EXPECT_EQ(state.find(first)->parent_view, kHost);

  mount(component("app::Card"));
  EXPECT_EQ(instance->root_component, first);

  mount(component("app::Panel"));
  ASSERT_TRUE(instance->root_component);
  // Ids are handed out two apart, so first + 2 means that one id was taken since the first mount:
  // keeping the Card took none, and the Panel took this one.
  EXPECT_EQ(*instance->root_component, first + 2);
  EXPECT_FALSE(state.is_host(first)) << "the old root component is gone";
  EXPECT_TRUE(d.is_live(kHost)) << "the host's element stays";
}

TEST_F(RootMount, PastTheNodeLimitTheRootComponentIsNotMade) {
  // The same sum that the mount checks a new id against; an id equal to it would still be
  // accepted.
  const uint64_t limit = d.settings().node_limit + d.id_range_mark();
  NodeId id = 0;
  // Uses up ids until one lies past the limit, so the id that the mount takes next is refused too.
  do {
    id = state.take_node_id();
  } while (id <= limit);
  mount(component("app::Card"));
  // The loop already took id, and the next one handed out is two higher, so the error names id +
  // 2.
  const std::string want = fmt::format("a view's root component is not made: IdOutOfRange({})", id + 2);
  EXPECT_EQ(errors_saying(want), 1u);
  // The mount returns before it stores a row, so the instance remembers no root.
  EXPECT_FALSE(instance->root_row);
}

TEST_F(RootMount, ARootWithTextAndChildrenShowsTheTextFirst) {
  class Fixed final : public TextSource {
   public:
    std::expected<StrRef, reactive::Failure> text() override { return StrRef::copy_of("t"); }
  };
  ElementBuilder root = testing::element();
  root.text_source = qel_util::Rc<TextSource>(new Fixed);
  root.children.push_back(testing::element("child"));
  mount(std::move(root));
  ASSERT_TRUE(instance->root_row);
  // One row for the text child the mount made from the source, then one for the child given here.
  ASSERT_EQ(instance->root_row->child_rows.size(), 2u);
  EXPECT_EQ(instance->root_row->child_rows[0].element_kind, messages::element_kind::kText);
  EXPECT_EQ(instance->root_row->child_rows[1].key.view(), "child");
}

}  // namespace
}  // namespace qel_core::components::instances
