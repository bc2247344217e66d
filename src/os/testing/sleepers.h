// Waiting for threads to fall asleep on a ManualClock before a test moves it.
//
// A move made before the thread sleeps is not one it waits through: the
// thread reads the moved clock and sleeps to a deadline after it, and the
// test's next move no longer reaches that deadline. So a test waits for the
// sleepers first, for as long as a loaded machine under the sanitizers may
// keep a new thread from a core (seconds), not for a count of short sleeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "os/clock/source.h"

namespace os::testing {

inline constexpr std::chrono::seconds kSleepersWait{30};

// Whether `clock` had at least `n` sleepers within kSleepersWait.
inline bool await_sleepers(const clock::ManualClock& clock, size_t n) {
  const auto until = std::chrono::steady_clock::now() + kSleepersWait;
  while (clock.sleepers_for_testing() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace os::testing
