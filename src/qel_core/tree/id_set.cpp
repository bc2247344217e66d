/*
 * Marks, unmarks and looks up ids, each split into a page number and a slot. set_present moves the
 * page's count and the total together with the flag, so a page count of zero means the page can
 * go. contains only reads and allocates nothing.
 */
#include "qel_core/tree/id_set.h"

namespace qel_core::id_table {

void IdSet::set_present(node_id::NodeId id, bool present) {
  const std::size_t page = id >> 10;
  const std::size_t slot = id & (kPageSize - 1);
  if (present) {
    if (page >= pages_.size()) pages_.resize(page + 1);
    std::unique_ptr<Page>& p = pages_[page];
    if (!p) {
      // The spare was set aside with its last flag cleared, so it needs no wiping.
      p = spare_ ? std::move(spare_) : std::make_unique<Page>();
      p->count = 0;
    }
    if (p->flags[slot] == 0) {
      p->flags[slot] = 1;
      ++p->count;
      ++count_;
    }
    return;
  }
  if (page >= pages_.size() || !pages_[page] || pages_[page]->flags[slot] == 0) return;
  Page& p = *pages_[page];
  p.flags[slot] = 0;
  --p.count;
  --count_;
  if (p.count > 0) return;
  // The page is empty again (all its flags clear): the spare, or freed.
  if (!spare_) spare_ = std::move(pages_[page]);
  // Does nothing if the page just became the spare; otherwise frees it.
  pages_[page].reset();
  while (!pages_.empty() && !pages_.back()) pages_.pop_back();
  if (pages_.empty()) {
    if (pages_.capacity() > kKeptPageRoom) std::vector<std::unique_ptr<Page>>().swap(pages_);
  } else if (pages_.capacity() > 2 * pages_.size() + kKeptPageRoom) {
    pages_.shrink_to_fit();
  }
}

bool IdSet::contains(node_id::NodeId id) const {
  const std::size_t page = id >> 10;
  return page < pages_.size() && pages_[page] && pages_[page]->flags[id & (kPageSize - 1)] != 0;
}

}  // namespace qel_core::id_table
