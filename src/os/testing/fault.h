// Fault points: how tests make a call of the operating-system layer fail.
//
// A module names each point it offers as a FaultPoint constant (for example
// os::registry::kFaultDeleteTree). A test arms a point for the next `count`
// calls, optionally only for calls about one subject (a key path, a window, a
// file name; compared ASCII case-insensitively); the armed call then returns
// `code` instead of doing its work. When nothing is armed a check costs one
// relaxed atomic load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os::testing {

struct FaultPoint {
  std::string_view name;
};

struct FaultFilter {
  // Empty: every subject.
  std::string subject;
};

void fail_next(FaultPoint point, uint32_t count, uint32_t code, FaultFilter filter = {});
void clear_faults();

// For modules: whether any point is armed (one relaxed load), so that a
// call can skip preparing its subjects.
bool any_armed();

// For modules: when the point is armed for this subject, uses up one of its
// calls and answers the code to return.
std::optional<uint32_t> take_fault(FaultPoint point, std::string_view subject);

}  // namespace os::testing
