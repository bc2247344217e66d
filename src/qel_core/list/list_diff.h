// How one keyed list became another, as a `ListDiff`: an ordered sequence of
// runs that builds the new list from pieces of the old list and from new
// items.
//
//   Keep(from, len)   old items from..from+len-1 that kept their relative
//                     order (they lie on the longest such chain);
//   Move(from, len)   old items that changed place;
//   Insert(len)       that many new items.
//
// The new list is the concatenation of the runs; old items that no Keep or
// Move covers were removed; no run is empty. A diff answers three questions,
// each computed only when first asked: its runs, the pairing of new items
// with old items, and the new index of given old indices.
//
// A list is seen only through its items' u64 keys. Equal keys pair in order:
// the first new occurrence with the first old occurrence, and so on; surplus
// occurrences on either side stay unpaired. Equal leading and trailing keys
// (the common prefix and suffix) never enter the work.
//
// Engine thread only: the diff is shared by non-atomic count, and its cells
// and lookup cache are its only interior mutability.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_util/rc.h"

namespace qel_core::list {

inline constexpr std::string_view kNoPairingMessage = "a pairing or its keys";
inline constexpr std::string_view kPushMessage = "pushing to a diff of runs";
inline constexpr std::string_view kCacheBorrowMessage = "already borrowed";
inline constexpr uint32_t kUnpaired = 0xFFFFFFFF;
// From this many items on both sides the pairing works in 256 buckets.
inline constexpr uint32_t kBucketThreshold = 65536;

struct DiffRun {
  enum class Kind : uint8_t { Keep = 0, Move = 1, Insert = 2 };
  Kind kind = Kind::Insert;
  uint32_t from = 0;  // unused by Insert
  uint32_t len = 0;

  static DiffRun keep(uint32_t from, uint32_t len) { return {Kind::Keep, from, len}; }
  static DiffRun move(uint32_t from, uint32_t len) { return {Kind::Move, from, len}; }
  static DiffRun insert(uint32_t len) { return {Kind::Insert, 0, len}; }
  friend bool operator==(const DiffRun&, const DiffRun&) = default;
};

// A shared list of keys.
struct KeyList : qel_util::RcCounted {
  std::vector<uint64_t> keys;
  explicit KeyList(std::vector<uint64_t> k) : keys(std::move(k)) {}
};
using KeyListRef = qel_util::Rc<KeyList>;
inline KeyListRef make_keys(std::vector<uint64_t> keys) { return KeyListRef::make(std::move(keys)); }

class ListDiff : public qel_util::RcCounted {
 public:
  enum class Variant : uint8_t { Keyed, Paired, Direct };

  // No diff when the lists are equal; otherwise a keyed diff holding both
  // key lists, with its prefix and suffix found and nothing else computed.
  static std::optional<ListDiff> keyed(KeyListRef old_keys, KeyListRef new_keys);
  // Removing `remove` items at `start` and inserting `insert` there; start
  // and remove are clamped to the old list.
  static ListDiff splice(uint32_t old_len, uint32_t start, uint32_t remove, uint32_t insert);
  // A diff from (old index, new index) pairs, stored sorted by old index.
  static ListDiff from_pairs(uint32_t old_len, uint32_t new_len, std::vector<std::pair<uint32_t, uint32_t>> pairs);
  // A diff built by hand: empty runs, to which `push_run` appends.
  static ListDiff direct(uint32_t old_len, uint32_t new_len);
  // The same change inside a longer list with `before` untouched items in
  // front and `after` behind.
  static ListDiff embed(ListDiff diff, uint32_t before, uint32_t after);
  // A keyed diff whose pairing is already known: `pairing` has one entry per
  // new middle item (old middle index or kUnpaired); no keys are held.
  static ListDiff matched(std::vector<uint32_t> pairing, uint32_t prefix, uint32_t suffix, uint32_t old_len,
                          uint32_t new_len);

  ListDiff(ListDiff&&) = default;
  ListDiff& operator=(ListDiff&&) = default;

  // Appends a run, merging it into the last one where they continue each
  // other; an empty run is ignored. The runs must be set up.
  void push_run(DiffRun run);

