/*
 * Stores and forgets the value kept for an id, adding pages on demand and dropping them once
 * empty. Both methods change a page's count and the total only when an entry turns from unused to
 * used or back, so replacing a value leaves them alone.
 */
#include "qel_core/tree/id_table.h"

#include "qel_util/panic.h"

namespace qel_core::tree {

void IdTable::insert(records::NodeId id, std::uint32_t value) {
  // Stored, this value would raise the counts while get still reported the id as absent.
  if (value == kUnused) qel_util::invariant_stop(kReservedIdValue);
  std::size_t page = id / kPageSize;
  if (page >= pages_.size()) pages_.resize(page + 1);
  std::unique_ptr<Page>& p = pages_[page];
  if (!p) p = spare_ ? std::move(spare_) : std::make_unique<Page>();
  std::uint32_t& e = p->entries[id % kPageSize];
  if (e == kUnused) {
    ++p->count;
    ++count_;
  }
  e = value;
}

void IdTable::remove(records::NodeId id) {
  std::size_t page = id / kPageSize;
  if (page >= pages_.size() || !pages_[page]) return;
  std::uint32_t& e = pages_[page]->entries[id % kPageSize];
  if (e == kUnused) return;
  e = kUnused;
  --count_;
  if (--pages_[page]->count != 0) return;
  // The page is empty (every entry unused), so it can serve as a fresh page
  // again.
  if (!spare_) spare_ = std::move(pages_[page]);
  pages_[page].reset();
  while (!pages_.empty() && !pages_.back()) pages_.pop_back();
  std::size_t n = pages_.size();
  if (n == 0 && pages_.capacity() > 128) {
    std::vector<std::unique_ptr<Page>>().swap(pages_);
  } else if (n != 0 && pages_.capacity() > 2 * n + 128) {
    // With 3 pages left the limit is 134, so room for 135 is cut; only the pointers move, the
    // pages stay in place.
    std::vector<std::unique_ptr<Page>> trimmed;
    trimmed.reserve(n);
    for (auto& p : pages_) trimmed.push_back(std::move(p));
    pages_ = std::move(trimmed);
  }
}

}  // namespace qel_core::tree
