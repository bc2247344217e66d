/*
 * Detects a failed holder by comparing the uncaught exceptions at the guard's start and end.
 */
#include "qel_util/named_lock.h"

#include <exception>

#include <fmt/format.h>

#include "qel_util/panic.h"

namespace qel_util {

NamedLock::Guard::Guard(NamedLock& lock) : lock_(lock), exceptions_(std::uncaught_exceptions()) {
  lock_.mutex_.lock();
  if (lock_.broken_) {
    // Unlocked by hand: a constructor that throws gets no destructor call.
    lock_.mutex_.unlock();
    invariant_stop(fmt::format(fmt::runtime(kBrokenLock), lock_.name_));
  }
}

NamedLock::Guard::~Guard() {
  // Comparing counts lets a guard taken during unwinding still end normally.
  if (std::uncaught_exceptions() > exceptions_) lock_.broken_ = true;
  lock_.mutex_.unlock();
}

}  // namespace qel_util
