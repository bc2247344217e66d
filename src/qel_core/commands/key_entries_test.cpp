#include "qel_core/commands/key_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_core::commands {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::vector<std::int32_t> keys_of(const std::vector<KeyEntry>& list) {
  std::vector<std::int32_t> keys;
  for (const KeyEntry& e : list) keys.push_back(e.key);
  return keys;
}

// Every entry of the key goes, wherever it stands; the others keep their
// order and their pairs; the answer is the first values of the taken pairs,
// entry by entry and pair by pair.
TEST(TakeKeyEntries, TakesEveryEntryOfTheKeyAndAnswersTheirFirstValuesInOrder) {
  struct Case {
    std::string name;
    std::vector<KeyEntry> list;
    std::int32_t key;
    std::vector<std::uint32_t> taken;
    std::vector<std::int32_t> left;
  };
  const std::vector<Case> cases = {
      {"two entries of the key around another",
       {{5, {{1, 9}}}, {7, {}}, {5, {{2, 8}, {3, 8}}}},
       5,
       {1, 2, 3},
       {7}},
      {"no entry of the key", {{5, {{1, 9}}}, {7, {{4, 4}}}}, 6, {}, {5, 7}},
      {"an entry of the key without pairs still goes", {{-1, {}}, {2, {{6, 1}}}}, -1, {}, {2}},
      {"the last entries of the key", {{3, {{1, 1}}}, {4, {{2, 2}}}, {4, {{7, 0}}}}, 4, {2, 7}, {3}},
      {"an empty list", {}, 0, {}, {}},
  };
  for (Case c : cases) {
    EXPECT_EQ(take_key_entries(c.list, c.key), c.taken) << c.name;
    EXPECT_EQ(keys_of(c.list), c.left) << c.name;
  }
}

TEST(TakeKeyEntries, TheEntriesLeftKeepTheirPairs) {
  std::vector<KeyEntry> list = {{7, {{1, 2}}}, {5, {{9, 9}}}, {8, {{3, 4}, {5, 6}}}};
  EXPECT_EQ(take_key_entries(list, 5), (std::vector<std::uint32_t>{9}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pairs, (Pairs{{1, 2}}));
  EXPECT_EQ(list[1].pairs, (Pairs{{3, 4}, {5, 6}}));
}

}  // namespace
}  // namespace qel_core::commands
