/*
 * Copies the table, adds and removes entries, and walks it. A position counts the slots of every
 * page, null ones too, and then the listed entries, so both `erase` forms leave an emptied page's
 * pointer in place as null and `next_from` steps over it. `count_` is kept by hand wherever an
 * entry comes or goes.
 */
#include "qel_platform_windows/mount/view_table.h"

#include <algorithm>

namespace qel_platform_windows::mount {

ViewTable::ViewTable(const ViewTable& other) : listed_(other.listed_), count_(other.count_) {
  pages_.reserve(other.pages_.size());
  for (const std::unique_ptr<Page>& page : other.pages_) {
    // A null page is copied as null, so each entry has the same position in both tables.
    pages_.push_back(page ? std::make_unique<Page>(*page) : nullptr);
  }
}

ViewTable& ViewTable::operator=(const ViewTable& other) {
  // The copy is built in full first, so a failed allocation leaves this table as it was.
  if (this != &other) *this = ViewTable(other);
  return *this;
}

std::size_t ViewTable::next_from(std::size_t at) const {
  const std::size_t paged = pages_.size() * kPageSlots;
  while (at < paged) {
    const Page* page = pages_[at / kPageSlots].get();
    if (page == nullptr || page->used == 0) {
      // Jumps to the next page's first slot: from 5 in a null page, `at` becomes 1024.
      at = (at / kPageSlots + 1) * kPageSlots;
      continue;
    }
    if (page->slots[at % kPageSlots].first != kFree) return at;
    ++at;
  }
  // A position in the list is returned as it is, since the list has no gaps.
  return std::min(at, end_position());
}

std::pair<ViewTable::Entry*, bool> ViewTable::slot_for(NodeId id) {
  if (id < kPagedIds) {
    const std::size_t page = id / kPageSlots;
    // Growing the vector shifts the list's positions, so `emplace` and `insert_or_assign` ask
    // `position_of` after this.
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    Page& p = *pages_[page];
    Entry& e = p.slots[id % kPageSlots];
    if (e.first == id) return {&e, false};
    e.first = id;
    ++p.used;
    ++count_;
    return {&e, true};
  }
  if (Entry* e = const_cast<Entry*>(entry_of(id))) return {e, false};
  listed_.emplace_back(id, view::ViewRef());
  ++count_;
  return {&listed_.back(), true};
}

ViewTable::iterator ViewTable::erase(const_iterator it) {
  const std::size_t at = it.at_;
  const std::size_t paged = pages_.size() * kPageSlots;
  // The view is released last: its destructor may look at the table.
  view::ViewRef released;
  std::size_t next = at;
  if (at < paged) {
    std::unique_ptr<Page>& page = pages_[at / kPageSlots];
    Entry& e = page->slots[at % kPageSlots];
    released = std::move(e.second);
    e.first = kFree;
    --count_;
    // An emptied page goes; the positions stay where they are.
    std::unique_ptr<Page> emptied;
    if (--page->used == 0) emptied = std::move(page);
    next = next_from(at + 1);
  } else {
    // The list keeps the order of the others.
    auto e = listed_.begin() + static_cast<std::ptrdiff_t>(at - paged);
    released = std::move(e->second);
    listed_.erase(e);
    --count_;
    next = at;
  }
  return {this, next};
}

std::size_t ViewTable::erase(NodeId id) {
  const std::size_t at = position_of(id);
  // A found entry's position is below the end, so the end means absent.
  if (at == end_position()) return 0;
  erase(const_iterator{this, at});
  return 1;
}

void ViewTable::clear() {
  // The views go after the table is empty: a destructor may look at it.
  std::vector<std::unique_ptr<Page>> pages = std::move(pages_);
  std::vector<Entry> listed = std::move(listed_);
  pages_.clear();
  listed_.clear();
  count_ = 0;
}

}  // namespace qel_platform_windows::mount
