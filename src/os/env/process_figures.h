// Figures of this process that statistics and the idle trim read: CPU
// times, the working set, and giving memory back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "os/testing/fault.h"

namespace os::env {

// Fails process_times ("times") and working_set_bytes ("working_set").
inline constexpr os::testing::FaultPoint kFaultProcessFigures{"os::env::process_figures"};

struct ProcessTimes {
  std::chrono::nanoseconds kernel{0};
  std::chrono::nanoseconds user{0};
};
std::optional<ProcessTimes> process_times();
// The resident set in bytes.
std::optional<uint64_t> working_set_bytes();
// Gives freed heap memory back to the system; answers whether it ran.
// Counted for tests.
bool compact_heap();
uint32_t compact_count_for_testing();
// Empties the working set as far as the system lets a process (here: the
// same heap release); counted for tests.
bool trim_working_set();
uint32_t trim_count_for_testing();

}  // namespace os::env
