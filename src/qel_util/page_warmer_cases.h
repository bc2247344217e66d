#pragma once

// The two cases of a test of an allocator that hands its next block to the
// page warmer: with the warmer's thread and without it. Included by tests
// only.

#include <vector>

#include "qel_util/page_warmer.h"

namespace qel_util::page_warmer {

// With the warmer (true) only where this process may start one, then
// without it (false).
inline std::vector<bool> cases_for_tests() {
  std::vector<bool> cases;
  if (worth_a_thread(usable_cpus())) cases.push_back(true);
  cases.push_back(false);
  return cases;
}

// Puts a fresh (child) process into one case before its first use of the
// warmer: refuses the thread for the case without it. False when the
// process's warmer does not then match the case.
inline bool enter_case_for_tests(bool warmer) noexcept {
  if (!warmer) refuse_start_for_tests();
  return available() == warmer;
}

}  // namespace qel_util::page_warmer
