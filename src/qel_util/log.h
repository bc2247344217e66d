// The logging interface every module uses.
//
// A record has a level, a target (the emitting module's path, such as
// "qel_core::reactive", or "js" for the script's console), a message
// and a source location. One process-wide Logger, installed once at start-up,
// decides which records pass and where they go; before it is installed
// records go nowhere.
//
//   QEL_WARN("qel_engine::logging", "{} is not a filter", name);
//
// A record more verbose than the global maximum level costs one relaxed
// atomic load; the message is formatted only when the logger takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <source_location>
#include <string_view>

#include <fmt/core.h>

namespace qel_util::log {

// From most to least severe; Off is only a maximum level.
enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::source_location location;
};

class Logger {
 public:
  virtual ~Logger() = default;
  // Whether a record of this level and target would pass (without any filter
  // on the message text).
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() {}
};

// Installs the process's logger; only the first call takes effect, later ones
// return false. The logger must outlive every thread that logs.
bool set_logger(Logger* logger, Level max_level);
Logger* logger();

namespace detail {
inline std::atomic<uint8_t> g_max_level{0};
inline std::atomic<Logger*> g_logger{nullptr};
void emit(Level level, std::string_view target, std::source_location where,
          fmt::string_view format, fmt::format_args args);
}  // namespace detail

inline Level max_level() {
  return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed));
}

// The cheap test callers make before building a record.
inline bool would_log(Level level, std::string_view target) {
  if (static_cast<uint8_t>(level) > detail::g_max_level.load(std::memory_order_relaxed)) return false;
  Logger* l = detail::g_logger.load(std::memory_order_acquire);
  return l != nullptr && l->enabled(level, target);
}

template <class... Args>
void write(Level level, std::string_view target, std::source_location where,
           fmt::format_string<Args...> format, Args&&... args) {
  detail::emit(level, target, where, format, fmt::make_format_args(args...));
}

// For tests: forgets the installed logger.
void reset_for_testing();

}  // namespace qel_util::log

#define QEL_LOG(level, target, ...)                                                          \
  do {                                                                                       \
    if (::qel_util::log::would_log(level, target))                                           \
      ::qel_util::log::write(level, target, std::source_location::current(), __VA_ARGS__);   \
  } while (0)

#define QEL_ERROR(target, ...) QEL_LOG(::qel_util::log::Level::Error, target, __VA_ARGS__)
#define QEL_WARN(target, ...) QEL_LOG(::qel_util::log::Level::Warn, target, __VA_ARGS__)
#define QEL_INFO(target, ...) QEL_LOG(::qel_util::log::Level::Info, target, __VA_ARGS__)
#define QEL_DEBUG(target, ...) QEL_LOG(::qel_util::log::Level::Debug, target, __VA_ARGS__)
#define QEL_TRACE(target, ...) QEL_LOG(::qel_util::log::Level::Trace, target, __VA_ARGS__)
