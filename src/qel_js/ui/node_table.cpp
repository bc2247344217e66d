/*
 * Stores, finds and clears node records in lazily made pages, keeping `used` per page and `used_`
 * overall in step with the non-null slots. `clear_if` does the reclaiming: an emptied page becomes
 * the spare or is freed, then the page list is trimmed.
 */
#include "qel_js/ui/node_table.h"

namespace qel_js::inline ui::node_table {

namespace {
// Id 4100 lies on page 2, slot 2 (2050 & 1023). The lowest bit is dropped, so root id 1 takes slot
// 0 of page 0.
size_t page_of(uint32_t id) { return id >> 11; }
size_t slot_of(uint32_t id) { return (id >> 1) & (kPageSlots - 1); }
// Reserved page entries kept beyond the pages in use before the list shrinks.
constexpr size_t kSlackPages = 128;
}  // namespace

void NodeTable::set(uint32_t id, dom::NodeRecord* record) {
  const size_t page = page_of(id);
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) pages_[page] = spare_ ? std::move(spare_) : std::make_unique<Page>();
  Page& p = *pages_[page];
  auto& slot = p.slots[slot_of(id)];
  if (slot == nullptr) {
    ++p.used;
    ++used_;
  }
  slot = record;
}

dom::NodeRecord* NodeTable::get(uint32_t id) const {
  const size_t page = page_of(id);
  if (page >= pages_.size() || !pages_[page]) return nullptr;
  return pages_[page]->slots[slot_of(id)];
}

void NodeTable::clear_if(uint32_t id, const dom::NodeRecord* record) {
  const size_t page = page_of(id);
  if (page >= pages_.size() || !pages_[page]) return;
  Page& p = *pages_[page];
  auto& slot = p.slots[slot_of(id)];
  // An id may have been given a newer record by `set`; the old record's release must not clear
  // that one.
  if (slot == nullptr || slot != record) return;
  slot = nullptr;
  --p.used;
  --used_;
  if (p.used != 0) return;
  // Keep one empty page for the next page that is needed.
  if (!spare_) spare_ = std::move(pages_[page]);
  else pages_[page].reset();
  while (!pages_.empty() && !pages_.back()) pages_.pop_back();
  if (pages_.empty()) {
    if (pages_.capacity() > kSlackPages) std::vector<std::unique_ptr<Page>>().swap(pages_);
  } else if (pages_.capacity() > 2 * pages_.size() + kSlackPages) {
    pages_.shrink_to_fit();
  }
}

}  // namespace qel_js::ui::node_table
