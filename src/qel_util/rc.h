// Rc<T>: a reference-counted pointer without atomics, for records that live on
// one thread (the engine thread's nodes, component instances, services).
//
// The count is intrusive: T derives from RcCounted. Copying an Rc costs one
// non-atomic increment. An Rc must never cross threads; records that do use
// std::shared_ptr. A T that is held as Rc<Base> must give Base a virtual
// destructor. Objects of a class derived from RcWeakCounted may also be
// held by WeakRc, which does not keep them alive.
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

// The mark a weakly held object shares with its weak references: it stays
// while one of them holds it and says whether the object still lives.
class RcLife : public RcCounted {
 public:
  bool alive = true;
};

// An RcCounted whose objects WeakRc may hold. The life mark is made by the
// first weak reference, so objects nobody holds weakly pay one pointer.
class RcWeakCounted : public RcCounted {
 public:
  RcWeakCounted() = default;
  RcWeakCounted(const RcWeakCounted&) : RcCounted() {}
  RcWeakCounted& operator=(const RcWeakCounted&) { return *this; }

 protected:
  ~RcWeakCounted() {
    if (life_) life_->alive = false;
  }

 private:
  template <class T>
  friend class WeakRc;
  mutable Rc<RcLife> life_;
};

// A reference that does not keep its object alive: `lock` answers a strong
// reference while the object lives and none once it was released (also
// while its destructor runs). Same thread as the object, like Rc.
template <class T>
class WeakRc {
 public:
  WeakRc() = default;
  explicit WeakRc(T* p) : p_(p) {
    if (p_ == nullptr) return;
    if (!p_->life_) p_->life_ = Rc<RcLife>::make();
    life_ = p_->life_;
  }
  explicit WeakRc(const Rc<T>& strong) : WeakRc(strong.get()) {}

  bool alive() const { return life_ && life_->alive && p_->rc_count() > 0; }
  Rc<T> lock() const { return alive() ? Rc<T>(p_) : Rc<T>(); }
  // Whether this refers to `p` while it lives.
  bool refers_to(const T* p) const { return p != nullptr && p_ == p && alive(); }

 private:
  T* p_ = nullptr;
  Rc<RcLife> life_;
};

}  // namespace qel_util
