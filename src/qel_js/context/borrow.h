// BorrowCell<T>: a slot of an engine-thread record that is borrowed for use,
// shared (many readers) or exclusive (one writer). A conflicting borrow is a
// broken invariant and stops the thread: the host's tables are never used
// re-entrantly, and this makes a violation loud instead of corrupting them.
#pragma once

#include <cstdint>
#include <utility>

#include "qel_util/panic.h"

namespace qel_js::inline context::borrow {

inline constexpr const char* kAlreadyMutablyBorrowed = "already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "already borrowed";

template <class T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  class Ref {
   public:
    explicit Ref(const BorrowCell& cell) : cell_(&cell) {
      if (cell.state_ < 0) qel_util::invariant_stop(kAlreadyMutablyBorrowed);
      ++cell.state_;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { --cell_->state_; }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    const BorrowCell* cell_;
  };

  class RefMut {
   public:
    explicit RefMut(BorrowCell& cell) : cell_(&cell) {
      if (cell.state_ != 0) qel_util::invariant_stop(kAlreadyBorrowed);
      cell.state_ = -1;
    }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { cell_->state_ = 0; }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  Ref borrow() const { return Ref(*this); }
  RefMut borrow_mut() { return RefMut(*this); }
  // Moves the value out under an exclusive borrow, leaving a default one.
  T take() {
    RefMut r(*this);
    return std::exchange(*r, T{});
  }
  void replace(T value) {
    T old;
    {
      RefMut r(*this);
      old = std::exchange(*r, std::move(value));
    }
    // `old` is released after the borrow ends: its destructor may run code
    // that borrows this cell again.
  }
  bool is_borrowed() const { return state_ != 0; }
  bool is_borrowed_mut() const { return state_ < 0; }

 private:
  T value_{};
  // >0: shared borrows; -1: exclusive; 0: free.
  mutable int32_t state_ = 0;
};

}  // namespace qel_js::context::borrow
