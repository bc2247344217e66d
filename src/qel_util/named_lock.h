// A mutex with a name that remembers a holder's failure: a guard left by an
// exception marks the lock broken, and the next taker stops its thread with
// "{name}: broken by a holder that failed while holding it". Used where a
// lock shared between threads guards an invariant that a failed holder may
// have left half done.
#pragma once

#include <mutex>
#include <string_view>

namespace qel_util {

inline constexpr std::string_view kBrokenLock = "{}: broken by a holder that failed while holding it";

class NamedLock {
 public:
  explicit NamedLock(std::string_view name) : name_(name) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  class Guard {
   public:
    explicit Guard(NamedLock& lock);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    NamedLock& lock_;
    int exceptions_;
  };
  // Stops the thread when the lock is broken.
  [[nodiscard]] Guard take() { return Guard(*this); }
  std::string_view name() const { return name_; }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  std::string_view name_;
};

}  // namespace qel_util
