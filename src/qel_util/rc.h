// Rc<T>: a reference-counted pointer without atomics, for records that live on
// one thread (the engine thread's nodes, component instances, services).
//
// The count is intrusive: T derives from RcCounted. Copying an Rc costs one
// non-atomic increment. An Rc must never cross threads; records that do use
// std::shared_ptr. A T that is held as Rc<Base> must give Base a virtual
// destructor.
#pragma once

#include <cstdint>
#include <utility>

namespace qel_util {

class RcCounted {
 public:
  RcCounted() = default;
  RcCounted(const RcCounted&) {}
  RcCounted& operator=(const RcCounted&) { return *this; }
  uint32_t rc_count() const { return rc_count_; }

 protected:
  ~RcCounted() = default;

 private:
  template <class T>
  friend class Rc;
  mutable uint32_t rc_count_ = 0;
};

template <class T>
class Rc {
 public:
  Rc() = default;
  Rc(std::nullptr_t) {}
  // Takes a reference on an object that is already counted (or new).
  explicit Rc(T* p) : p_(p) { retain(); }
  Rc(const Rc& o) : p_(o.p_) { retain(); }
  Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Rc(const Rc<U>& o) : p_(o.get()) { retain(); }
  template <class U>
  Rc(Rc<U>&& o) noexcept : p_(o.leak()) {}
  ~Rc() { release(); }

  Rc& operator=(Rc o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  template <class... Args>
  static Rc make(Args&&... args) {
    return Rc(new T(std::forward<Args>(args)...));
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  uint32_t use_count() const { return p_ ? p_->rc_count_ : 0; }
  void reset() { Rc().swap(*this); }
  void swap(Rc& o) noexcept { std::swap(p_, o.p_); }

  // Gives up ownership without releasing; for conversions between Rc types.
  T* leak() { return std::exchange(p_, nullptr); }

  friend bool operator==(const Rc& a, const Rc& b) { return a.p_ == b.p_; }
  friend bool operator==(const Rc& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  void retain() {
    if (p_) ++p_->rc_count_;
  }
  void release() {
    if (p_ && --p_->rc_count_ == 0) delete p_;
  }

  T* p_ = nullptr;
};

}  // namespace qel_util
