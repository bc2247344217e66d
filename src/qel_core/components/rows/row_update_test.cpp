/*
 * Drives row patches through the flow's sink and apply_view_ops, and checks the children, the
 * layout children, the flow's rows and the InsertChild messages. The absence of InsertChild shows
 * that a new node was swapped in, while an InsertChild before the old node shows the general path.
 * The other tests cover rows that grow or vanish, hints that no longer fit, and an anchor that
 * named the replaced node.
 */
#include "qel_core/components/rows/row_update.h"

#include <gtest/gtest.h>

#include <functional>

#include "qel_core/components/flow/flow_update_fixture.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline rows {
namespace {

using namespace components::testing;
using messages::InsertChild;

// Placeholder keys of deferred rows, as the keyed children flow makes them.
std::string placeholder(int row) { return "\x01" + std::to_string(row) + "p"; }

// Messages sent during SetUp are taken out at its end, so each test sees only what its own steps
// send.
class RowUpdateTest : public FlowUpdateFixture {
 protected:
  // A flow under a parent of its own with five deferred rows 1 to 5.
  void SetUp() override {
    FlowUpdateFixture::SetUp();
    parent = script_node(10, kHost);
    open_flow(parent);
    show({placeholder(1), placeholder(2), placeholder(3), placeholder(4), placeholder(5)});
    take_sent();
  }

  // `row` picks the placeholder key and `hint` the claimed index, so a test can make the two
  // disagree. `under` becomes the owner of both the patch and its entries.
  components::RowPatch patch(int row, uint64_t hint, std::vector<ElementBuilder> content, r::OptionalHandle under) {
    components::RowPatch p;
    p.placeholder_key = StrRef::copy_of(placeholder(row));
    for (ElementBuilder& b : content) {
      p.entries.push_back(components::Built{under, std::make_unique<ElementBuilder>(std::move(b))});
    }
    p.row_index = hint;
    p.owner = under;
    return p;
  }
  void send_patches(std::vector<components::RowPatch> patches) {
    sinks->patches->call(std::move(patches));
    apply_view_ops(state);
  }
  void send_patch(components::RowPatch p) {
    std::vector<components::RowPatch> list;
    list.push_back(std::move(p));
    send_patches(std::move(list));
  }

  NodeId parent = 0;
};

// The literals are split as "\x01" "3.0" because a hex escape takes in all hex digits that follow,
// so "\x013.0" would begin with another character.
TEST_F(RowUpdateTest, AOneViewRowIsReplacedInPlace) {
  const std::vector<NodeId> before = children_of(parent);
  const NodeId old = before[2];
  const std::vector<layout::NodeKey> layout_before = layout_children(parent);
  send_patch(patch(3, 2, list(element("\x01" "3.0")), owner));

  const NodeId fresh = node("\x01" "3.0");
  std::vector<NodeId> expected = before;
  expected[2] = fresh;
  EXPECT_EQ(children_of(parent), expected);
  EXPECT_FALSE(d.is_live(old));
  // One slot of each list changed; the siblings' layout nodes stayed.
  std::vector<layout::NodeKey> layout_expected = layout_before;
  layout_expected[2] = *element_of(fresh).layout;
  EXPECT_EQ(layout_children(parent), layout_expected);
  EXPECT_TRUE(sent_of<InsertChild>().empty());
  EXPECT_EQ(entry().rows.size(), 5u);
  // Row 2 was found at child 2, so the stored difference is 0.
  EXPECT_EQ(entry().position_hint, 0u);
}

// The first two cases spoil the old element, by a child or a z-index, and the last two bring new
// content that cannot be swapped in. All must still end with the new node at the old one's
// position.
TEST_F(RowUpdateTest, RowsThatAreNoPlainLeafOrBecomeNoneTakeTheGeneralPath) {
  struct Case {
    const char* name;
    std::function<void(NodeId old)> prepare;
    std::function<ElementBuilder(std::string key)> content;
  };
  const Case cases[] = {
      {"the old element has a child", [this](NodeId old) { (void)script_node(500, old); },
       [](std::string key) { return element(key); }},
      {"the old element stacks in a layer",
       [this](NodeId old) { d.tree_mut().element_mut(key_of(old)).set_z_index(3); },
       [](std::string key) { return element(key); }},
      {"the new content is bare text", [](NodeId) {}, [](std::string key) { return text("hi", key); }},
      {"the new content is a modal", [](NodeId) {},
       [](std::string key) { return element(key, messages::element_kind::kModal); }},
  };
  // Each case replaces its own row: case i the row at index i.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the table picks the row: the third case has i = 2, patches row 3 at hint 2
    // and uses the key "\x01" "3.0".
    const int i = static_cast<int>(&c - cases);
    const std::string key = "\x01" + std::to_string(i + 1) + ".0";
    const std::vector<NodeId> before = children_of(parent);
    const NodeId old = before[i];
    c.prepare(old);
    // Drops what prepare sent, so that the InsertChild check sees the patch alone.
    take_sent();
    send_patch(patch(i + 1, i, list(c.content(key)), owner));
    const NodeId fresh = node(key);
    EXPECT_FALSE(d.is_live(old));
    // The insert names the old node as its mark, so the old node was still in the tree at that
    // point.
    EXPECT_EQ(sent_of<InsertChild>(), (std::vector<InsertChild>{testing::before(old, parent, fresh)}));
    std::vector<NodeId> expected = before;
    expected[i] = fresh;
    EXPECT_EQ(children_of(parent), expected);
    EXPECT_EQ(layout_children(parent), expected_layout_children(parent));
  }
}