  // One entry per new middle item: the index from the start of the old
  // middle of the old item it pairs with, or kUnpaired. Keyed diffs only.
  const std::vector<uint32_t>& pairing() const;
  const std::vector<DiffRun>& runs() const;
  // Per input: the old item's new index, or none when it was removed or the
  // index is not below old_len.
  std::vector<std::optional<uint32_t>> map_old_indices(std::span<const uint32_t> old_indices) const;

  Variant variant() const { return variant_; }
  uint32_t old_len() const { return old_len_; }
  uint32_t new_len() const { return new_len_; }
  uint32_t prefix() const { return prefix_; }
  uint32_t suffix() const { return suffix_; }
  bool pairing_computed() const { return pairing_.has_value(); }
  bool runs_computed() const { return runs_.has_value(); }
  // The old and the new keys of a keyed diff; null for the other variants.
  const std::vector<uint64_t>* old_keys() const { return old_keys_ ? &old_keys_->keys : nullptr; }
  const std::vector<uint64_t>* new_keys() const { return new_keys_ ? &new_keys_->keys : nullptr; }

 private:
  ListDiff() = default;
  // A paired diff over pairs already sorted by old index.
  static ListDiff paired(uint32_t old_len, uint32_t new_len, std::vector<std::pair<uint32_t, uint32_t>> sorted_pairs);

  void compute_pairing() const;
  std::vector<std::optional<uint32_t>> map_lazily(std::span<const uint32_t> old_indices) const;
  std::vector<std::optional<uint32_t>> map_through_runs(std::span<const uint32_t> old_indices) const;

  Variant variant_ = Variant::Direct;
  // Keyed
  mutable std::optional<std::vector<uint32_t>> pairing_;
  KeyListRef old_keys_, new_keys_;
  mutable std::unordered_map<uint32_t, std::optional<uint32_t>> lookup_cache_;
  mutable int32_t cache_borrow_ = 0;
  uint32_t prefix_ = 0;
  uint32_t suffix_ = 0;
  // Paired
  std::vector<std::pair<uint32_t, uint32_t>> pairs_;
  // All
  mutable std::optional<std::vector<DiffRun>> runs_;
  uint32_t old_len_ = 0;
  uint32_t new_len_ = 0;
};
using ListDiffRef = qel_util::Rc<ListDiff>;

// --- Keys made from script values ----------------------------------------------

// One item's key as the script's list makes it: a string by its interned id,
// an object by its identity, a number by its bits (-0 as +0), or no key. An
// item without a key equals nothing, not even another item without one.
struct DiffKey {
  static constexpr uint32_t kString = 0;
  static constexpr uint32_t kObject = 1;
  static constexpr uint32_t kNumber = 2;
  static constexpr uint32_t kNoKey = 0xFFFFFFFF;
  uint32_t kind = kNoKey;
  uint64_t payload = 0;  // the string id (kind 0), the identity or the bits

  static DiffKey none() { return {}; }
  static DiffKey string(uint32_t id) { return {kString, id}; }
  static DiffKey object(uint64_t identity) { return {kObject, identity}; }
  static DiffKey number(double value);
  bool has_key() const { return kind != kNoKey; }
  // Equal keys: same kind, same payload, and a key at all.
  bool same(const DiffKey& o) const { return has_key() && kind == o.kind && payload == o.payload; }
};

// What matching two key sequences found: the common prefix and suffix and,
// for every new middle item, the old middle index it is matched to (or
// kUnpaired).
struct PendingDiff {
  std::vector<uint32_t> new_to_old;
  uint32_t prefix = 0;
  uint32_t suffix = 0;
  uint32_t old_len = 0;
  uint32_t new_len = 0;
};

// Matches the new keys to the old ones: none when they are equal key by
// key. The k-th new occurrence of a key takes its k-th old occurrence;
// middles over 65,535 items on both sides are matched in 256 buckets with
// the same result.
std::optional<PendingDiff> match_keys(std::span<const DiffKey> old_keys, std::span<const DiffKey> new_keys);

// The diff of runs of a pending diff whose sequences were cut out of longer
// lists, with `before` equal items in front and `after` behind.
ListDiff build_runs(PendingDiff pending, uint32_t before, uint32_t after);

// Marks the positions on a longest chain of strictly increasing values
// (patience method: each value goes on the first tail not smaller than it,
// with a link to the tail before; among equally long chains, the one the
// method ends with). `kUnpaired` values take no part.
std::vector<bool> longest_increasing_chain(std::span<const uint32_t> values);

}  // namespace qel_core::list
