#include "qel_core/style/shared_entries.h"

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

StyleValue shared_entries_opacity(float v) {
  return DeclarationEntry{PropertyId::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{v})};
}

TEST(SharedEntriesTest, CopiesShareUntilOneChanges) {
  SharedEntries empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.shares(SharedEntries(StyleEntries{}))) << "empty lists hold nothing";

  SharedEntries kept(StyleEntries{shared_entries_opacity(0.5f)});
  SharedEntries copy = kept;
  EXPECT_TRUE(copy.shares(kept));
  ASSERT_EQ(copy.size(), 1u);

  copy.push_back(shared_entries_opacity(0.25f));
  EXPECT_FALSE(copy.shares(kept)) << "a change copies a shared list first";
  EXPECT_EQ(kept.size(), 1u) << "the other holder keeps its list";
  EXPECT_EQ(copy.size(), 2u);

  // A list held once is changed in place.
  const StyleValue* before = copy.data();
  copy.edit().reserve(2);
  EXPECT_EQ(copy.data(), before);
}


// The list's own count of holders follows every copy, assignment, move and
// drop: a list is changed in place exactly when no other holder is left,
// and a holder that lets its list go leaves the others theirs.
TEST(SharedEntriesTest, HoldersCountThroughCopiesAssignmentsAndMoves) {
  SharedEntries kept(StyleEntries{shared_entries_opacity(0.5f)});
  kept.edit().reserve(4);  // the pushes below move no entries
  const StyleValue* list = kept.data();
  {
    SharedEntries copy = kept;
    SharedEntries assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.shares(kept));
    SharedEntries moved = std::move(copy);
    EXPECT_TRUE(copy.empty()) << "a holder moved from holds nothing";
    EXPECT_TRUE(moved.shares(kept));
    moved = moved;
    EXPECT_TRUE(moved.shares(kept)) << "a holder assigned to itself keeps its list";
    moved = std::move(moved);
    EXPECT_TRUE(moved.shares(kept));
    assigned = SharedEntries(StyleEntries{shared_entries_opacity(0.75f)});
    EXPECT_FALSE(assigned.shares(kept));
    EXPECT_EQ(kept.size(), 1u);
  }
  kept.edit().push_back(shared_entries_opacity(0.25f));
  EXPECT_EQ(kept.data(), list) << "the other holders are gone: the list changes in place";

  SharedEntries other = kept;
  other.clear();
  EXPECT_TRUE(other.empty());
  ASSERT_EQ(kept.size(), 2u) << "a cleared holder leaves the list to the others";
  kept.edit().pop_back();
  EXPECT_EQ(kept.data(), list);

  SharedEntries second = kept;
  second = std::move(kept);
  EXPECT_TRUE(kept.empty());
  second.edit().push_back(shared_entries_opacity(1.0f));
  EXPECT_EQ(second.data(), list) << "a move hands the holding over without another holder";
  EXPECT_EQ(second.size(), 2u);
}

}  // namespace
}  // namespace qel_core::style
