/*
 * Installs the one process-wide logger and hands it finished records. The macros ask would_log
 * first and reach emit through write, so formatting is paid for only after the logger has agreed.
 */
#include "qel_util/log.h"

#include <fmt/format.h>

namespace qel_util::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "OFF";
}

// The exchange succeeds only from null, so a later caller returns before it can touch the level.
// Until the level is stored it stays at 0, and would_log turns every record away.
bool set_logger(Logger* l, Level max) {
  Logger* expected = nullptr;
  if (!detail::g_logger.compare_exchange_strong(expected, l, std::memory_order_acq_rel)) return false;
  detail::g_max_level.store(static_cast<uint8_t>(max), std::memory_order_relaxed);
  return true;
}

Logger* logger() { return detail::g_logger.load(std::memory_order_acquire); }

void reset_for_testing() {
  detail::g_logger.store(nullptr, std::memory_order_release);
  detail::g_max_level.store(0, std::memory_order_relaxed);
}

namespace detail {
void emit(Level level, std::string_view target, std::source_location where,
          fmt::string_view format, fmt::format_args args) {
  // Loaded and tested again, since write can be called without would_log.
  Logger* l = g_logger.load(std::memory_order_acquire);
  if (l == nullptr) return;
  fmt::memory_buffer buffer;
  fmt::vformat_to(std::back_inserter(buffer), format, args);
  // The message views the local buffer, so a logger that keeps it must copy it before returning.
  l->log(Record{level, target, std::string_view(buffer.data(), buffer.size()), where});
}
}  // namespace detail

}  // namespace qel_util::log
