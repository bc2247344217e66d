/*
 * Checks the table through its public calls, with ids on both sides of the page edges and of the
 * limit between paged and listed ids. Views are told apart by their raw pointers, taken before a
 * reference is moved into the table, and `listed_ids` turns an iteration into a vector that can be
 * compared. The last test runs the table beside a `std::map` and compares the two.
 */
#include "qel_platform_windows/mount/view_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace qel_platform_windows::mount {
namespace {

using NodeId = ViewTable::NodeId;

// Ids at the edges of the pages and of the paged range, and ids past it.
constexpr NodeId kEdgeIds[] = {0,    1,        2,        1023,     1024, 1025, 2047, 10'011,
                               ViewTable::kPagedIds - 1, ViewTable::kPagedIds, 0x7FFF'FFFF, 0xFFFF'FFFE,
                               0xFFFF'FFFF};

view::ViewRef make(NodeId id) { return view::new_view(id, view::ViewKind::Plain); }

std::vector<NodeId> listed_ids(const ViewTable& table) {
  std::vector<NodeId> ids;
  for (const auto& [id, v] : table) ids.push_back(id);
  return ids;
}

TEST(ViewTable, FindsEveryIdItHoldsAndNoOther) {
  ViewTable table;
  std::map<NodeId, view::View*> want;
  for (NodeId id : kEdgeIds) {
    view::ViewRef v = make(id);
    // The pointer is noted before the move below empties `v`.
    want[id] = v.get();
    // The ids need only four pages: 0, 1, 9 (10,011 / 1024) and 16,383. The page pointers between
    // them stay null, so the lookups and the iteration below also cross gaps.
    EXPECT_TRUE(table.emplace(id, std::move(v)).second) << id;
  }
  EXPECT_EQ(table.size(), std::size(kEdgeIds));
  for (NodeId id : kEdgeIds) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(table.contains(id));
    EXPECT_EQ(table.get(id), want[id]);
    EXPECT_EQ(table.find(id)->first, id);
    EXPECT_EQ(table.find(id)->second.get(), want[id]);
    EXPECT_EQ(table.at(id).get(), want[id]);
    // The neighbours that were never entered are not found.
    for (NodeId near : {id - 1, id + 1}) {
      // A neighbour may be an entry itself: for 1 both 0 and 2 are held and nothing is checked,
      // while 2 is probed at 3.
      if (want.contains(near)) continue;
      EXPECT_FALSE(table.contains(near)) << near;
      EXPECT_EQ(table.get(near), nullptr);
      EXPECT_EQ(table.find(near), table.end());
    }
  }
  // Page 0 exists here, so it is the free slot 3 that makes `at` throw, not an absent page.
  EXPECT_THROW((void)table.at(3), std::out_of_range);
  // Paged ids in ascending order, then the listed ones as they came.
  std::vector<NodeId> in_order(std::begin(kEdgeIds), std::end(kEdgeIds));
  // `kEdgeIds` is written in ascending order and entered in that order, so it can stand for both
  // halves of the expected sequence.
  EXPECT_EQ(listed_ids(table), in_order);
}

TEST(ViewTable, AnIdReleasedAndMadeAgainReachesOnlyItsNewView) {
  for (NodeId id : kEdgeIds) {
    SCOPED_TRACE(id);
    ViewTable table;
    table.emplace(id, make(id));
    // The weak reference lets the test see the view's end without keeping it alive.
    view::WeakView old(table.at(id));
    EXPECT_EQ(table.erase(id), 1u);
    // The table held the old view's last reference.
    EXPECT_FALSE(old.alive());
    EXPECT_FALSE(table.contains(id));
    EXPECT_EQ(table.get(id), nullptr);
    EXPECT_EQ(table.erase(id), 0u);
    EXPECT_TRUE(table.empty());

    view::ViewRef again = make(id);
    // A copy of the reference goes in, so `again` can still be compared below.
    table.insert_or_assign(id, again);
    EXPECT_EQ(table.get(id), again.get());
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(listed_ids(table), std::vector<NodeId>{id});
  }
}

TEST(ViewTable, EmplaceKeepsAnEntryThatInsertOrAssignReplaces) {
  ViewTable table;
  // Three views share the id 7, so only the pointer shows which one the entry holds.
  const view::ViewRef first = make(7), second = make(7), third = make(7);
  EXPECT_TRUE(table.emplace(7, first).second);
  const auto [at, made] = table.emplace(7, second);
  EXPECT_FALSE(made);
  EXPECT_EQ(at->second, first);
  EXPECT_FALSE(table.insert_or_assign(7, third).second);
  EXPECT_EQ(table.get(7), third.get());
  EXPECT_EQ(table.size(), 1u);

  // An absent id given by `[]` has an entry that holds no view.
  EXPECT_FALSE(table[9]);
  EXPECT_TRUE(table.contains(9));
  // `get` answers null for an empty entry as for an absent id; `contains` tells them apart.
  EXPECT_EQ(table.get(9), nullptr);
  EXPECT_EQ(table.size(), 2u);
  table[9] = first;
  EXPECT_EQ(table.get(9), first.get());
}

// Erasing while iterating visits every other entry once, as a map's
// iterators do; emptied pages leave the ids after them reachable.
TEST(ViewTable, ErasingWhileIteratingKeepsTheRestAndEmptiedPagesGo) {
  ViewTable table;
  std::vector<NodeId> kept;
  // Enters 1,667 ids, 0 to 4998, over pages 0 to 4, so the list starts at position 5 * 1024 =
  // 5120.
  for (NodeId id = 0; id < 5000; id += 3) table.emplace(id, make(id));
  for (NodeId id : {0xFFFF'FF00u, 0xFFFF'FF01u, 0xFFFF'FF02u}) table.emplace(id, make(id));
  // `end()` is asked again on each pass because erasing a listed entry lowers it, here from 5123
  // to 5121 in all.
  for (auto it = table.begin(); it != table.end();) {
    // Every entry of the second page and every even listed id goes.
    const NodeId id = it->first;
    if ((id >= 1024 && id < 2048) || (id >= ViewTable::kPagedIds && id % 2 == 0)) {
      // Erasing 2046 empties the second page, and the walk goes on from 2048 to 2049, the next id
      // held. Erasing the first listed id moves 0xFFFF'FF01 into position 5120, which is the
      // position returned, so an extra `++it` here would skip it.
      it = table.erase(it);
    } else {
      kept.push_back(id);
      ++it;
    }
  }
  EXPECT_EQ(listed_ids(table), kept);
  EXPECT_EQ(table.size(), kept.size());
  EXPECT_FALSE(table.contains(1026));
  EXPECT_TRUE(table.contains(2049));
  EXPECT_TRUE(table.contains(0xFFFF'FF01u));
  EXPECT_FALSE(table.contains(0xFFFF'FF02u));
  // The emptied page comes back for its next id.
  table.emplace(1500, make(1500));
  EXPECT_TRUE(table.contains(1500));
  // The new page starts with free slots, so ids of the old page do not come back with it.
  EXPECT_FALSE(table.contains(1026));
}

TEST(ViewTable, ACopyHoldsTheSameViewsAndChangesApart) {
  ViewTable table;
  for (NodeId id : kEdgeIds) table.emplace(id, make(id));
  ViewTable copy = table;
  EXPECT_EQ(listed_ids(copy), listed_ids(table));
  for (NodeId id : kEdgeIds) EXPECT_EQ(copy.get(id), table.get(id)) << id;
  // These changes touch a page and the list of the copy alone; a page shared between the tables
  // would show up in the checks on `table`.
  copy.erase(1024);
  copy.erase(0xFFFF'FFFF);
  copy.insert_or_assign(5, make(5));
  EXPECT_TRUE(table.contains(1024));
  EXPECT_TRUE(table.contains(0xFFFF'FFFF));
  EXPECT_FALSE(table.contains(5));
  EXPECT_EQ(table.size(), std::size(kEdgeIds));
  // Two entries went and one came: 13 - 2 + 1 = 12.
  EXPECT_EQ(copy.size(), std::size(kEdgeIds) - 1);
}

// Random work against a map of the same entries.
TEST(ViewTable, AnswersAsAMapOverRandomWork) {
  ViewTable table;
  std::map<NodeId, view::View*> model;
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 random(95);
  std::uniform_int_distribution<int> op(0, 9);
  std::uniform_int_distribution<NodeId> small(0, 4000);
  std::uniform_int_distribution<NodeId> large(ViewTable::kPagedIds - 4, ViewTable::kPagedIds + 4);
  for (int step = 0; step < 20'000; ++step) {
    // Every seventh step takes one of nine ids around the limit, four paged and five listed. The
    // others fall in 0 to 4000, few enough that ids are often replaced, erased and entered again.
    const NodeId id = step % 7 == 0 ? large(random) : small(random);
    const int o = op(random);
    // Of the ten values, five insert or replace, four erase and one looks up, so the table tends
    // to fill while pages still lose entries.
    if (o < 5) {
      view::ViewRef v = make(id);
      model[id] = v.get();
      table.insert_or_assign(id, std::move(v));
    } else if (o < 9) {
      // Both calls answer 0 or 1, so erasing an absent id is compared too.
      EXPECT_EQ(table.erase(id), model.erase(id));
    } else {
      const auto it = model.find(id);
      EXPECT_EQ(table.get(id), it == model.end() ? nullptr : it->second);
    }
  }
  EXPECT_EQ(table.size(), model.size());
  std::vector<NodeId> want;
  for (const auto& [id, v] : model) {
    want.push_back(id);
    EXPECT_EQ(table.get(id), v);
  }
  std::vector<NodeId> got = listed_ids(table);
  // The map lists its ids in ascending order, but the table's listed ids come in order of entry,
  // so they are sorted before the comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  table.clear();
  EXPECT_TRUE(table.empty());
  // With no pages and no list, both positions are 0.
  EXPECT_EQ(table.begin(), table.end());
}

}  // namespace
}  // namespace qel_platform_windows::mount