TEST_F(RowUpdateTest, ARowGrowingToThreeNodesInsertsThemBeforeTheNextRow) {
  const std::vector<NodeId> before = children_of(parent);
  // An empty index is put in by hand because the exact hint never builds one; the check below can
  // then tell that it was reset.
  entry().key_index = std::make_unique<RowKeyIndex>();
  send_patch(patch(2, 1, list(element("a"), element("b"), element("c")), owner));
  const NodeId a = node("a"), b = node("b"), c = node("c");
  // Five rows less the replaced one plus three new ones make seven.
  EXPECT_EQ(entry().rows.size(), 7u);
  EXPECT_EQ(entry().key_index, nullptr);
  EXPECT_FALSE(d.is_live(before[1]));
  EXPECT_EQ(sent_of<InsertChild>(), (std::vector<InsertChild>{messages::InsertChild{1, before[1], parent, a},
                                                              messages::InsertChild{1, before[1], parent, b},
                                                              messages::InsertChild{1, before[1], parent, c}}));
  EXPECT_EQ(children_of(parent), (std::vector<NodeId>{before[0], a, b, c, before[2], before[3], before[4]}));
}

// With no entries there is nothing to insert, and the row goes from the flow together with its
// node.
TEST_F(RowUpdateTest, ARowBecomingEmptyIsRemovedWithoutCommands) {
  const std::vector<NodeId> before = children_of(parent);
  send_patch(patch(5, 4, {}, owner));
  EXPECT_EQ(entry().rows.size(), 4u);
  EXPECT_FALSE(d.is_live(before[4]));
  EXPECT_TRUE(sent_of<InsertChild>().empty());
  EXPECT_EQ(children_of(parent), (std::vector<NodeId>{before[0], before[1], before[2], before[3]}));
}

// Patch 1 has hint 0, where row 2 now stands, so the index leads it to position 1. Patch 2 has
// hint 1, which by then holds the new "one", and the index leads it to position 0.
TEST_F(RowUpdateTest, StaleHintsFindIndexedKeysAndDropTheRest) {
  // Rows 1 and 2 swap places after the patches were made.
  show({placeholder(2), placeholder(1), placeholder(3), placeholder(4), placeholder(5), "plain"});
  take_sent();
  const std::vector<NodeId> before = children_of(parent);
  uint32_t o = r::create_owner();
  // A handle whose owner is disposed of at once, so a patch under it fails the owner check before
  // its row is looked up.
  const r::OptionalHandle gone = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  reactive::dispose_owner_handle(gone);

  std::vector<components::RowPatch> patches;
  patches.push_back(patch(1, 0, list(element("one")), owner));
  patches.push_back(patch(2, 1, list(element("two")), owner));
  // A key that is not indexed, at a stale hint; a key no row has; a row
  // whose owner is gone.
  components::RowPatch plain = patch(0, 2, list(element("never")), owner);
  // Hint 2 holds the row of placeholder 3, and "plain" lacks the \x01 and the 'p' that the index
  // asks for, so neither lookup finds the row.
  plain.placeholder_key = StrRef::copy_of("plain");
  patches.push_back(std::move(plain));
  patches.push_back(patch(9, 0, list(element("never")), owner));
  patches.push_back(patch(3, 2, list(element("never")), gone));
  send_patches(std::move(patches));

  std::vector<NodeId> expected = before;
  expected[0] = node("two");
  expected[1] = node("one");
  EXPECT_EQ(children_of(parent), expected);
  // Each applied patch put one row in place of one, so the index built at the first missed hint is
  // still there.
  EXPECT_NE(entry().key_index, nullptr);
  for (const ViewRow& row : entry().rows) EXPECT_NE(row.key.view(), "never");
  EXPECT_EQ(errors_saying("a kept row is gone"), 0u);
}

TEST_F(RowUpdateTest, TheOwnersAnchorsFollowAReplacedNode) {
  // Rows placed after a nested flow whose anchor is row 1's node.
  FlowEntry& e = entry();
  const NodeId first = children_of(parent)[0];
  instance->children_anchor = {Anchor::Kind::Node, first};
  ViewRow outlet;
  outlet.kind = RowKind::ChildrenOutlet;
  // The outlet has no node of its own and now stands at index 0, which moves row 1 to index 1, the
  // hint used below. The backward walk from there reaches the outlet and moves the owner's
  // children anchor.
  e.rows.insert(e.rows.begin(), std::move(outlet));
  send_patch(patch(1, 1, list(element("\x01" "1.0")), owner));
  EXPECT_EQ(instance->children_anchor, (Anchor{Anchor::Kind::Node, node("\x01" "1.0")}));
  EXPECT_FALSE(d.is_live(first));
}

}  // namespace
}  // namespace qel_core::components::rows
