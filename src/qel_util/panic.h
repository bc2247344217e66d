// The one way a thread stops on a broken internal invariant.
//
// `panic` builds a PanicInfo (message, source location, thread) and runs the
// installed hook chain, then aborts the process. The default hook prints the
// crash text to stderr; the logger adds a hook in front that writes the crash
// record to the log file and then calls the hook it replaced.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace qel_util::panic {

struct PanicInfo {
  std::string_view message;
  // Empty file name when the location is not known (a fatal signal, an
  // exception escaping a thread).
  std::string_view file;
  unsigned line = 0;
  unsigned column = 0;
  // A captured stack trace, empty when none was taken.
  std::string_view backtrace;
};

using Hook = std::function<void(const PanicInfo&)>;

// Replaces the hook and returns the one that was in force. Meant for
// start-up, before other threads exist.
Hook take_hook();
void set_hook(Hook hook);

// The crash text: "thread '{}' panicked at {}:{}:{}:\n{}" (plus the trace when
// present), trailing white space removed.
std::string format_crash_text(std::string_view thread_name, const PanicInfo& info);

// Runs the hook chain once for this thread; a second panic while the first
// runs goes straight to abort.
void run_hook(const PanicInfo& info);

// Stops the program: runs the hook chain and aborts.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace qel_util::panic

namespace qel_util {
// A broken internal invariant: logs the fixed `message` at error level (through
// the crash record) and ends the program.
[[noreturn]] inline void invariant_stop(std::string_view message,
                                        std::source_location where = std::source_location::current()) {
  panic::panic(message, where);
}
}  // namespace qel_util
