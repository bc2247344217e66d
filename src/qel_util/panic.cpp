/*
 * Builds the crash text, keeps one process-wide hook behind a mutex, and ends the process through
 * abort. A panic fills a PanicInfo whose views borrow the caller's text, and run_hook hands it to
 * the hook in force. Only one hook is stored, so a chain exists when an installed hook itself
 * calls the one take_hook returned.
 */
#include "qel_util/panic.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "qel_util/thread.h"

namespace qel_util::panic {
namespace {

void default_hook(const PanicInfo& info) {
  std::string text = format_crash_text(thread::current_name(), info);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

Hook& hook_slot() {
  static Hook hook = default_hook;
  return hook;
}

thread_local bool t_panicking = false;

}  // namespace

Hook take_hook() {
  std::lock_guard lock(hook_mutex());
  Hook previous = std::move(hook_slot());
  // A moved-from std::function has an unspecified state, so the slot is refilled before the lock
  // is released.
  hook_slot() = default_hook;
  return previous;
}

void set_hook(Hook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

std::string format_crash_text(std::string_view thread_name, const PanicInfo& info) {
  std::string file = info.file.empty() ? std::string("<unknown>") : std::string(info.file);
  std::string text = fmt::format("thread '{}' panicked at {}:{}:{}:\n{}", thread_name, file,
                                 info.line, info.column, info.message);
  if (!info.backtrace.empty()) {
    text += "\nstack backtrace:\n";
    text += info.backtrace;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

void run_hook(const PanicInfo& info) {
  if (t_panicking) return;
  // Stays set for the rest of the thread's life, so a panic raised inside the hook skips it and
  // reaches abort.
  t_panicking = true;
  Hook hook;
  {
    std::lock_guard lock(hook_mutex());
    // Copied under the lock but called after it is released: a hook may then call set_hook or
    // take_hook without deadlocking on the mutex.
    hook = hook_slot();
  }
  if (hook) hook(info);
}

void panic(std::string_view message, std::source_location where) {
  PanicInfo info{message, where.file_name(), where.line(), where.column(), {}};
  run_hook(info);
  std::abort();
}

}  // namespace qel_util::panic
