#include "qel_core/list/list_diff.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel_util/panic.h"

namespace qel_core::list {

namespace {

// Appends with merging: neighbouring Keep (or Move) runs merge when the
// second starts where the first ends; Insert runs always merge.
void append_run(std::vector<DiffRun>& runs, DiffRun run) {
  if (run.len == 0) return;
  if (!runs.empty()) {
    DiffRun& last = runs.back();
    if (last.kind == run.kind) {
      if (run.kind == DiffRun::Kind::Insert || last.from + last.len == run.from) {
        last.len += run.len;
        return;
      }
    }
  }
  runs.push_back(run);
}

// How the pairing sees a key type: whether an item has a key, key
// equality, the hash that places it in the map and the bucket it falls in.
// The core's u64 keys always have one.
template <class Key>
struct KeyTraits;

template <>
struct KeyTraits<uint64_t> {
  static bool has(uint64_t) { return true; }
  static bool equal(uint64_t a, uint64_t b) { return a == b; }
  // The finaliser of splitmix64: keys are often arithmetic sequences (ids,
  // hashes of counters), which a bare multiply would cluster.
  static uint64_t hash(uint64_t key) {
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBull;
    key ^= key >> 31;
    return key;
  }
  static uint32_t bucket(uint64_t key) {
    uint64_t h = std::rotl(key * 0xF1357AEA2E62A9C5ull, 26);
    return static_cast<uint32_t>((h >> 32) & 0xFF);
  }
};

template <>
struct KeyTraits<DiffKey> {
  static constexpr uint64_t kMul = 0xF1357AEA2E62A9C5ull;
  static bool has(const DiffKey& k) { return k.has_key(); }
  static bool equal(const DiffKey& a, const DiffKey& b) { return a.kind == b.kind && a.payload == b.payload; }
  static uint64_t hash(const DiffKey& k) {
    return std::rotl((static_cast<uint64_t>(k.kind) * kMul + k.payload) * kMul, 26);
  }
  static uint32_t bucket(const DiffKey& k) { return static_cast<uint32_t>((hash(k) >> 32) & 0xFF); }
};

// An open-addressing map from key to u32 for the pairing: one flat
// allocation per call instead of one per key, and a key beside its value so
// that a probe touches one cache line.
template <class Key>
class KeyIndexMap {
  using Traits = KeyTraits<Key>;

