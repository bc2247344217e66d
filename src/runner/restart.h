// The restart hand-over: a relaunched instance finds the process id of the
// instance it replaces in QEL_RESTART_AFTER and waits for it to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runner {

inline constexpr std::string_view kRestartVariable = "QEL_RESTART_AFTER";
inline constexpr uint32_t kRestartWaitMs = 10'000;
inline constexpr const char* kWaitingForRestarted = "waiting for process {} to end: this instance restarts it";

// A decimal process id with Unicode white space around it and an optional
// "+"; nullopt for anything else or a value above 4,294,967,295.
std::optional<uint32_t> parse_process_id(std::string_view text);

// Reads the variable; for a valid id removes it and waits up to `wait_ms`
// for that process (at once when it cannot be opened). An invalid value
// stays set. Answers the id waited for, if any.
std::optional<uint32_t> restart_hand_over(uint32_t wait_ms = kRestartWaitMs);

}  // namespace runner
