// RecentRecords: the last few shared records made of one type, so that a
// record equal to one of them is answered with the kept one instead of a new
// allocation. A page of many elements styled alike makes the same paint and
// transform record for each; the view updates and the UI thread's views then
// hold one record between them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace qel_core::records {

template <class T, std::size_t N = 16>
class RecentRecords {
 public:
  // The kept record equal to `value`, or a new one made from it, which then
  // replaces the oldest kept one.
  std::shared_ptr<const T> share(T&& value) {
    for (const std::shared_ptr<const T>& kept : kept_) {
      if (kept && *kept == value) return kept;
    }
    std::shared_ptr<const T> made = std::make_shared<const T>(std::move(value));
    kept_[next_] = made;
    next_ = (next_ + 1) % N;
    return made;
  }

 private:
  std::array<std::shared_ptr<const T>, N> kept_{};
  std::size_t next_ = 0;
};

}  // namespace qel_core::records
