// The runner's one process-wide logger.
//
// `init` is called once, on the main thread, by the start-up configuration
// step, before the bundle is loaded. It builds a `Logger` from a `LogConfig`,
// installs it behind the logging interface of qel_util/log.h with its global
// maximum level, publishes the log file's path, and installs the crash
// handlers: a panic hook that writes the crash record to the log file and
// then calls the hook it replaced, a std::terminate handler that turns an
// escaping exception into a panic, and handlers for the fatal signals.
//
// Which records pass:
//   - without directive text, the default rule: ERROR and WARN for every
//     target, INFO for the target "js" (or for every target in development,
//     when the application directory came from QEL_APP_DIR);
//   - with directive text (the value of QEL_LOG), the directives:
//     "qel_core=debug,warn/timeout" gives DEBUG to targets starting with
//     "qel_core", WARN to every other target, and keeps only messages that
//     contain "timeout".
// A record that passes is written as one line to "app.log" in the log
// directory (rotated at 5 MiB into "app.1.log" .. "app.3.log") and handed to
// the sink. Once installed, the logger is never replaced nor destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_util/error.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_engine::logging {

// The environment variable that holds the directive text.
inline constexpr std::string_view kFilterVariable = "QEL_LOG";
// The log target of this module.
inline constexpr std::string_view kLogTarget = "qel_engine::logging";
// Said once on the terminal (the sink) when the log file first fails: the
// lines are otherwise dropped without a trace.
inline constexpr std::string_view kLogFileNotRegular = "it is not a regular file";
inline constexpr const char* kLogFileUnwritable =
    "the log file {} cannot be written ({}): log lines reach the terminal only, and the file is tried again every 30 "
    "seconds";

struct LogConfig {
  // The log directory; without one nothing is written to a file.
  std::optional<std::filesystem::path> log_dir;
  // Called with every record that passes, on the thread that logs it (any
  // thread), outside the file lock.
  std::function<void(const qel_util::log::Record&)> sink;
  // Set when the application directory was given through QEL_APP_DIR.
  bool dev = false;
  // The directive text, when the filter variable is set.
  std::optional<std::string> directives;
};

// Builds and installs the process's logger and its crash handlers. Runs once
// per process; a later call drops what it was given and does nothing.
void init(LogConfig config);

// The log file ("app.log" in the log directory), once `init` has run with a
// log directory; nullopt before that or without one.
std::optional<std::filesystem::path> log_file_path();

// ---------------------------------------------------------------------------
// Directives

// A maximum level for the targets that start with `name` (for every target
// when `name` is absent).
struct LogDirective {
  std::optional<std::string> name;
  qel_util::log::Level level = qel_util::log::Level::Error;
  friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

struct DirectiveFilter {
  // At most one directive per name (the last one given), never empty.
  std::vector<LogDirective> directives;
  // Text that every message must contain.
  std::optional<std::string> message_filter;
};

// Parses directive text: comma-separated items, each "target=level", a bare
// level (for every target) or a bare target (every level for it); level
// names are off, error, warn, info, debug and trace in any letter case; a
// "/" ends the list and the rest of the text is the message filter. Text
// without any directive allows errors only, for every target. The error
// describes the first faulty item.
qel_util::Result<DirectiveFilter> parse_directives(std::string_view text);

// Which levels pass for which target: the default rule or a directive list.
class LevelRule {
 public:
  static LevelRule default_rule(bool dev);
  static LevelRule from_directives(std::vector<LogDirective> directives);

  // The directive with the longest name that is a prefix of `target`
  // decides; a target that no directive matches passes nothing.
  bool enabled(qel_util::log::Level level, std::string_view target) const;
  // The most verbose level that can pass for some target.
  qel_util::log::Level max_level() const;
  bool is_default() const { return is_default_; }

 private:
  bool is_default_ = true;
  bool dev_ = false;
  // Sorted by name length, longest first.
  std::vector<LogDirective> directives_;
};

// ---------------------------------------------------------------------------
// Timestamps

// "2024-05-01T09:03:07.250Z": UTC, milliseconds truncated, the year with at
// least 4 digits; instants before 1970 print as the start of 1970.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// The same, written to `out` without allocating (safe in a signal handler);
// returns the length written.
inline constexpr size_t kTimestampCapacity = 40;
size_t format_timestamp_to(std::chrono::sys_time<std::chrono::milliseconds> time,
                           std::span<char, kTimestampCapacity> out);

// ---------------------------------------------------------------------------
// The log file

inline constexpr std::string_view kLogFileName = "app.log";
inline constexpr std::string_view kRotatedFileNames[3] = {"app.1.log", "app.2.log", "app.3.log"};
// "app.log" is rotated before a line that would take it past this size.
inline constexpr uint64_t kRotateSize = 5'242'880;
// After a failure, no line is written for this long.
inline constexpr std::chrono::seconds kRetryDelay{30};

// An owned file descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { reset(); }
  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// The file state; guarded by the logger's file mutex.
struct LogFile {
  explicit LogFile(std::filesystem::path dir);

