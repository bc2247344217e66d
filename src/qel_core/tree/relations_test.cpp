// The relation table and the reference props that fill it, through the
// prop router.
#include "qel_core/tree/relations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::tree {
namespace {

using commands::testing::pv;
using commands::testing::record;
using commands::testing::shared;
using commands::testing::sub_pv;
using messages::PropKind;

// Sub-kinds sent with `PropKind::AccessibilityGroup`; each picks the accessibility value that the
// prop sets.
constexpr std::uint8_t kDescription = 6;
constexpr std::uint8_t kActiveDescendant = 15;
constexpr std::uint8_t kControls = 16;
constexpr std::uint8_t kDescribedBy = 17;

TEST(NodeRelations, SwapRemovalKeepsEveryKeyReachable) {
  NodeRelations table;
  // `first` is used only before key 20 is added, because a later insertion may reallocate the
  // entries and leave it dangling.
  RelationEntry& first = table.entry_or_insert(10);
  first.active_descendant = ViewRef::by_id(100);
  EXPECT_EQ(&table.entry_or_insert(10), &table.entries()[0]) << "the same key answers the same entry";
  EXPECT_EQ(table.size(), 1u);
  table.entry_or_insert(20).active_descendant = ViewRef::by_id(200);
  table.entry_or_insert(30).active_descendant = ViewRef::by_id(300);

  table.remove(10);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.entries()[0].key, 30u) << "the last entry fills the hole";
  struct Case {
    std::uint32_t key;
    records::NodeId target;
  };
  // Key 20 never moved from position 1, while 30 went from 2 to 0. Checking the stored key as well
  // as the target shows that the index leads to the right entry.
  for (const Case c : {Case{20, 200}, Case{30, 300}}) {
    const RelationEntry* e = table.get(c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->key, c.key);
    EXPECT_EQ(e->active_descendant.id, c.target);
  }
  EXPECT_EQ(table.get(10), nullptr);

  // The last entry goes without moving another; a missing key changes
  // nothing.
  table.remove(30);
  table.remove(99);
  ASSERT_EQ(table.size(), 1u);
  // The order was 30, 20 before these removals, so taking out 30 moved 20 from position 1 to 0 and
  // its index had to follow.
  EXPECT_EQ(table.get(20), &table.entries()[0]);
}

// Starts each test with nodes 2, 4 and 6 inserted under node 1. The helpers take node ids and
// translate them with `key`, since the table and the tree are addressed by element key. Props go
// through `apply`, so the setters are reached as they are for a real command.
struct RelationProps : frame::testing::CoreFixture, ::testing::Test {
  RelationProps() {
    for (records::NodeId id : {2, 4, 6}) {
      create(id);
      insert(1, id);
    }
  }
  void prop(records::NodeId id, messages::PropValue value) { apply({messages::SetNativeProp{id, std::move(value)}}); }
  void description(records::NodeId id, const char* text) {
    prop(id, sub_pv(PropKind::AccessibilityGroup, kDescription, shared(text)));
  }
  // No target sends an empty payload, which clears the reference.
  void described_by(records::NodeId id, std::optional<records::NodeId> target) {
    prop(id, sub_pv(PropKind::AccessibilityGroup, kDescribedBy,
                    target ? messages::PropPayload(std::int64_t{*target}) : messages::PropPayload{}));
  }
  NodeRelations& table() { return core.dispatcher.relations(); }
  const RelationEntry* entry(records::NodeId id) { return table().get(key(id)); }
  const ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  std::string plain_description(records::NodeId id) {
    const AccessibilityRecord* a = node(id).accessibility();
    return a && a->description ? *a->description : "<none>";
  }
  // Returns the node's dirty bits and zeroes them, so the next call reports only what was marked
  // in between. Tests call it once and drop the result to start from a clean state.
  std::uint32_t take_dirty(records::NodeId id) {
    (void)core.tree().take_dirty_nodes();
    return std::exchange(core.tree().element_mut(key(id)).dirty, 0);
  }
};

TEST_F(RelationProps, DescribedByHoldsTheDescriptionAndWritesItBackWhenCleared) {
  description(2, "Opens the file");
  // The description has to be set first: the entry picks up the plain text at the moment the
  // reference goes from unset to set.
  described_by(2, 4);
  ASSERT_NE(entry(2), nullptr);
  ASSERT_TRUE(entry(2)->description);
  EXPECT_EQ(*entry(2)->description, "Opens the file") << "the set description moves into the entry";

  // While described-by is set, a new description goes to the entry only.
  (void)take_dirty(2);
  description(2, "Opens a file");
  EXPECT_EQ(*entry(2)->description, "Opens a file");
  // The plain text is still the old one because setting the reference copied it and
  // `attach_description` then changed only the entry.
  EXPECT_EQ(plain_description(2), "Opens the file");
  EXPECT_EQ(take_dirty(2), 0u);

  // Cleared: the entry's text becomes the plain one, marked as changed;
  // the entry goes with its last reference.
  described_by(2, std::nullopt);
  EXPECT_EQ(plain_description(2), "Opens a file");
  EXPECT_EQ(take_dirty(2) & tree::dirty::kAccessibility, tree::dirty::kAccessibility);
  EXPECT_EQ(entry(2), nullptr);
  EXPECT_TRUE(table().empty());
}

