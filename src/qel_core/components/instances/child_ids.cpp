/*
 * Keeps a host's child ids in order in a deque, and beside it, once the list has grown large, a
 * hash set that must hold exactly the same ids. Insertion goes through removal first, which is
 * what keeps ids unique and both containers in step. The free functions below work on the host
 * record around the list and on the side records that can block reordering.
 */
#include "qel_core/components/instances/child_ids.h"

#include <algorithm>

#include "qel_util/panic.h"

namespace qel_core::element::child_ids {

// The ids must be distinct: the ring would keep a repeat that the set collapses into one.
ChildIdList::ChildIdList(std::vector<uint32_t> ids) : ring_(ids.begin(), ids.end()) {
  if (ids.size() >= kHashedFrom) {
    set_ = std::make_unique<std::unordered_set<uint32_t>>();
    set_->reserve(ids.size());
    set_->insert(ids.begin(), ids.end());
  }
}

bool ChildIdList::contains(uint32_t id) const {
  if (set_) return set_->contains(id);
  return std::find(ring_.begin(), ring_.end(), id) != ring_.end();
}

std::optional<size_t> ChildIdList::find(uint32_t id) const {
  const size_t n = ring_.size();
  // With five ids the order of tests is 0, 4, 1, 3, 2. The second bounds check keeps the middle id
  // of an odd-sized list from being tested twice.
  for (size_t front = 0, back = n; front < back;) {
    if (ring_[front] == id) return front;
    ++front;
    if (front < back && ring_[--back] == id) return back;
  }
  return std::nullopt;
}

InsertOutcome ChildIdList::insert(uint32_t id, bool before, uint32_t anchor) {
  InsertOutcome out;
  // Taking the id out first means the anchor is located in the list as it will be: moving 1 before
  // 3 in {1, 2, 3} finds 3 at position 1 of {2, 3} and gives {2, 1, 3}.
  out.removed = remove(id).has_value();
  std::optional<size_t> at;
  if (before) at = position(anchor);
  if (at) {
    // std::deque shifts the shorter side.
    ring_.insert(ring_.begin() + static_cast<std::ptrdiff_t>(*at), id);
    out.before_anchor = true;
    out.position = *at;
  } else {
    ring_.push_back(id);
  }
  if (set_) {
    set_->insert(id);
  } else if (ring_.size() >= kHashedFrom) {
    set_ = std::make_unique<std::unordered_set<uint32_t>>();
    set_->reserve(ring_.size() * 2);
    set_->insert(ring_.begin(), ring_.end());
  }
  return out;
}

std::optional<size_t> ChildIdList::position(uint32_t id) const {
  if (set_ && !set_->contains(id)) return std::nullopt;
  auto it = std::find(ring_.begin(), ring_.end(), id);
  if (it == ring_.end()) return std::nullopt;
  return static_cast<size_t>(it - ring_.begin());
}

bool ChildIdList::slice_equals(size_t start, std::span<const uint32_t> ids) const {
  // Comparing against the remaining length avoids computing start + size, which could wrap;
  // testing `start` first keeps the subtraction from wrapping too.
  if (start > ring_.size() || ids.size() > ring_.size() - start) return false;
  return std::equal(ids.begin(), ids.end(), ring_.begin() + static_cast<std::ptrdiff_t>(start));
}

void ChildIdList::append_to(std::vector<uint32_t>& out) const { out.insert(out.end(), ring_.begin(), ring_.end()); }

std::vector<uint32_t> ChildIdList::to_vec() const {
  std::vector<uint32_t> out;
  out.reserve(ring_.size());
  append_to(out);
  return out;
}

std::optional<size_t> ChildIdList::remove(uint32_t id) {
  if (set_) {
    // Erasing from the set doubles as the membership test, so an absent id costs no scan.
    if (set_->erase(id) == 0) return std::nullopt;
  } else if (!contains(id)) {
    return std::nullopt;
  }
  std::optional<size_t> at = find(id);
  // The set said it is there; a ring that disagrees is corrupt.
  if (!at) qel_util::invariant_stop(kOutOfBoundsMessage);
  // std::deque moves the shorter side to close the gap.
  ring_.erase(ring_.begin() + static_cast<std::ptrdiff_t>(*at));
  // The set goes only with the last id. A list that shrinks from 17 ids to 5 stays hashed, so size
  // alone does not tell whether there is a set.
  if (ring_.empty()) set_.reset();
  return at;
}

}  // namespace qel_core::element::child_ids

namespace qel_core::element::reactive {

void forget_child_id(child_ids::ComponentHost& host, uint32_t id) {
  host.children.remove(id);
  host.bytes.erase(id);
}

bool reorder_blocked(const std::vector<child_ids::ReorderEntry>& side_record) {
  auto blocking = [](uint8_t v) { return v == 2 || v == 46; };
  for (const child_ids::ReorderEntry& entry : side_record) {
    for (const child_ids::ReorderItem& item : entry.items) {
      if (item.kind == 73 || item.kind == 74) {
        if (blocking(item.paired_byte)) return true;
      } else if (item.kind < 73 || item.kind == 79) {
        // Kinds 76 to 78 and those above 79 match no branch and never block, nor does kind 75 with
        // a nonzero flag.
        if (blocking(item.plain_byte)) return true;
      } else if (item.kind == 75) {
        if (item.flag == 0 && blocking(item.flagged_byte)) return true;
      }
    }
  }
  return false;
}

std::vector<std::pair<uint32_t, uint8_t>> list_child_ids(const child_ids::ComponentHost& host) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  out.reserve(host.children.size());
  for (uint32_t id : host.children.ids()) {
    auto it = host.bytes.find(id);
    // A stored 0 is listed as 1, which keeps it apart from an id without an entry.
    out.emplace_back(id, it == host.bytes.end() ? uint8_t{0} : static_cast<uint8_t>(it->second + 1));
  }
  return out;
}

}  // namespace qel_core::element::reactive
