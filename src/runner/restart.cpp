/*
 * Blocks a starting process until the process named in its environment has ended or the time limit
 * passes. The parser gates every effect: while it answers nullopt, nothing is removed, logged or
 * waited for.
 */
#include "runner/restart.h"

#include "os/env/env.h"
#include "os/process/process.h"
#include "qel_util/log.h"
#include "qel_util/white_space.h"

namespace runner {
namespace {

constexpr std::string_view kLogTarget = "runner";

}  // namespace

std::optional<uint32_t> parse_process_id(std::string_view text) {
  std::string_view digits = qel_util::white_space::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the multiplication cannot wrap 64 bits: 99999999999999999999 is
    // refused at its tenth digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> restart_hand_over(uint32_t wait_ms) {
  const os::env::Read read = os::env::get(kRestartVariable);
  if (!read.has_value()) return std::nullopt;
  const auto pid = parse_process_id(read.value);
  if (!pid) return std::nullopt;
  // Comes before the open, so the variable goes even when the process cannot be opened. Call this
  // before starting threads.
  os::env::remove_before_threads(kRestartVariable);
  QEL_DEBUG(kLogTarget, kWaitingForRestarted, *pid);
  auto process = os::process::open_process(*pid);
  if (!process) return pid;  // already ended, or not ours to watch: go on at once
  process->wait(wait_ms);    // running out of time is no error
  return pid;
}

}  // namespace runner
