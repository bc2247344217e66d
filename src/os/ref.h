// Intrusive, atomically counted objects: the lifetime model of the layer's
// object interfaces (fonts, layouts, inline objects, renderers' sinks).
//
// An object derives from RefCounted and starts with a count of 1, owned by
// whoever made it; `Ref<T>::adopt` takes over that first count, `retain`
// adds one. The count is atomic because objects travel between threads (a
// font face made on the engine thread is drawn on the UI thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace os {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  uint32_t add_ref() const { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t release() const {
    uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  uint32_t ref_count_for_testing() const { return count_.load(std::memory_order_acquire); }

 protected:
  virtual ~RefCounted() = default;

 private:
  mutable std::atomic<uint32_t> count_{1};
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes over the count the caller owns (the first one of a new object).
  static Ref adopt(T* object) { return Ref(object); }
  // Adds a count of its own.
  static Ref retain(T* object) {
    if (object) object->add_ref();
    return Ref(object);
  }
  template <class U>
  Ref(const Ref<U>& other) : object_(other.get()) {
    if (object_) object_->add_ref();
  }
  template <class U>
  Ref(Ref<U>&& other) : object_(other.leak()) {}
  Ref(const Ref& other) : object_(other.object_) {
    if (object_) object_->add_ref();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives up the count without releasing it.
  T* leak() { return std::exchange(object_, nullptr); }
  friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Makes a new object and adopts its first count.
template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace os
