#include "qel_engine/logging.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <fmt/format.h>

#include "qel_util/thread.h"

namespace qel_engine::logging {
namespace {

using qel_util::log::Level;
using qel_util::log::Record;

// ---------------------------------------------------------------------------
// Directive faults and fixed texts

constexpr char kTooManyEquals[] = "'{}' has more than one '='";
constexpr char kNoTarget[] = "'{}' names no target before '='";
constexpr char kNoLevel[] = "'{}' names no level after '='";
constexpr char kNotALevel[] = "'{}' in '{}' is not a level (off, error, warn, info, debug, trace)";
constexpr char kFilterWarning[] = "{} is not a filter ({}); the default levels apply";

// The log line: timestamp, level padded to 5, target, message.
constexpr char kLineFormat[] = "{} {:5} {}: {}\n";
constexpr char kPanicLineFormat[] = "{} ERROR panic: {}\n";

// What the crash record of a fatal signal says, in the form of the crash
// text of qel_util/panic.h (the location of a signal is not known).
constexpr std::string_view kPanicPrefix = " ERROR panic: thread '";
constexpr std::string_view kSignalLocation = "' panicked at <unknown>:0:0:\nfatal signal ";
constexpr std::string_view kBacktraceHeading = "\nstack backtrace:\n";

constexpr int kMaxBacktraceFrames = 64;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::optional<Level> parse_level(std::string_view word) {
  struct Name {
    std::string_view name;
    Level level;
  };
  static constexpr Name kNames[] = {{"off", Level::Off},     {"error", Level::Error},
                                    {"warn", Level::Warn},   {"info", Level::Info},
                                    {"debug", Level::Debug}, {"trace", Level::Trace}};
  for (const Name& n : kNames) {
    if (n.name.size() != word.size()) continue;
    bool same = std::equal(word.begin(), word.end(), n.name.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    if (same) return n.level;
  }
  return std::nullopt;
}

// The last directive for a name replaces an earlier one.
void add_directive(std::vector<LogDirective>& list, LogDirective directive) {
  std::erase_if(list, [&](const LogDirective& d) { return d.name == directive.name; });
  list.push_back(std::move(directive));
}

// ---------------------------------------------------------------------------
// The file

void append_digits(std::span<char, kTimestampCapacity> out, size_t& at, uint64_t value,
                   int min_width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < min_width; ++i) out[at++] = '0';
  while (count > 0) out[at++] = digits[--count];
}

bool write_all(int fd, const char* data, size_t length) noexcept {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Step 6 of writing a line: the file is closed and writing pauses.
void fail(LogFile& file, std::chrono::steady_clock::time_point now) noexcept {
  if (!file.failed) {
    file.failed = true;
    file.first_failure = errno;
  }
  file.handle.reset();
  file.retry_after = now + kRetryDelay;
}

// Creates a directory and its missing parents with mkdir alone, which
// neither allocates nor locks, for the fatal-signal path. Failures show when
// the file is opened.
void make_directories_in_signal(std::string_view dir) noexcept {
  char buffer[4096];
  if (dir.empty() || dir.size() >= sizeof buffer) return;
  std::memcpy(buffer, dir.data(), dir.size());
  buffer[dir.size()] = '\0';
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && buffer[i] != '/') continue;
    char kept = buffer[i];
    buffer[i] = '\0';
    ::mkdir(buffer, 0755);
    buffer[i] = kept;
  }
}

// Opens "app.log" for appending, creating it and its directory when
// missing. `in_signal` avoids what allocates. The folder lies among the
// app's own files, which an app may be granted to write: it is opened
// through its parent and the file beneath it, a link in the place of
// either never followed, so no line goes to a file elsewhere and no
// rotation renames or removes files elsewhere. Only a regular file takes
// lines: a named pipe in the file's place is not waited on (O_NONBLOCK,
// which a regular file's writes ignore) and is refused with anything else.
bool open_file(LogFile& file, bool in_signal) {
  if (in_signal) {
    std::string_view log_path = file.paths[0];
    make_directories_in_signal(log_path.substr(0, log_path.size() - kLogFileName.size()));
  } else {
    std::error_code ec;
    std::filesystem::create_directories(file.dir, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
  }
  const FileHandle parent(::open(file.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return false;
  FileHandle folder(::openat(parent.get(), file.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return false;
  FileHandle handle(::openat(folder.get(), kLogFileName.data(),
                             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!handle.valid()) return false;
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = 0;  // no call failed: the name is not a regular file
    return false;
  }
  file.folder = std::move(folder);
  file.handle = std::move(handle);
  file.size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Closes the file and shifts the old files by one: "app.3.log" goes,
// "app.2.log" becomes "app.3.log", "app.1.log" "app.2.log", and "app.log"
// "app.1.log". Missing files are skipped.
bool rotate(LogFile& file) noexcept {
  file.handle.reset();
  const int folder = file.folder.get();
  const char* const names[4] = {kLogFileName.data(), kRotatedFileNames[0].data(), kRotatedFileNames[1].data(),
                                kRotatedFileNames[2].data()};
  if (::unlinkat(folder, names[3], 0) != 0 && errno != ENOENT) return false;
  for (int i = 2; i >= 0; --i) {
    if (::renameat(folder, names[i], folder, names[i + 1]) != 0 && errno != ENOENT) return false;
  }
  return true;
}

// Steps 1 to 3 of writing a line of `length` bytes: true when the file is
// open and has room for it.
bool prepare(LogFile& file, uint64_t length, std::chrono::steady_clock::time_point now,
             bool in_signal) {
  if (file.retry_after) {
    if (now < *file.retry_after) return false;
    file.retry_after.reset();
  }
  if (!file.handle.valid() && !open_file(file, in_signal)) {
    fail(file, now);
    return false;
  }
  if (file.size != 0 && file.size + length > kRotateSize) {
    if (!rotate(file) || !open_file(file, in_signal)) {
      fail(file, now);
      return false;
    }
  }
  return true;
}

struct FrameWalk {
  void** frames;
  int capacity;
  int count;  // -1 until the walker's own frame has been passed
};

_Unwind_Reason_Code record_frame(_Unwind_Context* context, void* walk_arg) {
  auto* walk = static_cast<FrameWalk*>(walk_arg);
  const uintptr_t ip = _Unwind_GetIP(context);
  if (walk->count >= 0) {
    if (ip == 0) return _URC_END_OF_STACK;
    walk->frames[walk->count] = reinterpret_cast<void*>(ip);
  }
  return ++walk->count == walk->capacity ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// The return addresses of the calling thread's stack, its caller's frame
// first, as glibc's backtrace() gives them. The unwinder is the one linked
// into the program: glibc's backtrace() would open the shared unwinder
// library on its first call (a library the runner, which links its unwinder
// statically, otherwise never maps). Safe in a signal handler: the walk
// allocates nothing.
[[gnu::noinline]] int stack_frames(void** frames, int capacity) {
  if (capacity <= 0) return 0;
  FrameWalk walk{frames, capacity, -1};
  _Unwind_Backtrace(record_frame, &walk);
  return walk.count < 0 ? 0 : walk.count;
}

// A trace of the calling thread's stack, one frame a line, without the
// frame of this function.
std::string capture_backtrace() {
  void* frames[kMaxBacktraceFrames];
  int count = stack_frames(frames, kMaxBacktraceFrames);
  if (count <= 1) return {};
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
  if (!symbols) return {};
  std::string trace;
  for (int i = 1; i < count; ++i) {
    trace += symbols.get()[i];
    trace.push_back('\n');
  }
  return trace;
}

std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "unknown";
}

// ---------------------------------------------------------------------------
// The installed logger and its crash handlers

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::once_flag g_init_once;
// Set once by init; the logger is never destroyed.
std::atomic<Logger*> g_logger{nullptr};
std::atomic<const std::filesystem::path*> g_published_path{nullptr};
// Set when the panic hook starts: the SIGABRT that ends a panic already has
// its crash record.
std::atomic<bool> g_panic_started{false};

// The stack the fatal-signal handler runs on for the thread that called
// init, so that a stack overflow of the main thread is still recorded (every
// thread the runner starts gets its own when it is named).
alignas(16) char g_signal_stack[64 * 1024];

extern "C" void on_fatal_signal(int signal, siginfo_t*, void*) {
  int saved_errno = errno;
  bool own_abort = signal == SIGABRT && g_panic_started.load(std::memory_order_acquire);
  if (!own_abort) {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->write_signal_record(signal);
  }
  // SA_RESETHAND has restored the default action; the signal raised here
  // stays pending until the handler returns and then ends the process the
  // way it would have ended without us (a faulting instruction also faults
  // again).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = saved_errno;
}

[[noreturn]] void on_terminate() noexcept {
  // Keeps the exception (and so the payload text) alive.
  std::exception_ptr current = std::current_exception();
  qel_util::panic::PanicInfo info{exception_payload(current), {}, 0, 0, {}};
  qel_util::panic::run_hook(info);
  std::abort();
}

void install_signal_handlers() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t stack{};
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    ::sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Directives

qel_util::Result<DirectiveFilter> parse_directives(std::string_view text) {
  DirectiveFilter filter;
  std::string_view list = text;
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    list = text.substr(0, slash);
    std::string_view message = text.substr(slash + 1);
    if (!message.empty()) filter.message_filter = std::string(message);
  }
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item.empty()) continue;

    size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (std::optional<Level> level = parse_level(item)) {
        add_directive(filter.directives, {std::nullopt, *level});
      } else {
        add_directive(filter.directives, {std::string(item), Level::Trace});
      }
      continue;
    }
    if (item.find('=', equals + 1) != std::string_view::npos) return qel_util::fail(kTooManyEquals, item);
    std::string_view name = trim(item.substr(0, equals));
    std::string_view level_text = trim(item.substr(equals + 1));
    if (name.empty()) return qel_util::fail(kNoTarget, item);
    if (level_text.empty()) return qel_util::fail(kNoLevel, item);
    std::optional<Level> level = parse_level(level_text);
    if (!level) return qel_util::fail(kNotALevel, level_text, item);
    add_directive(filter.directives, {std::string(name), *level});
  }
  if (filter.directives.empty()) filter.directives.push_back({std::nullopt, Level::Error});
  return filter;
}

LevelRule LevelRule::default_rule(bool dev) {
  LevelRule rule;
  rule.dev_ = dev;
  return rule;
}

LevelRule LevelRule::from_directives(std::vector<LogDirective> directives) {
  LevelRule rule;
  rule.is_default_ = false;
  rule.directives_ = std::move(directives);
  std::stable_sort(rule.directives_.begin(), rule.directives_.end(),
                   [](const LogDirective& a, const LogDirective& b) {
                     return a.name.value_or("").size() > b.name.value_or("").size();
                   });
  return rule;
}

bool LevelRule::enabled(Level level, std::string_view target) const {
  if (level == Level::Off) return false;
  if (is_default_) {
    switch (level) {
      case Level::Error:
      case Level::Warn: return true;
      case Level::Info: return dev_ || target == "js";
      default: return false;
    }
  }
  for (const LogDirective& d : directives_) {
    if (!d.name || target.starts_with(*d.name)) return level <= d.level;
  }
  return false;
}

Level LevelRule::max_level() const {
  if (is_default_) return Level::Info;
  Level most = Level::Off;
  for (const LogDirective& d : directives_) most = std::max(most, d.level);
  return most;
}

// ---------------------------------------------------------------------------
// Timestamps

size_t format_timestamp_to(std::chrono::sys_time<std::chrono::milliseconds> time,
                           std::span<char, kTimestampCapacity> out) {
  int64_t ms = std::max<int64_t>(0, time.time_since_epoch().count());
  constexpr int64_t kMsPerDay = 86'400'000;
  int64_t days = ms / kMsPerDay;
  int64_t in_day = ms % kMsPerDay;

  // Civil date of a day count by the proleptic Gregorian calendar, in eras
  // of 400 years (146,097 days) counted from 0000-03-01, so that the leap
  // day ends each year of the count.
  int64_t z = days + 719'468;
  int64_t era = z / 146'097;
  int64_t day_of_era = z - era * 146'097;
  int64_t year_of_era = (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_from_march = (5 * day_of_year + 2) / 153;
  int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  size_t at = 0;
  auto put = [&](char c) { out[at++] = c; };
  append_digits(out, at, static_cast<uint64_t>(year), 4);
  put('-');
  append_digits(out, at, static_cast<uint64_t>(month), 2);
  put('-');
  append_digits(out, at, static_cast<uint64_t>(day), 2);
  put('T');
  append_digits(out, at, static_cast<uint64_t>(in_day / 3'600'000), 2);
  put(':');
  append_digits(out, at, static_cast<uint64_t>(in_day / 60'000 % 60), 2);
  put(':');
  append_digits(out, at, static_cast<uint64_t>(in_day / 1'000 % 60), 2);
  put('.');
  append_digits(out, at, static_cast<uint64_t>(in_day % 1'000), 3);
  put('Z');
  return at;
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  char buffer[kTimestampCapacity];
  size_t n = format_timestamp_to(std::chrono::floor<std::chrono::milliseconds>(time), buffer);
  return std::string(buffer, n);
}

// ---------------------------------------------------------------------------
// The file

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileHandle::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LogFile::LogFile(std::filesystem::path directory) : dir(std::move(directory)) {
  paths[0] = (dir / kLogFileName).string();
  for (int i = 0; i < 3; ++i) paths[i + 1] = (dir / kRotatedFileNames[i]).string();
  std::filesystem::path folder = dir.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  parent = folder.has_parent_path() ? folder.parent_path().string() : std::string(".");
  name = folder.has_filename() ? folder.filename().string() : std::string(".");
}

void write_line(LogFile& file, std::string_view line, std::chrono::steady_clock::time_point now) {
  if (!prepare(file, line.size(), now, false)) return;
  if (!write_all(file.handle.get(), line.data(), line.size())) {
    fail(file, now);
    return;
  }
  file.size += line.size();
}

// ---------------------------------------------------------------------------
// The logger

Logger::Logger(LogConfig config)
    : file_path_(config.log_dir ? std::optional(*config.log_dir / kLogFileName) : std::nullopt),
      file_(config.log_dir.value_or(std::filesystem::path{})),
      levels_(LevelRule::default_rule(config.dev)),
      sink_(std::move(config.sink)) {
  if (config.directives) {
    qel_util::Result<DirectiveFilter> parsed = parse_directives(*config.directives);
    if (parsed) {
      levels_ = LevelRule::from_directives(std::move(parsed->directives));
      message_filter_ = std::move(parsed->message_filter);
    } else {
      filter_error_ = std::move(parsed.error().message);
    }
  }
}

bool Logger::enabled(Level level, std::string_view target) const { return levels_.enabled(level, target); }

void Logger::log(const Record& record) {
  if (!levels_.enabled(record.level, record.target)) return;
  if (message_filter_ && record.message.find(*message_filter_) == std::string_view::npos) return;
  if (file_path_) {
    char timestamp[kTimestampCapacity];
    size_t length = format_timestamp_to(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()), timestamp);
    // Up to 500 bytes stay in the buffer's inline storage.
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), kLineFormat, std::string_view(timestamp, length),
                   qel_util::log::level_name(record.level), record.target, record.message);
    bool say_failure = false;
    {
      std::lock_guard lock(file_mutex_);
      write_line(file_, std::string_view(line.data(), line.size()), std::chrono::steady_clock::now());
      say_failure = file_.failed && !failure_said_ && sink_;
      if (say_failure) failure_said_ = true;
    }
    if (say_failure) {
      const std::string why = file_.first_failure != 0 ? std::system_category().message(file_.first_failure)
                                                       : std::string(kLogFileNotRegular);
      const std::string said = fmt::format(fmt::runtime(kLogFileUnwritable), file_path_->string(), why);
      sink_({.level = Level::Warn, .target = kLogTarget, .message = said, .location = record.location});
    }
  }
  if (sink_) sink_(record);
}

bool Logger::lock_for_crash(std::unique_lock<std::mutex>& lock) noexcept {
  for (int attempt = 0; attempt < kPanicLockTries; ++attempt) {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(kPanicLockSleep);
  }
  return false;
}

void Logger::write_panic_record(std::string_view crash_text) {
  if (!file_path_) return;
  std::string line = fmt::format(kPanicLineFormat, format_timestamp(std::chrono::system_clock::now()), crash_text);
  std::unique_lock lock(file_mutex_, std::defer_lock);
  if (!lock_for_crash(lock)) return;
  write_line(file_, line, std::chrono::steady_clock::now());
}

void Logger::write_signal_record(int signal) noexcept {
  if (!file_path_) return;
  std::unique_lock lock(file_mutex_, std::defer_lock);
  if (!lock_for_crash(lock)) return;

  // The record is built on the stack and the trace goes straight to the
  // file descriptor: nothing here allocates.
  char head[512];
  size_t at = 0;
  auto append = [&](std::string_view text) {
    size_t n = std::min(text.size(), sizeof head - at);
    std::memcpy(head + at, text.data(), n);
    at += n;
  };
  char timestamp[kTimestampCapacity];
  append(std::string_view(
      timestamp,
      format_timestamp_to(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()),
                          timestamp)));
  append(kPanicPrefix);
  append(qel_util::thread::current_name_view());
  append(kSignalLocation);
  append(signal_name(signal));
  // The trace is taken here, in the handler, on the crashing thread.
  void* frames[kMaxBacktraceFrames];
  int count = stack_frames(frames, kMaxBacktraceFrames);
  append(count > 0 ? kBacktraceHeading : std::string_view("\n"));

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (!prepare(file_, at, now, true)) return;
  int fd = file_.handle.get();
  if (!write_all(fd, head, at)) {
    fail(file_, now);
    return;
  }
  // One frame a line, each ending in a line feed.
  if (count > 0) ::backtrace_symbols_fd(frames, count, fd);
  struct stat st {};
  if (::fstat(fd, &st) == 0) file_.size = static_cast<uint64_t>(st.st_size);
}

qel_util::panic::Hook make_panic_hook(Logger& logger, qel_util::panic::Hook previous) {
  return [&logger, previous = std::move(previous)](const qel_util::panic::PanicInfo& info) {
    if (logger.file_enabled()) {
      // A panic brings no trace of its own; it is taken here, on the
      // panicking thread, only when there is a file to write it to.
      qel_util::panic::PanicInfo traced = info;
      std::string trace;
      if (traced.backtrace.empty()) {
        trace = capture_backtrace();
        traced.backtrace = trace;
      }
      logger.write_panic_record(qel_util::panic::format_crash_text(qel_util::thread::current_name(), traced));
    }
    if (previous) previous(info);
  };
}

std::string_view exception_payload(const std::exception_ptr& exception) {
  if (!exception) return kNonTextPayload;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    if (text != nullptr) return text;
  } catch (const std::string& text) {
    return text;
  } catch (...) {
  }
  return kNonTextPayload;
}

// ---------------------------------------------------------------------------
// init

void init(LogConfig config) {
  std::call_once(g_init_once, [&config] {
    // Storage that is never destroyed: threads may log until the process
    // ends, after static destructors have run.
    alignas(Logger) static unsigned char storage[sizeof(Logger)];
    Logger* logger = ::new (static_cast<void*>(storage)) Logger(std::move(config));

    qel_util::log::set_logger(logger, logger->max_level());
    g_logger.store(logger, std::memory_order_release);
    if (logger->file_path()) g_published_path.store(&*logger->file_path(), std::memory_order_release);

    qel_util::panic::Hook previous = qel_util::panic::take_hook();
    qel_util::panic::set_hook(
        [hook = make_panic_hook(*logger, std::move(previous))](const qel_util::panic::PanicInfo& info) {
          g_panic_started.store(true, std::memory_order_release);
          hook(info);
        });
    std::set_terminate(on_terminate);
    install_signal_handlers();

    if (logger->filter_error()) QEL_WARN(kLogTarget, kFilterWarning, kFilterVariable, *logger->filter_error());
  });
}

std::optional<std::filesystem::path> log_file_path() {
  if (const std::filesystem::path* path = g_published_path.load(std::memory_order_acquire)) return *path;
  return std::nullopt;
}

}  // namespace qel_engine::logging