 public:
  explicit KeyIndexMap(size_t items) {
    size_t cap = 16;
    while (cap < items * 2) cap <<= 1;
    mask_ = cap - 1;
    shift_ = 64 - std::countr_zero(cap);
    slots_.assign(cap, Slot{Key{}, kEmpty});
  }
  // The value slot of `key`, inserted as kAbsent when new.
  uint32_t& slot(const Key& key) {
    size_t i = index_of(key);
    while (slots_[i].value != kEmpty && !Traits::equal(slots_[i].key, key)) i = (i + 1) & mask_;
    if (slots_[i].value == kEmpty) slots_[i] = Slot{key, kAbsent};
    return slots_[i].value;
  }
  // The value slot of `key`, or null.
  uint32_t* find(const Key& key) {
    size_t i = index_of(key);
    while (slots_[i].value != kEmpty) {
      if (Traits::equal(slots_[i].key, key)) return &slots_[i].value;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }
  static constexpr uint32_t kAbsent = kUnpaired;

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFE;  // never an index: lists hold fewer items
  struct Slot {
    Key key;
    uint32_t value;
  };
  size_t index_of(const Key& key) const { return static_cast<size_t>(Traits::hash(key) >> shift_) & mask_; }
  size_t mask_;
  int shift_;
  std::vector<Slot> slots_;
};

// Pairs new items with old ones in occurrence order. `old_count` /
// `old_at(k)` and `new_count` / `new_at(k)` give the positions (within the
// middles) to consider, in ascending order; `out` is indexed by new position.
// Items without a key neither enter the map nor look it up.
template <class Key, class OldAt, class NewAt>
void pair_positions(std::span<const Key> old_mid, std::span<const Key> new_mid, size_t old_count, OldAt old_at,
                    size_t new_count, NewAt new_at, std::vector<uint32_t>& chain, std::vector<uint32_t>& out) {
  using Traits = KeyTraits<Key>;
  KeyIndexMap<Key> map(old_count);
  // From the last old item to the first: each map entry ends at the
  // earliest occurrence, each chain entry names the next later one.
  for (size_t k = old_count; k-- > 0;) {
    uint32_t i = old_at(k);
    if (!Traits::has(old_mid[i])) continue;
    uint32_t& v = map.slot(old_mid[i]);
    chain[i] = v;
    v = i;
  }
  for (size_t k = 0; k < new_count; ++k) {
    uint32_t j = new_at(k);
    if (!Traits::has(new_mid[j])) continue;
    uint32_t* v = map.find(new_mid[j]);
    if (v && *v != KeyIndexMap<Key>::kAbsent) {
      out[j] = *v;
      *v = chain[*v];
    }
  }
}

// Stable counting sort of the positions with a key into 256 buckets:
// `starts` gets 257 offsets (the last one the number of items with a key).
template <class Key>
void bucket_positions(std::span<const Key> keys, std::vector<uint32_t>& starts, std::vector<uint32_t>& order) {
  using Traits = KeyTraits<Key>;
  starts.assign(257, 0);
  for (const Key& k : keys)
    if (Traits::has(k)) ++starts[Traits::bucket(k) + 1];
  for (size_t b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
  std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
  order.resize(starts[256]);
  for (uint32_t i = 0; i < keys.size(); ++i)
    if (Traits::has(keys[i])) order[fill[Traits::bucket(keys[i])]++] = i;
}

// The pairing of two middles: one map while either side is small, else
// bucket by bucket. Equal keys share a bucket, so both give the same answer,
// the second with 256 small maps instead of one large one.
template <class Key>
std::vector<uint32_t> pair_middles(std::span<const Key> old_mid, std::span<const Key> new_mid) {
  uint32_t p = static_cast<uint32_t>(old_mid.size());
  uint32_t q = static_cast<uint32_t>(new_mid.size());
  std::vector<uint32_t> out(q, kUnpaired);
  if (p == 0 || q == 0) return out;
  std::vector<uint32_t> chain(p, kUnpaired);
  if (std::min(p, q) < kBucketThreshold) {
    auto identity = [](size_t k) { return static_cast<uint32_t>(k); };
    pair_positions(old_mid, new_mid, p, identity, q, identity, chain, out);
    return out;
  }
  std::vector<uint32_t> old_starts, old_order, new_starts, new_order;
  bucket_positions(old_mid, old_starts, old_order);
  bucket_positions(new_mid, new_starts, new_order);
  for (size_t b = 0; b < 256; ++b) {
    std::span<const uint32_t> o(old_order.data() + old_starts[b], old_starts[b + 1] - old_starts[b]);
    std::span<const uint32_t> n(new_order.data() + new_starts[b], new_starts[b + 1] - new_starts[b]);
    if (o.empty() || n.empty()) continue;
    pair_positions(
        old_mid, new_mid, o.size(), [&](size_t k) { return o[k]; }, n.size(), [&](size_t k) { return n[k]; }, chain,
        out);
  }
  return out;
}

void append_pairing_runs(std::vector<DiffRun>& runs, std::span<const uint32_t> pairing, uint32_t offset) {
  std::vector<bool> marked = longest_increasing_chain(pairing);
  for (uint32_t j = 0; j < pairing.size(); ++j) {
    uint32_t v = pairing[j];
    if (v == kUnpaired) {
      append_run(runs, DiffRun::insert(1));
    } else if (marked[j]) {
      append_run(runs, DiffRun::keep(offset + v, 1));
    } else {
      append_run(runs, DiffRun::move(offset + v, 1));
    }
  }
}

// A 1,024-bit filter of sought keys that lets long scans skip map lookups.
class KeyFilter {
 public:
  void add(uint64_t key) {
    uint64_t h = key * 0x517CC1B727220A95ull;
    words_[h >> 60] |= 1ull << ((h >> 54) & 63);
    words_[(h >> 50) & 15] |= 1ull << ((h >> 44) & 63);
  }
  bool may_hold(uint64_t key) const {
    uint64_t h = key * 0x517CC1B727220A95ull;
    return (words_[h >> 60] >> ((h >> 54) & 63) & 1) && (words_[(h >> 50) & 15] >> ((h >> 44) & 63) & 1);
  }

 private:
  uint64_t words_[16] = {};
};
constexpr size_t kFilterSpan = 256;
constexpr size_t kFilterKeys = 256;

class CacheWrite {
 public:
  explicit CacheWrite(int32_t& flag) : flag_(flag) {
    if (flag_ != 0) qel_util::invariant_stop(kCacheBorrowMessage);
    flag_ = -1;
  }
  ~CacheWrite() { flag_ = 0; }

 private:
  int32_t& flag_;
};
class CacheRead {
 public:
  explicit CacheRead(int32_t& flag) : flag_(flag) {
    if (flag_ < 0) qel_util::invariant_stop(kCacheBorrowMessage);
    ++flag_;
  }
  ~CacheRead() { --flag_; }

 private:
  int32_t& flag_;
};

}  // namespace

DiffKey DiffKey::number(double value) {
  if (std::isnan(value)) return none();
  if (value == 0) value = 0;  // -0 is +0
  return {kNumber, std::bit_cast<uint64_t>(value)};
}

std::optional<PendingDiff> match_keys(std::span<const DiffKey> old_keys, std::span<const DiffKey> new_keys) {
  const uint32_t old_len = static_cast<uint32_t>(old_keys.size());
  const uint32_t new_len = static_cast<uint32_t>(new_keys.size());
  const uint32_t shorter = std::min(old_len, new_len);
  uint32_t p = 0;
  while (p < shorter && old_keys[p].same(new_keys[p])) ++p;
  uint32_t s = 0;
  while (old_len - s > p && new_len - s > p && old_keys[old_len - 1 - s].same(new_keys[new_len - 1 - s])) ++s;
  if (p + s == old_len && p + s == new_len) return std::nullopt;
  PendingDiff pending;
  pending.prefix = p;
  pending.suffix = s;
  pending.old_len = old_len;
  pending.new_len = new_len;
  pending.new_to_old = pair_middles(old_keys.subspan(p, old_len - p - s), new_keys.subspan(p, new_len - p - s));
  return pending;
}

ListDiff build_runs(PendingDiff pending, uint32_t before, uint32_t after) {
  return ListDiff::matched(std::move(pending.new_to_old), pending.prefix + before, pending.suffix + after,
                           pending.old_len + before + after, pending.new_len + before + after);
}

ListDiff ListDiff::matched(std::vector<uint32_t> pairing, uint32_t prefix, uint32_t suffix, uint32_t old_len,
                           uint32_t new_len) {
  ListDiff d;
  d.variant_ = Variant::Keyed;
  d.pairing_ = std::move(pairing);
  d.prefix_ = prefix;
  d.suffix_ = suffix;
  d.old_len_ = old_len;
  d.new_len_ = new_len;
  return d;
}

std::vector<bool> longest_increasing_chain(std::span<const uint32_t> values) {
  struct Tail {
    uint32_t value;
    uint32_t position;
  };
  std::vector<Tail> tails;
  std::vector<uint32_t> pred(values.size(), kUnpaired);
  for (uint32_t j = 0; j < values.size(); ++j) {
    uint32_t v = values[j];
    if (v == kUnpaired) continue;
    auto it = std::lower_bound(tails.begin(), tails.end(), v, [](const Tail& t, uint32_t x) { return t.value < x; });
    if (it != tails.begin()) pred[j] = std::prev(it)->position;
    if (it == tails.end()) {
      tails.push_back({v, j});
    } else {
      *it = {v, j};
    }
  }
  std::vector<bool> marked(values.size(), false);
  if (!tails.empty()) {
    for (uint32_t j = tails.back().position; j != kUnpaired; j = pred[j]) marked[j] = true;
  }
  return marked;
}

std::optional<ListDiff> ListDiff::keyed(KeyListRef old_keys, KeyListRef new_keys) {
  const std::vector<uint64_t>& a = old_keys->keys;
  const std::vector<uint64_t>& b = new_keys->keys;
  uint32_t old_len = static_cast<uint32_t>(a.size());
  uint32_t new_len = static_cast<uint32_t>(b.size());
  uint32_t shorter = std::min(old_len, new_len);
  uint32_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  uint32_t suffix = 0;
  if (prefix != old_len) {
    while (suffix < shorter - prefix && a[old_len - 1 - suffix] == b[new_len - 1 - suffix]) ++suffix;
  }
  if (prefix + suffix == old_len && prefix + suffix == new_len) return std::nullopt;
  ListDiff d;
  d.variant_ = Variant::Keyed;
  d.old_keys_ = std::move(old_keys);
  d.new_keys_ = std::move(new_keys);
  d.prefix_ = prefix;
  d.suffix_ = suffix;
  d.old_len_ = old_len;
  d.new_len_ = new_len;
  return d;
}

ListDiff ListDiff::direct(uint32_t old_len, uint32_t new_len) {
  ListDiff d;
  d.variant_ = Variant::Direct;
  d.runs_.emplace();
  d.old_len_ = old_len;
  d.new_len_ = new_len;
  return d;
}

ListDiff ListDiff::splice(uint32_t old_len, uint32_t start, uint32_t remove, uint32_t insert) {
  start = std::min(start, old_len);
  remove = std::min(remove, old_len - start);
  ListDiff d = direct(old_len, old_len - remove + insert);
  d.push_run(DiffRun::keep(0, start));
  d.push_run(DiffRun::insert(insert));
  d.push_run(DiffRun::keep(start + remove, old_len - start - remove));
  return d;
}

ListDiff ListDiff::from_pairs(uint32_t old_len, uint32_t new_len, std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  // Pairs with equal old indices may end up in any order.
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return paired(old_len, new_len, std::move(pairs));
}

ListDiff ListDiff::paired(uint32_t old_len, uint32_t new_len, std::vector<std::pair<uint32_t, uint32_t>> sorted_pairs) {
  ListDiff d;
  d.variant_ = Variant::Paired;
  d.pairs_ = std::move(sorted_pairs);
  d.old_len_ = old_len;
  d.new_len_ = new_len;
  return d;
}

void ListDiff::push_run(DiffRun run) {
  if (!runs_) qel_util::invariant_stop(kPushMessage);
  append_run(*runs_, run);
}

ListDiff ListDiff::embed(ListDiff diff, uint32_t before, uint32_t after) {
  uint32_t old_len = diff.old_len_ + before + after;
  uint32_t new_len = diff.new_len_ + before + after;
  switch (diff.variant_) {
    case Variant::Keyed:
      diff.compute_pairing();
      return matched(std::move(*diff.pairing_), diff.prefix_ + before, diff.suffix_ + after, old_len, new_len);
    case Variant::Paired: {
      std::vector<std::pair<uint32_t, uint32_t>> pairs;
      pairs.reserve(diff.pairs_.size() + before + after);
      for (uint32_t i = 0; i < before; ++i) pairs.emplace_back(i, i);
      for (auto [o, n] : diff.pairs_) pairs.emplace_back(o + before, n + before);
      for (uint32_t i = 0; i < after; ++i) pairs.emplace_back(before + diff.old_len_ + i, before + diff.new_len_ + i);
      return paired(old_len, new_len, std::move(pairs));
    }
    case Variant::Direct:
      break;
  }
  ListDiff d = direct(old_len, new_len);
  d.push_run(DiffRun::keep(0, before));
  for (DiffRun run : diff.runs()) {
    if (run.kind != DiffRun::Kind::Insert) run.from += before;
    d.push_run(run);
  }
  d.push_run(DiffRun::keep(before + diff.old_len_, after));
  return d;
}

void ListDiff::compute_pairing() const {
  if (pairing_) return;
  if (!old_keys_ || !new_keys_) qel_util::invariant_stop(kNoPairingMessage);
  std::span<const uint64_t> old_mid(old_keys_->keys.data() + prefix_, old_len_ - prefix_ - suffix_);
  std::span<const uint64_t> new_mid(new_keys_->keys.data() + prefix_, new_len_ - prefix_ - suffix_);
  pairing_ = pair_middles(old_mid, new_mid);
}

const std::vector<uint32_t>& ListDiff::pairing() const {
  compute_pairing();
  return *pairing_;
}

const std::vector<DiffRun>& ListDiff::runs() const {
  if (runs_) return *runs_;
  std::vector<DiffRun> runs;
  if (variant_ == Variant::Keyed) {
    append_run(runs, DiffRun::keep(0, prefix_));
    append_pairing_runs(runs, pairing(), prefix_);
    append_run(runs, DiffRun::keep(old_len_ - suffix_, suffix_));
  } else {
    std::vector<uint32_t> by_new(new_len_, kUnpaired);
    for (auto [o, n] : pairs_) {
      if (n < new_len_) by_new[n] = o;
    }
    append_pairing_runs(runs, by_new, 0);
  }
  runs_ = std::move(runs);
  return *runs_;
}

std::vector<std::optional<uint32_t>> ListDiff::map_old_indices(std::span<const uint32_t> old_indices) const {
  if (variant_ == Variant::Paired) {
    std::vector<std::optional<uint32_t>> out(old_indices.size());
    for (size_t k = 0; k < old_indices.size(); ++k) {
      auto it = std::lower_bound(pairs_.begin(), pairs_.end(), old_indices[k],
                                 [](const auto& pair, uint32_t x) { return pair.first < x; });
      if (it != pairs_.end() && it->first == old_indices[k] && old_indices[k] < old_len_) out[k] = it->second;
    }
    return out;
  }
  if (variant_ == Variant::Keyed && !pairing_) return map_lazily(old_indices);
  return map_through_runs(old_indices);
}

std::vector<std::optional<uint32_t>> ListDiff::map_through_runs(std::span<const uint32_t> old_indices) const {
  std::vector<std::optional<uint32_t>> out(old_indices.size());
  // Inputs sorted by index, keeping their positions.
  std::vector<std::pair<uint32_t, uint32_t>> sorted;
  sorted.reserve(old_indices.size());
  for (uint32_t k = 0; k < old_indices.size(); ++k) sorted.emplace_back(old_indices[k], k);
  std::sort(sorted.begin(), sorted.end());
  // Gives every input index in from..from+len-1 its new index.
  auto cover = [&](uint32_t from, uint32_t len, uint32_t new_start) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<uint32_t, uint32_t>{from, 0});
    for (; it != sorted.end() && it->first < from + len; ++it) {
      if (it->first < old_len_) out[it->second] = new_start + (it->first - from);
    }
  };
  if (variant_ == Variant::Direct) {
    uint32_t at = 0;
    for (const DiffRun& run : *runs_) {
      if (run.kind != DiffRun::Kind::Insert) cover(run.from, run.len, at);
      at += run.len;
    }
    return out;
  }
  cover(0, prefix_, 0);
  const std::vector<uint32_t>& pairing = *pairing_;
  // Consecutive paired entries whose old indices follow each other form one
  // run.
  uint32_t j = 0;
  while (j < pairing.size()) {
    if (pairing[j] == kUnpaired) {
      ++j;
      continue;
    }
    uint32_t start = j;
    while (j + 1 < pairing.size() && pairing[j + 1] != kUnpaired && pairing[j + 1] == pairing[j] + 1) ++j;
    ++j;
    cover(prefix_ + pairing[start], j - start, prefix_ + start);
  }
  cover(old_len_ - suffix_, suffix_, new_len_ - suffix_);
  return out;
}

std::vector<std::optional<uint32_t>> ListDiff::map_lazily(std::span<const uint32_t> old_indices) const {
  std::vector<std::optional<uint32_t>> out(old_indices.size());
  const std::vector<uint64_t>& old_keys = old_keys_->keys;
  const std::vector<uint64_t>& new_keys = new_keys_->keys;
  uint32_t old_mid_end = old_len_ - suffix_;
  uint32_t new_mid_end = new_len_ - suffix_;
  std::vector<std::pair<uint32_t, uint32_t>> collected;  // (index, input position)
  {
    CacheRead read(cache_borrow_);
    for (uint32_t k = 0; k < old_indices.size(); ++k) {
      uint32_t i = old_indices[k];
      if (i >= old_len_) continue;
      if (i < prefix_) {
        out[k] = i;
      } else if (i >= old_mid_end) {
        out[k] = i + new_len_ - old_len_;
      } else if (auto it = lookup_cache_.find(i); it != lookup_cache_.end()) {
        out[k] = it->second;
      } else {
        collected.emplace_back(i, k);
      }
    }
  }
  if (collected.empty()) return out;

  std::vector<uint32_t> wanted;
  wanted.reserve(collected.size());
  for (auto [i, k] : collected) wanted.push_back(i);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<std::optional<uint32_t>> answers(wanted.size());

  // Per sought key: occurrences seen so far, and the wanted (rank, slot)s.
  struct Sought {
    uint32_t seen = 0;
    std::vector<std::pair<uint32_t, uint32_t>> ranks;  // (rank, wanted slot), by rank
  };
  std::unordered_map<uint64_t, Sought> sought;
  for (uint32_t i : wanted) sought.try_emplace(old_keys[i]);

  auto make_filter = [&](size_t span, size_t keys, auto add_all) -> std::optional<KeyFilter> {
    if (span <= kFilterSpan || keys > kFilterKeys) return std::nullopt;
    KeyFilter f;
    add_all(f);
    return f;
  };

  // Old scan: the occurrence rank of each wanted index among equal keys.
  uint32_t last_wanted = wanted.back();
  {
    std::optional<KeyFilter> filter = make_filter(last_wanted + 1 - prefix_, sought.size(), [&](KeyFilter& f) {
      for (auto& [key, s] : sought) f.add(key);
    });
    size_t next = 0;
    for (uint32_t i = prefix_; i <= last_wanted && next < wanted.size(); ++i) {
      uint64_t key = old_keys[i];
      if (filter && !filter->may_hold(key)) continue;
      auto it = sought.find(key);
      if (it == sought.end()) continue;
      uint32_t rank = it->second.seen++;
      if (wanted[next] == i) {
        it->second.ranks.emplace_back(rank, static_cast<uint32_t>(next));
        ++next;
      }
    }
  }

  // New scan: the position of the same rank of the same key is the answer.
  {
    for (auto& [key, s] : sought) s.seen = 0;
    size_t remaining = wanted.size();
    std::optional<KeyFilter> filter = make_filter(new_mid_end - prefix_, sought.size(), [&](KeyFilter& f) {
      for (auto& [key, s] : sought) f.add(key);
    });
    // The next wanted rank of each key (ranks are recorded in order).
    std::unordered_map<uint64_t, size_t> cursor;
    for (uint32_t j = prefix_; j < new_mid_end && remaining > 0; ++j) {
      uint64_t key = new_keys[j];
      if (filter && !filter->may_hold(key)) continue;
      auto it = sought.find(key);
      if (it == sought.end()) continue;
      Sought& s = it->second;
      uint32_t rank = s.seen++;
      size_t& c = cursor[key];
      if (c < s.ranks.size() && s.ranks[c].first == rank) {
        answers[s.ranks[c].second] = j;
        ++c;
        --remaining;
      }
    }
  }

  {
    CacheWrite write(cache_borrow_);
    for (size_t w = 0; w < wanted.size(); ++w) lookup_cache_.emplace(wanted[w], answers[w]);
  }
  CacheRead read(cache_borrow_);
  for (auto [i, k] : collected) out[k] = lookup_cache_.at(i);
  return out;
}

}  // namespace qel_core::list
