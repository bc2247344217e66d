// CompactList: a list of small plain values held in one pointer, to a block
// of its count, its capacity and the values; an empty list that never held
// a value holds no block. The trees' nodes keep their children in one: every
// element of a page has a node and most have no children, so the list costs
// them a pointer rather than a vector's three words. It reads and edits as
// the vector it stands for (its iterators are pointers), and gives its
// values as a span.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel_util/panic.h"

namespace qel_core::records {

inline constexpr const char* kListIndexOutOfBounds = "index out of bounds";
inline constexpr const char* kListTooLong = "fewer values in a list than u32::MAX";

template <class T>
class CompactList {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8, "the values are moved as bytes");

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CompactList() = default;
  CompactList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
  explicit CompactList(std::span<const T> values) { assign(values.begin(), values.end()); }
  CompactList(const CompactList& other) { assign(other.begin(), other.end()); }
  CompactList(CompactList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CompactList& operator=(const CompactList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CompactList& operator=(CompactList&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  CompactList& operator=(std::span<const T> values) {
    assign(values.begin(), values.end());
    return *this;
  }
  CompactList& operator=(const std::vector<T>& values) { return *this = std::span<const T>(values); }
  CompactList& operator=(std::initializer_list<T> values) {
    assign(values.begin(), values.end());
    return *this;
  }
  ~CompactList() { ::operator delete(block_); }

  std::size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  T* data() { return block_ ? block_->values() : nullptr; }
  const T* data() const { return block_ ? block_->values() : nullptr; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T& operator[](std::size_t i) { return block_->values()[i]; }
  const T& operator[](std::size_t i) const { return block_->values()[i]; }
  T& at(std::size_t i) {
    if (i >= size()) qel_util::invariant_stop(kListIndexOutOfBounds);
    return (*this)[i];
  }
  const T& at(std::size_t i) const {
    if (i >= size()) qel_util::invariant_stop(kListIndexOutOfBounds);
    return (*this)[i];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size() - 1]; }
  const T& back() const { return (*this)[size() - 1]; }
  operator std::span<const T>() const { return {data(), size()}; }
  operator std::span<T>() { return {data(), size()}; }
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
  friend bool operator==(const CompactList& a, const CompactList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CompactList& a, std::span<const T> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CompactList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  void push_back(const T& value) {
    const std::size_t n = size();
    if (n == capacity()) {
      const T copy = value;  // `value` may be one of the list's own
      grow(n + 1);
      block_->values()[n] = copy;
    } else {
      block_->values()[n] = value;
    }
    ++block_->size;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() { --block_->size; }
  // Puts `value` before `at`; answers where it went.
  iterator insert(const_iterator at, const T& value) {
    const std::size_t index = checked_index(at);
    const T copy = value;  // `value` may be one of the list's own
    const std::size_t n = size();
    if (n == capacity()) grow(n + 1);
    T* v = block_->values();
    if (index != n) std::memmove(v + index + 1, v + index, (n - index) * sizeof(T));
    v[index] = copy;
    ++block_->size;
    return v + index;
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const std::size_t index = checked_index(at);
    const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
    if (count == 0) return begin() + index;
    if (overlaps(first)) {
      // Values of the list's own: copied out before the list moves them.
      const std::vector<T> values(first, last);
      return insert(at, values.begin(), values.end());
    }
    const std::size_t n = size();
    if (n + count > capacity()) grow(n + count);
    T* v = block_->values();
    std::memmove(v + index + count, v + index, (n - index) * sizeof(T));
    std::copy(first, last, v + index);
    block_->size = static_cast<std::uint32_t>(n + count);
    return v + index;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t from = checked_index(first);
    const std::size_t to = checked_index(last);
    if (to < from) qel_util::invariant_stop(kListIndexOutOfBounds);
    if (from == to) return begin() + from;
    T* v = block_->values();
    std::memmove(v + from, v + to, (size() - to) * sizeof(T));
    block_->size -= static_cast<std::uint32_t>(to - from);
    return v + from;
  }
  // Drops every value `drop` answers true for, keeping the others' order;
  // answers how many went.
  template <class Pred>
  std::size_t erase_if(Pred drop) {
    std::size_t kept = 0;
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
      const T value = block_->values()[i];
      if (!drop(value)) block_->values()[kept++] = value;
    }
    if (block_) block_->size = static_cast<std::uint32_t>(kept);
    return n - kept;
  }
  template <class It>
  void assign(It first, It last) {
    const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
    if (count == 0) {
      clear();
      return;
    }
    if (overlaps(first)) {
      // A reorder of the list's own values: they fit, and may overlap.
      const std::vector<T> values(first, last);
      std::memcpy(block_->values(), values.data(), count * sizeof(T));
    } else {
      if (capacity() < count) {
        clear();
        grow(count);
      }
      std::copy(first, last, block_->values());
    }
    block_->size = static_cast<std::uint32_t>(count);
  }
  void assign(std::span<const T> values) { assign(values.begin(), values.end()); }
  void clear() {
    if (block_) block_->size = 0;
  }
  void reserve(std::size_t wanted) {
    if (wanted > capacity()) grow(wanted);
  }
  // New values are value-initialised.
  void resize(std::size_t count) {
    const std::size_t n = size();
    if (count > n) {
      reserve(count);
      std::fill(block_->values() + n, block_->values() + count, T{});
    }
    if (block_) block_->size = static_cast<std::uint32_t>(count);
  }
  // An empty list gives its block back.
  void shrink_to_fit() {
    if (block_ && block_->size == 0) {
      ::operator delete(block_);
      block_ = nullptr;
    }
  }
  void swap(CompactList& other) noexcept { std::swap(block_, other.block_); }
  friend void swap(CompactList& a, CompactList& b) noexcept { a.swap(b); }

 private:
  struct alignas(8) Block {
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    T* values() { return reinterpret_cast<T*>(this + 1); }
    const T* values() const { return reinterpret_cast<const T*>(this + 1); }
  };
  static_assert(sizeof(Block) == 8);

  // Whether `first` points into the list's own values.
  template <class It>
  bool overlaps(It first) const {
    if constexpr (std::is_pointer_v<It>) {
      return block_ && std::less_equal<>{}(static_cast<const T*>(block_->values()), first) &&
             std::less<>{}(first, static_cast<const T*>(block_->values()) + block_->capacity);
    } else {
      return false;
    }
  }
  std::size_t checked_index(const_iterator at) const {
    const std::ptrdiff_t index = at - begin();
    if (index < 0 || static_cast<std::size_t>(index) > size()) qel_util::invariant_stop(kListIndexOutOfBounds);
    return static_cast<std::size_t>(index);
  }
  // Room for at least `wanted` values (twice the capacity when that is
  // more), the kept ones copied over.
  void grow(std::size_t wanted) {
    if (wanted > 0xFFFFFFFFu) qel_util::invariant_stop(kListTooLong);
    const std::size_t capacity =
        std::min<std::size_t>(std::max<std::size_t>(wanted, block_ ? std::size_t{block_->capacity} * 2 : 1), 0xFFFFFFFFu);
    auto* fresh = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(T)));
    fresh->size = block_ ? block_->size : 0;
    fresh->capacity = static_cast<std::uint32_t>(capacity);
    if (block_) std::memcpy(fresh->values(), block_->values(), block_->size * sizeof(T));
    ::operator delete(block_);
    block_ = fresh;
  }

  Block* block_ = nullptr;
};

}  // namespace qel_core::records
