// ViewTable: node id to the node's view, indexed by the id itself.
//
// The engine's node ids are dense small numbers (the script hands them out
// from 1 and takes released ones again), so the table is a vector of pages
// of 1,024 slots, a page allocated when its first id arrives and freed when
// its last one leaves. Finding a view is two loads, with no hash and no
// allocation per entry. Ids from 2^24 up (a test's made-up id, a view no
// node owns) go to a short list of their own, searched in turn.
//
// It answers as a map of unique keys does: `find` and `end`, `contains`,
// `at`, `operator[]` (an absent id gets an entry holding no view),
// `emplace` (keeps an entry already there), `insert_or_assign`, `erase` by
// iterator or id, `size`, `clear`. An entry holds its id, so a slot that an
// id left and a later entry of the same id took answers only the new entry:
// no lookup ever reaches a released view. Iteration visits the paged ids in
// ascending order, then the list's. Erasing a paged entry keeps every other
// entry's iterator valid; erasing a listed one moves the listed entries
// after it up by one (`erase` answers the next entry either way), and a
// new page moves the whole list's positions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::mount {

class ViewTable {
 public:
  using NodeId = qel_core::records::NodeId;
  using Entry = std::pair<NodeId, view::ViewRef>;

  // Ids below this are paged; the rest are listed.
  static constexpr NodeId kPagedIds = NodeId{1} << 24;
  static constexpr std::size_t kPageSlots = 1024;

 private:
  // A slot whose id is `kFree` holds no entry (no paged id is that large).
  static constexpr NodeId kFree = 0xFFFF'FFFF;
  struct Page {
    Page() {
      for (Entry& e : slots) e.first = kFree;
    }
    Page(const Page&) = default;
    std::array<Entry, kPageSlots> slots;
    std::size_t used = 0;
  };

  template <bool Const>
  class Iter {
    using Table = std::conditional_t<Const, const ViewTable, ViewTable>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const Entry&, Entry&>;
    using pointer = std::conditional_t<Const, const Entry*, Entry*>;

    Iter() = default;
    Iter(Table* table, std::size_t at) : table_(table), at_(at) {}
    operator Iter<true>() const { return {table_, at_}; }

    reference operator*() const { return table_->entry_at(at_); }
    pointer operator->() const { return &table_->entry_at(at_); }
    Iter& operator++() {
      at_ = table_->next_from(at_ + 1);
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

   private:
    friend class ViewTable;
    Table* table_ = nullptr;
    // Paged slots first (page * kPageSlots + slot), then the list's entries.
    std::size_t at_ = 0;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  ViewTable() = default;
  // The entries in turn, as `insert_or_assign` of each would enter them.
  ViewTable(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert_or_assign(e.first, e.second);
  }
  ViewTable(ViewTable&&) noexcept = default;
  ViewTable& operator=(ViewTable&&) noexcept = default;
  // A copy holds the same views (their references counted again).
  ViewTable(const ViewTable& other);
  ViewTable& operator=(const ViewTable& other);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  iterator begin() { return {this, next_from(0)}; }
  iterator end() { return {this, end_position()}; }
  const_iterator begin() const { return {this, next_from(0)}; }
  const_iterator end() const { return {this, end_position()}; }

  iterator find(NodeId id) { return {this, position_of(id)}; }
  const_iterator find(NodeId id) const { return {this, position_of(id)}; }
  bool contains(NodeId id) const { return position_of(id) != end_position(); }

  // The view of `id`, or null when the id has no entry (or its entry holds
  // none).
  view::View* get(NodeId id) const {
    const Entry* e = entry_of(id);
    return e != nullptr ? e->second.get() : nullptr;
  }

  view::ViewRef& at(NodeId id) {
    Entry* e = const_cast<Entry*>(entry_of(id));
    if (e == nullptr) throw std::out_of_range("ViewTable::at: no view of the node");
    return e->second;
  }
  const view::ViewRef& at(NodeId id) const { return const_cast<ViewTable&>(*this).at(id); }

  view::ViewRef& operator[](NodeId id) { return slot_for(id).first->second; }

  std::pair<iterator, bool> emplace(NodeId id, view::ViewRef view) {
    auto [entry, made] = slot_for(id);
    if (made) entry->second = std::move(view);
    return {{this, position_of(id)}, made};
  }
  std::pair<iterator, bool> insert_or_assign(NodeId id, view::ViewRef view) {
    auto [entry, made] = slot_for(id);
    entry->second = std::move(view);
    return {{this, position_of(id)}, made};
  }

  // Answers the entry after the erased one.
  iterator erase(const_iterator it);
  // Answers how many entries went (0 or 1).
  std::size_t erase(NodeId id);
  void clear();

 private:
  std::size_t end_position() const { return pages_.size() * kPageSlots + listed_.size(); }

  const Entry* entry_of(NodeId id) const {
    if (id < kPagedIds) {
      const std::size_t page = id / kPageSlots;
      if (page >= pages_.size() || !pages_[page]) return nullptr;
      const Entry& e = pages_[page]->slots[id % kPageSlots];
      return e.first == id ? &e : nullptr;
    }
    for (const Entry& e : listed_) {
      if (e.first == id) return &e;
    }
    return nullptr;
  }

  std::size_t position_of(NodeId id) const {
    const Entry* e = entry_of(id);
    if (e == nullptr) return end_position();
    if (id < kPagedIds) return id;
    return pages_.size() * kPageSlots + static_cast<std::size_t>(e - listed_.data());
  }

  Entry& entry_at(std::size_t at) {
    const std::size_t paged = pages_.size() * kPageSlots;
    return at < paged ? pages_[at / kPageSlots]->slots[at % kPageSlots] : listed_[at - paged];
  }
  const Entry& entry_at(std::size_t at) const { return const_cast<ViewTable&>(*this).entry_at(at); }

  // The first position from `at` on that holds an entry, or the end.
  std::size_t next_from(std::size_t at) const;

  // The entry of `id`, made (holding no view) when absent; answers whether
  // it was made.
  std::pair<Entry*, bool> slot_for(NodeId id);

  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<Entry> listed_;
  std::size_t count_ = 0;
};

}  // namespace qel_platform_windows::mount
