// DefaultBox<T>: a changeable value of T that most holders leave at T{},
// kept in a block of its own once it is set. An empty box reads as T{}
// through * and ->; assigning a T makes the block (an empty box given T{}
// stays empty) or assigns into the one held, so a reference read from a
// box that holds a block stays good across assignments; `edit()` gives the
// held value to change in place, making the block first. A copy copies
// the T, equality compares the values.
#pragma once

#include <utility>

#include "qel_util/out_of_line.h"

namespace qel_util {

template <class T>
class DefaultBox {
 public:
  using value_type = T;

  DefaultBox() = default;
  DefaultBox(T value) { *this = std::move(value); }
  DefaultBox& operator=(T value) {
    if (value_ || !(value == default_value())) value_ = std::move(value);
    return *this;
  }

  const T& operator*() const { return value_ ? *value_ : default_value(); }
  const T* operator->() const { return &**this; }
  T& edit() {
    if (!value_) value_.emplace();
    return *value_;
  }
  // Back to reading as T{}, without a block.
  void reset() { value_.reset(); }
  bool holds_block() const { return value_.has_value(); }

  friend bool operator==(const DefaultBox& a, const DefaultBox& b) { return *a == *b; }
  friend bool operator==(const DefaultBox& a, const T& b) { return *a == b; }

 private:
  // An empty box's read is a load of the default's address and a test,
  // with no call: a frame reads the default side record of each of tens
  // of thousands of views several times. The default is made at the first
  // read (`detail::made_default`), which leaves its address here; a
  // constant null until then, so the program's start runs nothing for it.
  [[gnu::always_inline]] static const T& default_value() {
    if (const T* made = made_.load(std::memory_order_acquire)) return *made;
    return detail::made_default<T>(made_);
  }
  static constinit inline std::atomic<const T*> made_{nullptr};
  // Its copies and moves are the box's.
  OptionalBox<T> value_;
};

}  // namespace qel_util
