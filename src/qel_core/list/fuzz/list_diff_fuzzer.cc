// libFuzzer target: list diffs between two key sequences, made the three
// ways the lists make them (the script's keys matched, u64 key lists, and
// a diff embedded in a longer list), and applied to a list's state. The
// runs build the new list: their lengths add up to it, no old item is used
// twice, a kept or moved item keeps its key; Keep runs stay in old order;
// every old index maps to where the runs put it, asked before the pairing
// and after; and applying the diff to a scrolled list with measured items
// gives the new count, with each measured size moved with its item.
//
// Input: the old and the new length (bytes 0 and 1, at most 63 each),
// the size of the key alphabet and the untouched items around the change
// (byte 2), then one byte per key, old keys first (a key byte of 255 is an
// item without a key; missing bytes are key 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "qel_core/list/list_diff.h"
#include "qel_core/list/list_state.h"
#include "testing/fuzz/finding.h"

namespace {

using qel_core::list::ListState;
using qel_core::list::DiffKey;
using qel_core::list::DiffRun;
using qel_core::list::ListDiff;

constexpr const char* kTarget = "list_diff_fuzzer";

void check(bool ok, const char* what) {
  if (!ok) qel_testing::fuzz::finding(kTarget, what);
}

// Keys are compared as `same` compares them; kNoKey stands for an item
// without a key, which equals nothing.
constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

// The new index of every old item, as the runs place them; checks the runs
// against both key sequences.
std::vector<std::optional<std::uint32_t>> check_runs(const ListDiff& diff, const std::vector<std::uint64_t>& old_keys,
                                                     const std::vector<std::uint64_t>& new_keys) {
  std::vector<std::optional<std::uint32_t>> placed(old_keys.size());
  std::uint32_t at = 0;
  std::optional<std::uint32_t> last_keep;
  for (const DiffRun& run : diff.runs()) {
    check(run.len > 0, "an empty run");
    check(run.len <= new_keys.size() - at, "runs longer than the new list");
    if (run.kind != DiffRun::Kind::Insert) {
      check(run.from <= old_keys.size() && run.len <= old_keys.size() - run.from, "a run past the old list");
      if (run.kind == DiffRun::Kind::Keep) {
        check(!last_keep || run.from > *last_keep, "Keep runs out of old order");
        last_keep = run.from + run.len - 1;
      }
      for (std::uint32_t i = 0; i < run.len; ++i) {
        const std::uint32_t from = run.from + i;
        check(!placed[from], "an old item used twice");
        check(old_keys[from] != kNoKey && old_keys[from] == new_keys[at + i], "an item placed under another key");
        placed[from] = at + i;
      }
    }
    at += run.len;
  }
  check(at == new_keys.size(), "runs shorter than the new list");
  return placed;
}

void check_mapping(const ListDiff& diff, const std::vector<std::optional<std::uint32_t>>& placed, const char* what) {
  std::vector<std::uint32_t> asked;
  for (std::uint32_t i = 0; i < placed.size() + 2; ++i) asked.push_back(i);
  std::reverse(asked.begin(), asked.end());
  const std::vector<std::optional<std::uint32_t>> mapped = diff.map_old_indices(asked);
  check(mapped.size() == asked.size(), what);
  for (std::size_t k = 0; k < asked.size(); ++k) {
    const std::uint32_t i = asked[k];
    check(mapped[k] == (i < placed.size() ? placed[i] : std::nullopt), what);
  }
}

// A list over the old items, scrolled into the middle with every third
// item measured, takes the diff.
void check_applied(const ListDiff& diff, const std::vector<std::optional<std::uint32_t>>& placed) {
  ListState list;
  list.count = diff.old_len();
  list.estimated_size = 20;
  list.viewport = 100;
  list.scroll_offset = static_cast<float>(diff.old_len()) * 10;
  std::map<std::uint32_t, float> expected;
  for (std::uint32_t i = 0; i < diff.old_len(); i += 3) {
    list.record_measurement(i, 30 + static_cast<float>(i));
    if (placed[i]) expected.emplace(*placed[i], 30 + static_cast<float>(i));
  }
  std::vector<std::uint32_t> kept;
  for (std::uint32_t i = 1; i < diff.old_len(); i += 4) kept.push_back(i);
  list.set_kept_items(kept);
  list.apply_diff(diff);
  check(list.count == diff.new_len(), "an applied diff left another count");
  check(list.measured == expected, "measured sizes not moved with their items");
  for (std::uint32_t item : list.kept_items) check(item < list.count, "a kept item past the list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  const std::uint32_t old_len = byte(0) % 64, new_len = byte(1) % 64;
  const std::uint32_t alphabet = (byte(2) & 0x0f) + 1;
  const std::uint32_t before = (byte(2) >> 4) & 3, after = byte(2) >> 6;
  std::vector<std::uint64_t> old_keys, new_keys;
  std::size_t next = 3;
  for (std::uint32_t i = 0; i < old_len + new_len; ++i) {
    const std::uint8_t b = byte(next++);
    (i < old_len ? old_keys : new_keys).push_back(b == 255 ? kNoKey : b % alphabet);
  }

  // The script's keys matched, inside `before` and `after` equal items.
  std::vector<DiffKey> old_script, new_script;
  for (std::uint64_t k : old_keys) old_script.push_back(k == kNoKey ? DiffKey::none() : DiffKey::number(double(k)));
  for (std::uint64_t k : new_keys) new_script.push_back(k == kNoKey ? DiffKey::none() : DiffKey::number(double(k)));
  std::optional<qel_core::list::PendingDiff> pending = qel_core::list::match_keys(old_script, new_script);
  const bool keyless = std::find(old_keys.begin(), old_keys.end(), kNoKey) != old_keys.end() ||
                       std::find(new_keys.begin(), new_keys.end(), kNoKey) != new_keys.end();
  check(pending.has_value() == (keyless || old_keys != new_keys), "a diff of equal lists, or none of unequal ones");
  if (pending) {
    std::vector<std::uint64_t> old_whole, new_whole;
    for (std::uint32_t i = 0; i < before; ++i) old_whole.push_back(1000 + i);
    old_whole.insert(old_whole.end(), old_keys.begin(), old_keys.end());
    for (std::uint32_t i = 0; i < after; ++i) old_whole.push_back(2000 + i);
    for (std::uint32_t i = 0; i < before; ++i) new_whole.push_back(1000 + i);
    new_whole.insert(new_whole.end(), new_keys.begin(), new_keys.end());
    for (std::uint32_t i = 0; i < after; ++i) new_whole.push_back(2000 + i);
    const ListDiff matched = qel_core::list::build_runs(std::move(*pending), before, after);
    check(matched.old_len() == old_whole.size() && matched.new_len() == new_whole.size(), "matched lengths");
    const auto placed = check_runs(matched, old_whole, new_whole);
    check_mapping(matched, placed, "a matched diff maps an old index elsewhere than its runs");
    check_applied(matched, placed);
  }

  // u64 key lists (every item has a key here: kNoKey is one more value).
  std::optional<ListDiff> keyed =
      ListDiff::keyed(qel_core::list::make_keys(old_keys), qel_core::list::make_keys(new_keys));
  check(keyed.has_value() == (old_keys != new_keys), "a keyed diff of equal lists, or none of unequal ones");
  if (keyed) {
    std::vector<std::uint64_t> old_seen = old_keys, new_seen = new_keys;
    // Equal kNoKey values pair in a keyed diff: the checks take them as a key.
    std::replace(old_seen.begin(), old_seen.end(), kNoKey, std::uint64_t{999});
    std::replace(new_seen.begin(), new_seen.end(), kNoKey, std::uint64_t{999});
    const std::vector<std::optional<std::uint32_t>> lazily = [&] {
      std::vector<std::uint32_t> all(old_keys.size());
      for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
      return keyed->map_old_indices(all);
    }();
    const auto placed = check_runs(*keyed, old_seen, new_seen);
    check(lazily == placed, "a keyed diff maps an old index before its pairing elsewhere than after");
    check_mapping(*keyed, placed, "a keyed diff maps an old index elsewhere than its runs");
    check_applied(*keyed, placed);
    ListDiff fresh = *ListDiff::keyed(qel_core::list::make_keys(old_keys), qel_core::list::make_keys(new_keys));
    check_applied(fresh, placed);  // before any pairing is asked

    const ListDiff embedded = ListDiff::embed(std::move(fresh), before, after);
    std::vector<std::optional<std::uint32_t>> moved(before, std::nullopt);
    for (std::uint32_t i = 0; i < before; ++i) moved[i] = i;
    for (const auto& p : placed) moved.push_back(p ? std::optional<std::uint32_t>(*p + before) : std::nullopt);
    for (std::uint32_t i = 0; i < after; ++i) moved.push_back(before + new_len + i);
    check_mapping(embedded, moved, "an embedded diff maps an old index elsewhere");
  }
  return 0;
}
