#include "qel_core/list/list_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <map>
#include <random>

namespace qel_core::list {

void PrintTo(const DiffRun& run, std::ostream* os) {
  static const char* const kNames[] = {"Keep", "Move", "Insert"};
  *os << kNames[static_cast<int>(run.kind)] << "(";
  if (run.kind != DiffRun::Kind::Insert) *os << run.from << ", ";
  *os << run.len << ")";
}

namespace {

using Runs = std::vector<DiffRun>;
using Mapped = std::vector<std::optional<uint32_t>>;
constexpr uint64_t a = 1, b = 2, c = 3, x = 24, y = 25, z = 26;

ListDiff keyed(std::vector<uint64_t> old_keys, std::vector<uint64_t> new_keys) {
  std::optional<ListDiff> d = ListDiff::keyed(make_keys(std::move(old_keys)), make_keys(std::move(new_keys)));
  EXPECT_TRUE(d);
  return std::move(*d);
}

std::vector<uint32_t> all_indices(uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(ListDiff, EqualListsGiveNoDiff) {
  EXPECT_FALSE(ListDiff::keyed(make_keys({a, b, c}), make_keys({a, b, c})));
  EXPECT_FALSE(ListDiff::keyed(make_keys({}), make_keys({})));
}

TEST(ListDiff, InsertsIntoAnEmptyListAndAppends) {
  EXPECT_EQ(keyed({}, {a, b, c}).runs(), (Runs{DiffRun::insert(3)}));
  ListDiff appended = keyed({a, b}, {a, b, c, x});
  EXPECT_EQ(appended.prefix(), 2u);
  EXPECT_EQ(appended.suffix(), 0u);
  EXPECT_EQ(appended.runs(), (Runs{DiffRun::keep(0, 2), DiffRun::insert(2)}));
}

TEST(ListDiff, ARotationMovesOneAndKeepsTheChain) {
  ListDiff d = keyed({a, b, c}, {c, a, b});
  EXPECT_EQ(d.prefix(), 0u);
  EXPECT_EQ(d.suffix(), 0u);
  EXPECT_EQ(d.pairing(), (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(d.runs(), (Runs{DiffRun::move(2, 1), DiffRun::keep(0, 2)}));
}

TEST(ListDiff, DuplicateKeysPairInOrder) {
  std::vector<uint32_t> olds{0, 1, 2};
  ListDiff lazy = keyed({y, x, x}, {x, z});
  EXPECT_EQ(lazy.map_old_indices(olds), (Mapped{std::nullopt, 0, std::nullopt}));
  EXPECT_FALSE(lazy.pairing_computed());
  EXPECT_EQ(lazy.runs(), (Runs{DiffRun::keep(1, 1), DiffRun::insert(1)}));
  EXPECT_EQ(lazy.map_old_indices(olds), (Mapped{std::nullopt, 0, std::nullopt}));
}

TEST(ListDiff, SplicesClampAndDropEmptyRuns) {
  ListDiff clamped = ListDiff::splice(5, 7, 3, 2);
  EXPECT_EQ(clamped.runs(), (Runs{DiffRun::keep(0, 5), DiffRun::insert(2)}));
  EXPECT_EQ(clamped.new_len(), 7u);
  EXPECT_EQ(ListDiff::splice(4, 1, 0, 0).runs(), (Runs{DiffRun::keep(0, 4)}));
  ListDiff middle = ListDiff::splice(6, 2, 2, 1);
  EXPECT_EQ(middle.runs(), (Runs{DiffRun::keep(0, 2), DiffRun::insert(1), DiffRun::keep(4, 2)}));
  EXPECT_EQ(middle.map_old_indices(std::vector<uint32_t>{0, 2, 3, 4, 5, 6}),
            (Mapped{0, std::nullopt, std::nullopt, 3, 4, std::nullopt}));
}

TEST(ListDiff, PushedRunsMerge) {
  ListDiff d = ListDiff::direct(10, 10);
  d.push_run(DiffRun::keep(0, 2));
  d.push_run(DiffRun::keep(2, 1));  // continues: merges
  d.push_run(DiffRun::keep(5, 1));  // a gap: new run
  d.push_run(DiffRun::move(7, 1));
  d.push_run(DiffRun::move(8, 2));
  d.push_run(DiffRun::insert(1));
  d.push_run(DiffRun::insert(0));
  d.push_run(DiffRun::insert(2));
  EXPECT_EQ(d.runs(), (Runs{DiffRun::keep(0, 3), DiffRun::keep(5, 1), DiffRun::move(7, 3), DiffRun::insert(3)}));
}

TEST(ListDiffDeathTest, PushingToAKeyedDiffWithoutRunsStops) {
  EXPECT_DEATH(keyed({a}, {b}).push_run(DiffRun::insert(1)), "pushing to a diff of runs");
}

TEST(ListDiff, EmbeddingADirectDiffShiftsAndMerges) {
  ListDiff d = ListDiff::direct(3, 4);
  d.push_run(DiffRun::insert(1));
  d.push_run(DiffRun::keep(0, 3));
  ListDiff wide = ListDiff::embed(std::move(d), 2, 1);
  EXPECT_EQ(wide.old_len(), 6u);
  EXPECT_EQ(wide.new_len(), 7u);
  EXPECT_EQ(wide.runs(), (Runs{DiffRun::keep(0, 2), DiffRun::insert(1), DiffRun::keep(2, 4)}));
}

TEST(ListDiff, EmbeddingKeyedAndPairedDiffsKeepsTheirMeaning) {
  ListDiff k = ListDiff::embed(keyed({a, b, c}, {c, a, b}), 2, 1);
  EXPECT_EQ(k.prefix(), 2u);
  EXPECT_EQ(k.suffix(), 1u);
  EXPECT_EQ(k.runs(), (Runs{DiffRun::keep(0, 2), DiffRun::move(4, 1), DiffRun::keep(2, 2), DiffRun::keep(5, 1)}));
  EXPECT_EQ(k.map_old_indices(all_indices(6)), (Mapped{0, 1, 3, 4, 2, 5}));

  ListDiff p = ListDiff::embed(ListDiff::from_pairs(2, 2, {{1, 0}, {0, 1}}), 1, 1);
  EXPECT_EQ(p.runs(), (Runs{DiffRun::keep(0, 1), DiffRun::move(2, 1), DiffRun::keep(1, 1), DiffRun::keep(3, 1)}));
  EXPECT_EQ(p.map_old_indices(all_indices(4)), (Mapped{0, 2, 1, 3}));
}

TEST(ListDiff, PairedDiffsIgnorePairsPastTheNewLengthAndLetLaterPairsWin) {
  ListDiff p = ListDiff::from_pairs(4, 2, {{3, 0}, {0, 5}, {1, 0}, {2, 1}});
  // New index 0 is claimed by old 1 and old 3; the later pair (sorted by old
  // index) wins. Of the two single-item chains the later one is kept.
  EXPECT_EQ(p.runs(), (Runs{DiffRun::move(3, 1), DiffRun::keep(2, 1)}));
}

TEST(ListDiff, MappingHandlesPrefixSuffixRangeAndRepeats) {
  std::vector<uint32_t> asked{0, 9, 4, 2, 2, 7, 1};
  auto make = [] { return keyed({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 5, 4, 9, 3, 7, 8}); };
  ListDiff lazy = make();
  Mapped before = lazy.map_old_indices(asked);
  Mapped again = lazy.map_old_indices(asked);  // from the cache
  ListDiff paired = make();
  (void)paired.pairing();
  EXPECT_EQ(before, (Mapped{0, std::nullopt, 2, 5, 5, 7, 1}));
  EXPECT_EQ(again, before);
  EXPECT_EQ(paired.map_old_indices(asked), before);
}

// A reference pairing: the k-th new occurrence of a key takes the k-th old
// occurrence.
std::vector<uint32_t> naive_pairing(const std::vector<uint64_t>& old_mid, const std::vector<uint64_t>& new_mid) {
  std::map<uint64_t, std::deque<uint32_t>> positions;
  for (uint32_t i = 0; i < old_mid.size(); ++i) positions[old_mid[i]].push_back(i);
  std::vector<uint32_t> out;
  for (uint64_t k : new_mid) {
    auto& q = positions[k];
    if (q.empty()) {
      out.push_back(kUnpaired);
    } else {
      out.push_back(q.front());
      q.pop_front();
    }
  }
  return out;
}

// Checks a diff of `old_keys` into `new_keys` against what a diff promises.
void check_diff(const std::vector<uint64_t>& old_keys, const std::vector<uint64_t>& new_keys) {
  std::optional<ListDiff> made = ListDiff::keyed(make_keys(old_keys), make_keys(new_keys));
  if (old_keys == new_keys) {
    EXPECT_FALSE(made);
    return;
  }
  ASSERT_TRUE(made);
  ListDiff& d = *made;
  std::vector<uint32_t> every = all_indices(static_cast<uint32_t>(old_keys.size()) + 2);
  Mapped lazy = d.map_old_indices(every);

  uint32_t p = d.prefix(), s = d.suffix();
  std::vector<uint64_t> old_mid(old_keys.begin() + p, old_keys.end() - s);
  std::vector<uint64_t> new_mid(new_keys.begin() + p, new_keys.end() - s);
  ASSERT_EQ(d.pairing(), naive_pairing(old_mid, new_mid));

  // The runs rebuild the new list; every old item is used at most once; the
  // kept items are in increasing old order.
  std::vector<uint64_t> rebuilt;
  std::vector<bool> used(old_keys.size(), false);
  Mapped from_runs(every.size());
  int64_t last_kept = -1;
  for (const DiffRun& run : d.runs()) {
    ASSERT_GT(run.len, 0u);
    for (uint32_t k = 0; k < run.len; ++k) {
      if (run.kind == DiffRun::Kind::Insert) {
        rebuilt.push_back(new_keys[rebuilt.size()]);
        continue;
      }
      uint32_t o = run.from + k;
      ASSERT_LT(o, old_keys.size());
      ASSERT_FALSE(used[o]);
      used[o] = true;
      from_runs[o] = static_cast<uint32_t>(rebuilt.size());
      rebuilt.push_back(old_keys[o]);
      if (run.kind == DiffRun::Kind::Keep) {
        ASSERT_GT(static_cast<int64_t>(o), last_kept);
        last_kept = o;
      }
    }
  }
  EXPECT_EQ(rebuilt, new_keys);
  // An Insert run never stands for an item that could have been paired.
  size_t paired = p + s;
  for (uint32_t v : d.pairing()) paired += v != kUnpaired;
  EXPECT_EQ(std::count(used.begin(), used.end(), true), static_cast<long>(paired));

  // The mapping agrees before and after the pairing, and with the runs.
  EXPECT_EQ(lazy, from_runs);
  EXPECT_EQ(d.map_old_indices(every), from_runs);
}

TEST(ListDiffProperty, RandomKeyListsWithDuplicates) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 400; ++round) {
    uint32_t n_old = rng() % 40, n_new = rng() % 40;
    uint64_t alphabet = 1 + rng() % 30;  // small alphabets give many duplicates
    std::vector<uint64_t> old_keys(n_old), new_keys(n_new);
    for (auto& k : old_keys) k = rng() % alphabet;
    for (auto& k : new_keys) k = rng() % alphabet;
    if (round % 4 == 0) {
      // A shuffled copy with an edit: long common stretches.
      new_keys = old_keys;
      if (!new_keys.empty()) std::swap(new_keys[rng() % new_keys.size()], new_keys[rng() % new_keys.size()]);
      new_keys.insert(new_keys.begin() + (new_keys.empty() ? 0 : rng() % new_keys.size()), 1000 + round);
    }
    SCOPED_TRACE(round);
    check_diff(old_keys, new_keys);
  }
}

TEST(ListDiffProperty, LargeListsPairInBucketsLikeTheSmallPath) {
  std::mt19937_64 rng(7);
  const uint32_t n = kBucketThreshold + 1000;
  std::vector<uint64_t> old_keys(n), new_keys;
  for (auto& k : old_keys) k = rng() % (n / 2);  // about two of each key
  new_keys = old_keys;
  std::shuffle(new_keys.begin(), new_keys.end(), rng);
  new_keys.resize(n - 10);
  for (int i = 0; i < 20; ++i) new_keys.push_back(n + i);
  check_diff(old_keys, new_keys);
}

TEST(ListDiffProperty, LongScansUseTheFilterWithoutChangingAnswers) {
  // Few wanted indices in a long middle: the lazy mapping filters its scans.
  std::vector<uint64_t> old_keys(5000), new_keys;
  for (uint32_t i = 0; i < old_keys.size(); ++i) old_keys[i] = i * 7919ull;
  new_keys.assign(old_keys.rbegin(), old_keys.rend());
  std::vector<uint32_t> asked{4999, 17, 2500, 17};
  ListDiff lazy = keyed(old_keys, new_keys);
  Mapped got = lazy.map_old_indices(asked);
  EXPECT_EQ(got, (Mapped{0, 4982, 2499, 4982}));
}

// --- The matcher of script keys ------------------------------------------------

// Keys as the script's list makes them: letters stand for interned strings,
// `_` for an item without a key.
std::vector<DiffKey> script_keys(std::string_view letters) {
  std::vector<DiffKey> out;
  for (char ch : letters) out.push_back(ch == '_' ? DiffKey::none() : DiffKey::string(static_cast<uint32_t>(ch)));
  return out;
}

// The matching by occurrence, written out the slow way: the k-th new
// occurrence of a key takes the k-th old one.
std::vector<uint32_t> matched_by_occurrence(std::span<const DiffKey> old_mid, std::span<const DiffKey> new_mid) {
  std::vector<uint32_t> out(new_mid.size(), kUnpaired);
  std::vector<bool> taken(old_mid.size(), false);
  for (size_t j = 0; j < new_mid.size(); ++j) {
    for (size_t i = 0; i < old_mid.size(); ++i) {
      if (!taken[i] && new_mid[j].same(old_mid[i])) {
        taken[i] = true;
        out[j] = static_cast<uint32_t>(i);
        break;
      }
    }
  }
  return out;
}

TEST(MatchKeys, PrefixSuffixAndMiddleMaps) {
  struct Case {
    const char* old_keys;
    const char* new_keys;
    uint32_t prefix, suffix;
    std::vector<uint32_t> map;
  };
  constexpr uint32_t U = kUnpaired;
  const Case cases[] = {
      {"abc", "ac", 1, 1, {}},          // an empty new middle
      {"xyx", "xxx", 1, 1, {U}},
      // Whole middles: the k-th new x takes the k-th old x; a third has none.
      {"_xyx_", "_xxx_", 0, 0, {U, 1, 3, U, U}},
      {"xy", "yx", 0, 0, {1, 0}},
      {"_ab", "_ab", 0, 2, {U}},  // no key ends the suffix and never matches itself
      {"ab_", "ab_", 2, 0, {U}},  // nor does it join the prefix
      {"", "ab", 0, 0, {U, U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_keys) + " -> " + c.new_keys);
    std::optional<PendingDiff> d = match_keys(script_keys(c.old_keys), script_keys(c.new_keys));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->prefix, c.prefix);
    EXPECT_EQ(d->suffix, c.suffix);
    EXPECT_EQ(d->new_to_old, c.map);
    EXPECT_EQ(d->old_len, std::strlen(c.old_keys));
    EXPECT_EQ(d->new_len, std::strlen(c.new_keys));
  }
  EXPECT_FALSE(match_keys(script_keys("abc"), script_keys("abc")));
  EXPECT_FALSE(match_keys(script_keys(""), script_keys("")));
}

TEST(MatchKeys, KindsAndNumbersCompareAsTheScriptSees) {
  const DiffKey zero = DiffKey::number(0.0), minus_zero = DiffKey::number(-0.0);
  EXPECT_TRUE(zero.same(minus_zero));
  EXPECT_FALSE(DiffKey::number(std::nan("")).has_key());
  // The string "1" (interned id 1) and the number 1 are different keys, as
  // are an object at address 1 and the string of id 1.
  const std::vector<DiffKey> old_keys{DiffKey::string(1), DiffKey::object(1)};
  const std::vector<DiffKey> new_keys{DiffKey::number(1), DiffKey::string(1)};
  std::optional<PendingDiff> d = match_keys(old_keys, new_keys);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->new_to_old, (std::vector<uint32_t>{kUnpaired, 0}));
  EXPECT_TRUE(match_keys(std::vector<DiffKey>{zero}, std::vector<DiffKey>{minus_zero}) == std::nullopt);
}

TEST(MatchKeys, MiddlesPastTheBucketThresholdMatchLikeOneMap) {
  std::mt19937_64 rng(11);
  const uint32_t n = kBucketThreshold + 500;
  std::vector<DiffKey> old_keys(n), new_keys;
  for (auto& k : old_keys) {
    const uint64_t r = rng() % (n / 3);  // about three of each key, of all kinds
    if (r % 7 == 0) {
      k = DiffKey::none();
    } else if (r % 3 == 0) {
      k = DiffKey::string(static_cast<uint32_t>(r));
    } else {
      k = r % 3 == 1 ? DiffKey::object(r) : DiffKey::number(static_cast<double>(r));
    }
  }
  new_keys = old_keys;
  std::shuffle(new_keys.begin(), new_keys.end(), rng);
  new_keys.resize(n - 20);
  for (uint32_t i = 0; i < 40; ++i) new_keys.push_back(DiffKey::object(n + i));
  std::optional<PendingDiff> d = match_keys(old_keys, new_keys);
  ASSERT_TRUE(d);
  ASSERT_GT(std::min(old_keys.size(), new_keys.size()) - d->prefix - d->suffix, kBucketThreshold);
  // The reference: each key's old occurrences, handed out in order.
  std::vector<uint32_t> expected(new_keys.size() - d->prefix - d->suffix, kUnpaired);
  {
    std::map<std::pair<uint32_t, uint64_t>, std::deque<uint32_t>> occurrences;
    for (uint32_t i = d->prefix; i < n - d->suffix; ++i)
      if (old_keys[i].has_key()) occurrences[{old_keys[i].kind, old_keys[i].payload}].push_back(i - d->prefix);
    for (uint32_t j = 0; j < expected.size(); ++j) {
      const DiffKey& k = new_keys[d->prefix + j];
      if (!k.has_key()) continue;
      auto it = occurrences.find({k.kind, k.payload});
      if (it == occurrences.end() || it->second.empty()) continue;
      expected[j] = it->second.front();
      it->second.pop_front();
    }
  }
  EXPECT_EQ(d->new_to_old, expected);
}

TEST(MatchKeys, ASmallMiddleMatchesLikeTheSlowReference) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::string old_letters, new_letters;
    for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i) old_letters += "xyz_"[rng() % 4];
    for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i) new_letters += "xyz_"[rng() % 4];
    std::vector<DiffKey> o = script_keys(old_letters), n = script_keys(new_letters);
    std::optional<PendingDiff> d = match_keys(o, n);
    if (!d) continue;
    SCOPED_TRACE(old_letters + " -> " + new_letters);
    std::span<const DiffKey> om(o.data() + d->prefix, o.size() - d->prefix - d->suffix);
    std::span<const DiffKey> nm(n.data() + d->prefix, n.size() - d->prefix - d->suffix);
    EXPECT_EQ(d->new_to_old, matched_by_occurrence(om, nm));
  }
}

// The runs of a match cut out of longer lists: the items cut from both ends
// are kept, and old indexes map through the whole lists.
TEST(MatchKeys, BuildRunsPlacesTheMatchInsideTheWholeLists) {
  // Whole lists [p, a, b, c, d, s] -> [p, a, c, b, d, s]: the list cut one
  // item from each end and hands the middles [a b c d] -> [a c b d].
  std::optional<PendingDiff> d = match_keys(script_keys("abcd"), script_keys("acbd"));
  ASSERT_TRUE(d);
  ListDiff runs = build_runs(std::move(*d), 1, 1);
  EXPECT_EQ(runs.old_len(), 6u);
  EXPECT_EQ(runs.new_len(), 6u);
  EXPECT_EQ(runs.prefix(), 2u);
  EXPECT_EQ(runs.suffix(), 2u);
  EXPECT_EQ(runs.runs(), (Runs{DiffRun::keep(0, 2), DiffRun::move(3, 1), DiffRun::keep(2, 1), DiffRun::keep(4, 2)}));
  EXPECT_EQ(runs.map_old_indices(std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), (Mapped{0, 1, 3, 2, 4, 5}));
}

}  // namespace
}  // namespace qel_core::list
