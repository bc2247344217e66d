// Shared ownership of objects whose lifetime callers observe.
//
// An object that both its creator and a service of the layer hold (a waitable
// registered with the wait service, a text host held by the editing service)
// derives from RefCounted and travels as Ref<T>. The count is atomic, so a
// Ref may be copied and dropped on any thread; the object is deleted when the
// last reference goes. A new object starts with one reference, which its
// creator adopts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace os {

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Both answer the count after the change.
  uint32_t add_ref() const { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t release() const {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  uint32_t ref_count_for_testing() const { return refs_.load(std::memory_order_acquire); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  mutable std::atomic<uint32_t> refs_{1};
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: an empty reference, as with pointers
  Ref(const Ref& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->add_ref();
  }
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  Ref(Ref<U> other) : ptr_(other.detach()) {}  // NOLINT: implicit upcast, as with pointers
  ~Ref() { reset(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  // Takes over a reference the caller already holds (a new object's first).
  static Ref adopt(T* ptr) { return Ref(ptr); }
  // Adds a reference of its own.
  static Ref retain(T* ptr) {
    if (ptr) ptr->add_ref();
    return Ref(ptr);
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  void reset() {
    if (T* p = std::exchange(ptr_, nullptr)) p->release();
  }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(ptr_, nullptr); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }

 private:
  explicit Ref(T* ptr) : ptr_(ptr) {}
  T* ptr_ = nullptr;
};

template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace os
