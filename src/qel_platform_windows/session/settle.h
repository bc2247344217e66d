// The short settle before the session ends: when no hold applies, the main
// window tells the engine that the session ends (a Settle whose callback
// answers through a one-message channel) and waits up to 500 ms for the
// answer before it answers Windows. An engine that does not answer in time
// (or is gone) gets the warning "the app did not settle in 500 ms before the
// session ended"; a later answer finds its receiver gone and is discarded.
#pragma once

#include <chrono>
#include <string_view>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::session {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::session";
inline constexpr const char* kDidNotSettle = "the app did not settle in {} ms before the session ended";
inline constexpr std::chrono::milliseconds kSettleWait{500};

// Answers whether the engine answered in time.
bool settle_before_end(surface::Surface& surface);

}  // namespace qel_platform_windows::session
