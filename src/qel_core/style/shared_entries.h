// SharedEntries: an entry list that copies share. A style object decoded
// once is kept by the script side and handed to every element that sets an
// equal object; each of them holds the same list instead of a copy of its
// declarations. A change copies the list first when another holder shares it.
//
// The holder is one pointer: the list's block carries its own count of
// holders (atomic, as holders on other threads may copy or drop theirs), so
// the node command that carries a style and the element records that keep
// one are a word smaller than with a separate count block.
//
// What makes, copies or frees a list is out of line (shared_entries.cpp):
// those bodies instantiate the copy and the destruction of every style
// value kind, and the element tree and the op records, which hold these
// lists and are included by most of the core, would compile them again in
// each file. Copying and dropping a holder stay inline.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "qel_core/style/style_value.h"

namespace qel_core::style {

class SharedEntries {
 public:
  SharedEntries() = default;
  // An empty list holds nothing.
  SharedEntries(StyleEntries entries);  // NOLINT(google-explicit-constructor): a list is its entries
  SharedEntries(std::initializer_list<StyleValue> entries);

  SharedEntries(const SharedEntries& other) noexcept : block_(other.block_) { hold(block_); }
  SharedEntries(SharedEntries&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedEntries& operator=(const SharedEntries& other) noexcept {
    hold(other.block_);
    drop(std::exchange(block_, other.block_));
    return *this;
  }
  SharedEntries& operator=(SharedEntries&& other) noexcept {
    if (this != &other) drop(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }
  ~SharedEntries() { drop(block_); }

  const StyleEntries& entries() const { return block_ ? block_->entries : empty_list(); }
  operator const StyleEntries&() const { return entries(); }  // NOLINT(google-explicit-constructor)

  StyleEntries::const_iterator begin() const { return entries().begin(); }
  StyleEntries::const_iterator end() const { return entries().end(); }
  const StyleValue* data() const { return entries().data(); }
  std::size_t size() const { return block_ ? block_->entries.size() : 0; }
  bool empty() const { return !block_ || block_->entries.empty(); }
  const StyleValue& operator[](std::size_t i) const { return block_->entries[i]; }

  // The list for changing: a list another holder shares is copied first.
  StyleEntries& edit();
  void push_back(StyleValue value);
  void clear() { drop(std::exchange(block_, nullptr)); }

  // Both hold the same list (or both hold none): equal without comparing.
  bool shares(const SharedEntries& other) const { return block_ == other.block_; }

 private:
  struct Block {
    StyleEntries entries;
    std::atomic<std::size_t> holders{1};
  };

  static void hold(Block* block) {
    if (block) block->holders.fetch_add(1, std::memory_order_relaxed);
  }
  // The last holder's drop frees the block; the release and acquire order
  // every holder's reads of the list before it.
  static void drop(Block* block) {
    if (block && block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) free_block(block);
  }
  static void free_block(Block* block);

  static const StyleEntries& empty_list();

  Block* block_ = nullptr;
};

}  // namespace qel_core::style