TEST_F(RelationProps, AnUnchangedDescriptionWrittenBackMarksNothing) {
  description(2, "Help");
  described_by(2, 4);
  (void)take_dirty(2);
  // The entry still holds the "Help" it took from the record, so the write-back finds equal texts
  // and skips the mark.
  described_by(2, std::nullopt);
  EXPECT_EQ(take_dirty(2), 0u);
  EXPECT_EQ(plain_description(2), "Help");
}

TEST_F(RelationProps, WithoutRelationsADescriptionIsAPlainProp) {
  description(2, "Plain");
  EXPECT_EQ(plain_description(2), "Plain");
  // Another node's relation does not capture this node's description.
  described_by(4, 6);
  description(2, "Still plain");
  EXPECT_EQ(plain_description(2), "Still plain");
  EXPECT_EQ(entry(2), nullptr);
}

TEST_F(RelationProps, EmptyControlsOnANodeWithoutAnEntryMakeNone) {
  // Returns before an entry is made, unlike the empty list at the end of this test, which finds an
  // entry, empties it and has it dropped.
  prop(2, sub_pv(PropKind::AccessibilityGroup, kControls, record(std::vector<std::uint32_t>{})));
  EXPECT_TRUE(table().empty());
  prop(2, sub_pv(PropKind::AccessibilityGroup, kControls, record(std::vector<std::uint32_t>{4, 6})));
  ASSERT_NE(entry(2), nullptr);
  ASSERT_EQ(entry(2)->controls.size(), 2u);
  EXPECT_EQ(entry(2)->controls[1].id, 6u);
  prop(2, sub_pv(PropKind::AccessibilityGroup, kControls, record(std::vector<std::uint32_t>{})));
  EXPECT_EQ(entry(2), nullptr) << "emptied, the entry goes";
}

// Setting references only fills the table. No frame update runs here, so nothing is resolved and
// the accessibility bit stays off.
TEST_F(RelationProps, RelationPropsMarkNothingThemselves) {
  (void)take_dirty(2);
  for (std::uint8_t sub : {kActiveDescendant, kDescribedBy}) {
    prop(2, sub_pv(PropKind::AccessibilityGroup, sub, std::int64_t{4}));
  }
  prop(2, sub_pv(PropKind::AccessibilityGroup, kControls, record(std::vector<std::uint32_t>{6})));
  EXPECT_EQ(take_dirty(2), 0u);
  ASSERT_NE(entry(2), nullptr);
  EXPECT_EQ(entry(2)->active_descendant.id, 4u);
  EXPECT_EQ(entry(2)->described_by.id, 4u);
}

TEST_F(RelationProps, TheLastReferenceClearedClearsTheResolvedValues) {
  prop(2, sub_pv(PropKind::AccessibilityGroup, kActiveDescendant, std::int64_t{4}));
  ResolvedRelations resolved;
  resolved.active_descendant = key(4);
  // Stands in for the frame update, which would resolve the reference to the target's element key.
  // This first write differs from the unset values, so it marks the node.
  write_resolved(core.tree(), key(2), resolved);
  EXPECT_EQ(take_dirty(2) & tree::dirty::kAccessibility, tree::dirty::kAccessibility);
  write_resolved(core.tree(), key(2), resolved);
  EXPECT_EQ(take_dirty(2), 0u) << "equal values mark nothing";

  // A prop without a payload clears the slot. As it was the only reference, dropping the entry
  // writes unset values over the stored key, and that difference marks the node again.
  prop(2, sub_pv(PropKind::AccessibilityGroup, kActiveDescendant));
  EXPECT_EQ(entry(2), nullptr);
  // The record itself outlives the entry; only its relations are reset.
  EXPECT_FALSE(node(2).accessibility()->relations.active_descendant);
  EXPECT_EQ(take_dirty(2) & tree::dirty::kAccessibility, tree::dirty::kAccessibility);
}

TEST_F(RelationProps, TheScrollEdgeElementKeepsItsEdgeAndAReleasedNodeLeavesTheTable) {
  prop(2, pv(PropKind::ScrollEdgeElement, record(messages::ScrollEdgeElement{6, 0})));
  ASSERT_NE(entry(2), nullptr);
  EXPECT_EQ(entry(2)->scroll_edge.id, 6u);
  EXPECT_EQ(entry(2)->scroll_edge_word, 0u);
  prop(4, sub_pv(PropKind::AccessibilityGroup, kDescribedBy, std::int64_t{6}));
  // The entry of node 4 sits second, behind that of node 2, so releasing node 2 also moves it.
  // Looking it up by this key afterwards checks that the index followed.
  const std::uint32_t key4 = key(4);
  remove(1, 2);
  release(2);
  EXPECT_EQ(table().size(), 1u);
  EXPECT_NE(table().get(key4), nullptr);
  // Node 4 never had a scroll edge, so this clears an unset slot on an existing entry.
  prop(4, pv(PropKind::ScrollEdgeElement));
  EXPECT_NE(table().get(key4), nullptr) << "described-by keeps the entry";
}

}  // namespace
}  // namespace qel_core::tree
