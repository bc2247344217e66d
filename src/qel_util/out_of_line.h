// OutOfLine<T>: a value of T kept in its own heap block.
//
// A variant is as large as its largest alternative, so one rare large
// alternative makes every element of a list of them that large. Holding
// that alternative as OutOfLine<T> makes it one pointer wide; the value
// still behaves as a value: a copy copies the T, equality compares the
// T's, and only the holder owns it.
//
// A moved-from OutOfLine holds nothing (`valueless()`); it may be
// destroyed, assigned to, copied (giving another empty one) or compared
// (equal only to another empty one), but not read.
//
// `held_if<T>(variant)` reads alternative T of a variant whether the
// variant holds T itself or OutOfLine<T>, so readers need not know which
// alternatives are kept out of line.
//
// OptionalBox<T>: the same for an optional field that most records leave
// empty: std::optional<T> is as large as T, the box one pointer. It reads
// and writes as std::optional does (has_value, operator bool, *, ->,
// emplace, reset, assignment of a T or of std::nullopt); a copy copies the
// T, equality compares the T's.
//
// SharedRecord<T>: a read-only value of T held as a shared block, so that
// many holders of equal records (interned by their maker) hold one block
// between them instead of a copy each. An empty holder reads as T{}. Reads
// go through * and ->; assigning a block shares it, assigning a T makes a
// block of its own; `edit()` gives a changeable copy of the current value
// in a new block (blocks may be shared with other threads, so none is
// changed in place). Equality compares the values.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qel_util {

namespace detail {

// A copy of the block's value in a block of its own (none for none).
template <class T>
std::unique_ptr<T> copy_block(const std::unique_ptr<T>& block) {
  return block ? std::make_unique<T>(*block) : nullptr;
}

// Two holders' blocks are equal when both are empty or their values are.
template <class T>
bool same_blocks(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// The default T of a holder that reads as T{} when empty (DefaultBox,
// SharedRecord), made at its first read on any thread and kept for the
// program's life; its address is left in `made` for the reads after it.
// Out of line, so that the holders' reads carry only the load and test.
template <class T>
[[gnu::noinline, gnu::cold]] const T& made_default(std::atomic<const T*>& made) {
  static const T value{};
  made.store(&value, std::memory_order_release);
  return value;
}

}  // namespace detail

template <class T>
class OutOfLine {
 public:
  using value_type = T;

  // Implicit, so that a T goes into a variant of OutOfLine<T> as it went
  // into a variant of T.
  OutOfLine(T value) : value_(std::make_unique<T>(std::move(value))) {}
  OutOfLine(const OutOfLine& other) : value_(detail::copy_block(other.value_)) {}
  OutOfLine(OutOfLine&&) noexcept = default;
  OutOfLine& operator=(const OutOfLine& other) {
    if (this != &other) value_ = detail::copy_block(other.value_);
    return *this;
  }
  OutOfLine& operator=(OutOfLine&&) noexcept = default;
  ~OutOfLine() = default;

  bool valueless() const { return value_ == nullptr; }
  T* get() { return value_.get(); }
  const T* get() const { return value_.get(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const OutOfLine& a, const OutOfLine& b)
    requires std::equality_comparable<T>
  {
    return detail::same_blocks(a.value_, b.value_);
  }

 private:
  std::unique_ptr<T> value_;
};

template <class T>
class OptionalBox {
 public:
  using value_type = T;

  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}
  OptionalBox(T value) : value_(std::make_unique<T>(std::move(value))) {}
  OptionalBox(const OptionalBox& other) : value_(detail::copy_block(other.value_)) {}
  OptionalBox(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this != &other) value_ = detail::copy_block(other.value_);
    return *this;
  }
  OptionalBox& operator=(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  // A held value is assigned in place; an empty box takes a new block.
  OptionalBox& operator=(T value) {
    if (value_) {
      *value_ = std::move(value);
    } else {
      value_ = std::make_unique<T>(std::move(value));
    }
    return *this;
  }
  ~OptionalBox() = default;

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b)
    requires std::equality_comparable<T>
  {
    return detail::same_blocks(a.value_, b.value_);
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.value_; }

 private:
  std::unique_ptr<T> value_;
};

template <class T>
class SharedRecord {
 public:
  using value_type = T;

  SharedRecord() = default;
  SharedRecord(std::shared_ptr<const T> block) : block_(std::move(block)) {}
  SharedRecord(T value) : block_(std::make_shared<const T>(std::move(value))) {}

  const T& operator*() const { return block_ ? *block_ : default_value(); }
  const T* operator->() const { return &**this; }
  // Back to reading as T{}.
  void reset() { block_.reset(); }
  // The shared block; none while the holder reads as T{}.
  const std::shared_ptr<const T>& block() const { return block_; }

  // The current value, copied into a new block that only this holder
  // holds, to change. Each call copies again.
  T& edit() {
    auto own = std::make_shared<T>(**this);
    T& value = *own;
    block_ = std::move(own);
    return value;
  }

  friend bool operator==(const SharedRecord& a, const SharedRecord& b)
    requires std::equality_comparable<T>
  {
    return a.block_ == b.block_ || *a == *b;
  }
  friend bool operator==(const SharedRecord& a, const T& b)
    requires std::equality_comparable<T>
  {
    return *a == b;
  }

 private:
  // Read as DefaultBox's: a load and a test, the default made at the
  // first read.
  [[gnu::always_inline]] static const T& default_value() {
    if (const T* made = made_.load(std::memory_order_acquire)) return *made;
    return detail::made_default<T>(made_);
  }
  static constinit inline std::atomic<const T*> made_{nullptr};
  std::shared_ptr<const T> block_;
};

template <class T, class Variant>
inline constexpr bool holds_out_of_line = false;
template <class T, class... Ts>
inline constexpr bool holds_out_of_line<T, std::variant<Ts...>> = (std::is_same_v<Ts, OutOfLine<T>> || ...);

template <class T, class... Ts>
const T* held_if(const std::variant<Ts...>& v) {
  if constexpr (holds_out_of_line<T, std::variant<Ts...>>) {
    const auto* box = std::get_if<OutOfLine<T>>(&v);
    return box ? box->get() : nullptr;
  } else {
    return std::get_if<T>(&v);
  }
}

template <class T, class... Ts>
T* held_if(std::variant<Ts...>& v) {
  if constexpr (holds_out_of_line<T, std::variant<Ts...>>) {
    auto* box = std::get_if<OutOfLine<T>>(&v);
    return box ? box->get() : nullptr;
  } else {
    return std::get_if<T>(&v);
  }
}

}  // namespace qel_util
