/*
 * Runs each edit on a CompactList and on a std::vector that start with the same four values, and
 * requires both to read the same afterwards, forwards and backwards. The list starts with a full
 * block, so an edit that adds values has to grow it. Separate tests cover when a list holds a
 * block and which positions end the process.
 */
#include "qel_core/records/compact_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel_core::records {
namespace {

using List = CompactList<std::uint32_t>;
using Model = std::vector<std::uint32_t>;

// One edit done to the list and to a vector alike; the list must then read
// as the vector. Several take their values from the list itself, at the
// moment its block is full, so that a growth that frees the block before
// the values are read shows.
struct Edit {
  std::string name;
  std::function<void(List&)> on_list;
  std::function<void(Model&)> on_model;
};

// A list of `n` values (10, 11, ...) whose block is full: its capacity is
// its count.
List full_list(std::size_t n) {
  List list;
  // On a list without a block this allocates exactly `n` places. Pushes alone would double the
  // capacity from 1, so five values would end in a block of 8 with room to spare.
  list.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) list.push_back(10 + i);
  return list;
}

TEST(CompactList, EditsReadAsTheVectorTheListStandsFor) {
  // Where an edit reads the list's own values, the list must copy them out first: assigning its
  // tail turns 10, 11, 12, 13 into 11, 12, 13.
  const std::vector<Edit> edits = {
      {"push back its own first value when full", [](List& l) { l.push_back(l[0]); },
       [](Model& m) { m.push_back(m[0]); }},
      {"insert its own last value at the front when full", [](List& l) { l.insert(l.begin(), l.back()); },
       [](Model& m) { m.insert(m.begin(), m.back()); }},
      {"insert its own values in the middle when full",
       [](List& l) { l.insert(l.begin() + 2, l.begin(), l.begin() + 3); },
       [](Model& m) {
         // std::vector does not allow inserting a range of its own elements, so the model copies
         // it first. Both sides end as 10, 11, 10, 11, 12, 12, 13.
         const Model copy(m.begin(), m.begin() + 3);
         m.insert(m.begin() + 2, copy.begin(), copy.end());
       }},
      {"insert a vector's values at the end",
       [](List& l) {
         const Model more{7, 8, 9};
         l.insert(l.end(), more.begin(), more.end());
       },
       [](Model& m) { m.insert(m.end(), {7, 8, 9}); }},
      {"insert nothing", [](List& l) { l.insert(l.begin() + 1, l.begin(), l.begin()); }, [](Model&) {}},
      {"assign its own tail (a reorder)", [](List& l) { l.assign(l.begin() + 1, l.end()); },
       [](Model& m) { m.erase(m.begin()); }},
      {"assign more values than it has room for", [](List& l) { l = Model{1, 2, 3, 4, 5, 6, 7, 8, 9}; },
       [](Model& m) { m = {1, 2, 3, 4, 5, 6, 7, 8, 9}; }},
      {"assign nothing", [](List& l) { l = Model{}; }, [](Model& m) { m.clear(); }},
      {"erase the first", [](List& l) { l.erase(l.begin()); }, [](Model& m) { m.erase(m.begin()); }},
      {"erase a middle range", [](List& l) { l.erase(l.begin() + 1, l.begin() + 3); },
       [](Model& m) { m.erase(m.begin() + 1, m.begin() + 3); }},
      {"erase an empty range at the end", [](List& l) { l.erase(l.end(), l.end()); }, [](Model&) {}},
      {"erase the odd values", [](List& l) { EXPECT_EQ(l.erase_if([](std::uint32_t v) { return v % 2 != 0; }), 2u); },
       [](Model& m) { std::erase_if(m, [](std::uint32_t v) { return v % 2 != 0; }); }},
      {"pop the last", [](List& l) { l.pop_back(); }, [](Model& m) { m.pop_back(); }},
      {"grow with zeros, then shrink", [](List& l) { l.resize(7), l.resize(6); },
       [](Model& m) { m.resize(7), m.resize(6); }},
      {"clear, then push", [](List& l) { l.clear(), l.push_back(3); }, [](Model& m) { m.clear(), m.push_back(3); }},
      {"copy, then edit the copy only",
       [](List& l) {
         // The copy has its own block, so pushing 99 leaves `l` at four values until the
         // assignment. The write to `copy[0]` comes after it and must not show in `l`, which still
         // starts with 10.
         List copy = l;
         copy.push_back(99);
         l = copy;
         copy[0] = 1;
       },
       [](Model& m) { m.push_back(99); }},
  };
  for (const Edit& e : edits) {
    // A fresh list and model for each edit keep the cases independent of their order.
    List list = full_list(4);
    Model model{10, 11, 12, 13};
    e.on_list(list);
    e.on_model(model);
    EXPECT_EQ(list, model) << e.name;
    EXPECT_EQ(list.size(), model.size()) << e.name;
    EXPECT_EQ(std::vector<std::uint32_t>(list.rbegin(), list.rend()), Model(model.rbegin(), model.rend())) << e.name;
  }
}

TEST(CompactList, AListThatNeverHeldAValueHoldsNoBlockAndAnEmptiedOneGivesItsBack) {
  List never;
  EXPECT_TRUE(never.empty());
  EXPECT_EQ(never.data(), nullptr);
  EXPECT_EQ(never.begin(), never.end());
  EXPECT_TRUE(std::span<const std::uint32_t>(never).empty());

  List emptied{1, 2};
  // Erasing everything only sets the count to zero; `shrink_to_fit` frees a block only at that
  // count.
  emptied.erase(emptied.begin(), emptied.end());
  EXPECT_NE(emptied.data(), nullptr);  // the block is kept for the next values
  emptied.shrink_to_fit();
  EXPECT_EQ(emptied.data(), nullptr);

  List moved_from{5};
  List moved_to = std::move(moved_from);
  EXPECT_EQ(moved_to, (Model{5}));
}

TEST(CompactListDeathTest, APlaceOutsideTheListStops) {
  List list{1, 2, 3};
  EXPECT_DEATH((void)list.at(3), kListIndexOutOfBounds);
  // Index 3, the end, would be a valid place to insert; 4 is past it.
  EXPECT_DEATH(list.insert(list.begin() + 4, 9u), kListIndexOutOfBounds);
  // Both positions are inside the list, so it is their reversed order that stops.
  EXPECT_DEATH(list.erase(list.begin() + 2, list.begin() + 1), kListIndexOutOfBounds);
}

}  // namespace
}  // namespace qel_core::records