  std::filesystem::path dir;
  // Valid while the file is open.
  FileHandle handle;
  // The folder the open file lies in, opened through its parent, where the
  // rotation renames and removes the old files.
  FileHandle folder;
  // Bytes in the open file: its length when opened plus what was written.
  uint64_t size = 0;
  // No line is attempted before this instant.
  std::optional<std::chrono::steady_clock::time_point> retry_after;
  // The errno of the first failure; 0 when no call failed (the name holds
  // something other than a regular file).
  int first_failure = 0;
  bool failed = false;

  // "app.log", then "app.1.log" .. "app.3.log" in `dir`, and the folder's
  // parent and its own name, as strings so that the fatal-signal path can
  // use them without allocating.
  std::string paths[4];
  std::string parent;
  std::string name;
};

// Writes one line (ending in a line feed) to the file at the monotonic
// instant `now`: opens "app.log" when needed (creating the directory),
// rotates first when the line would take a non-empty file past kRotateSize,
// and on any failure drops the line, closes the file and pauses writing for
// kRetryDelay. The failure is kept in `failed` and `first_failure`, for
// the logger to say once.
void write_line(LogFile& file, std::string_view line, std::chrono::steady_clock::time_point now);

// ---------------------------------------------------------------------------
// The logger

class Logger final : public qel_util::log::Logger {
 public:
  explicit Logger(LogConfig config);

  bool enabled(qel_util::log::Level level, std::string_view target) const override;
  // Filters the record, writes its line to the file and calls the sink.
  void log(const qel_util::log::Record& record) override;
  // Each line is written through at once; nothing to flush.
  void flush() override {}

  qel_util::log::Level max_level() const { return levels_.max_level(); }
  const LevelRule& levels() const { return levels_; }
  bool file_enabled() const { return file_path_.has_value(); }
  // The log file's path when a directory was given.
  const std::optional<std::filesystem::path>& file_path() const { return file_path_; }
  const std::optional<std::string>& message_filter() const { return message_filter_; }
  // Why the directive text was refused, when it was.
  const std::optional<std::string>& filter_error() const { return filter_error_; }

  // Writes "{timestamp} ERROR panic: {crash_text}\n" without the level rule
  // or the message filter. The file mutex is only tried (kPanicLockTries
  // times, kPanicLockSleep apart), so a thread that crashed while holding it
  // cannot deadlock here; the record is then skipped.
  void write_panic_record(std::string_view crash_text);

  // The crash record of a fatal signal; async-signal-safe apart from reading
  // the thread's name (short names need no allocation).
  void write_signal_record(int signal) noexcept;

  // Holds the file mutex, as a thread that crashed while writing would.
  std::unique_lock<std::mutex> lock_file_for_testing() { return std::unique_lock(file_mutex_); }

  static constexpr int kPanicLockTries = 100;
  static constexpr std::chrono::milliseconds kPanicLockSleep{1};

 private:
  bool lock_for_crash(std::unique_lock<std::mutex>& lock) noexcept;

  // Set exactly when there is a file to write.
  std::optional<std::filesystem::path> file_path_;
  std::mutex file_mutex_;
  LogFile file_;
  LevelRule levels_;
  std::optional<std::string> message_filter_;
  std::optional<std::string> filter_error_;
  std::function<void(const qel_util::log::Record&)> sink_;
  // The file's first failure has been said through the sink.
  bool failure_said_ = false;  // guarded by file_mutex_
};

// The panic hook that `init` installs: writes the crash record of `logger`
// (when it has a file) and then calls `previous` with the same information.
qel_util::panic::Hook make_panic_hook(Logger& logger, qel_util::panic::Hook previous);

// The payload text for an exception that ends the program: what() of a
// std::exception, the text of a thrown string, otherwise kNonTextPayload.
inline constexpr std::string_view kNonTextPayload = "Box<dyn Any>";
std::string_view exception_payload(const std::exception_ptr& exception);

}  // namespace qel_engine::logging
