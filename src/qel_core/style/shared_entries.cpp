/*
 * Makes, copies and frees the counted blocks behind SharedEntries, keeping one rule: a list is
 * changed only by its sole holder.
 */
#include "qel_core/style/shared_entries.h"

#include <utility>

namespace qel_core::style {

SharedEntries::SharedEntries(StyleEntries entries)
    : block_(entries.empty() ? nullptr : new Block{std::move(entries)}) {}

SharedEntries::SharedEntries(std::initializer_list<StyleValue> entries) : SharedEntries(StyleEntries(entries)) {}

StyleEntries& SharedEntries::edit() {
  if (!block_) {
    block_ = new Block{};
  } else if (block_->holders.load(std::memory_order_acquire) > 1) {
    // Copy before dropping: another thread may let go meanwhile, and this drop could then free the
    // source.
    Block* own = new Block{block_->entries};
    drop(std::exchange(block_, own));
  }
  return block_->entries;
}

void SharedEntries::push_back(StyleValue value) { edit().push_back(std::move(value)); }

void SharedEntries::free_block(Block* block) { delete block; }

const StyleEntries& SharedEntries::empty_list() {
  static const StyleEntries kEmpty;
  return kEmpty;
}

}  // namespace qel_core::style
