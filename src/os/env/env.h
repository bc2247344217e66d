// The process environment as start-up and the engine services read it.
//
// `get` reads a variable the way the runner's callers expect on Windows: an
// empty value counts as absent, a value that is not UTF-8 is told apart from
// both, and the Windows folder variables, which Linux does not set, are
// mapped to the XDG folders while they are unset or empty:
//
//   APPDATA       $XDG_CONFIG_HOME, else $HOME/.config
//   LOCALAPPDATA  $XDG_DATA_HOME, else $HOME/.local/share
//   USERPROFILE   $HOME
//
// A relative XDG value is ignored (as the XDG base directory rules say), and
// a mapped value that is not an absolute path leaves the variable absent. The
// mapping only affects reads through `get`; child processes receive the real
// environment. Callers that want a folder ask `user_folders.h`, which applies
// the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os::env {

enum class ReadKind { absent, not_unicode, value };

struct Read {
  ReadKind kind = ReadKind::absent;
  // The bytes of the value for `value` and `not_unicode`.
  std::string value;
  bool has_value() const { return kind == ReadKind::value; }
};

Read get(std::string_view name);

// The variable's bytes exactly as set, an empty value included, without the
// folder mapping; nullopt when unset.
std::optional<std::string> get_raw(std::string_view name);

// On by default; unit tests that check "unset means none" switch it off.
void set_folder_mapping(bool enabled);
bool folder_mapping();

// Removes a variable so that processes started later do not inherit it.
// Only valid while the calling thread is the process's only thread (the
// environment is not safe to change while others may read it); when another
// thread exists or the removal fails, the program stops with a message that
// names the variable.
void remove_before_threads(std::string_view name);

// The running executable's path from /proc/self/exe; "" when unreadable.
std::string executable_path();

// Names the calling thread. The system keeps at most 15 bytes of the name
// ("qel-download-cleanup" shows as "qel-download-cl"); `thread_name` and the
// log and crash records keep the full name.
void name_thread(std::string_view full_name);
std::string thread_name();

// The number of threads of this process, from /proc/self/task (0 when it
// cannot be read).
size_t thread_count();

// The machine's physical memory in bytes (the memory status's total
// physical figure); none when it cannot be read.
std::optional<uint64_t> total_physical_memory();

// The Windows version callers gate features on, packed as
// build << 32 | minor << 16 | major. Build 22631, version 10.0 (a Windows 11
// build: frameless windows and backdrop materials take their modern path)
// unless QEL_OS_WINDOWS_BUILD gives another build as a decimal number (read
// at each call; a value that is not one is ignored; 19045 gives the
// Windows 10 paths) or a test set a version.
uint64_t os_version();
inline constexpr uint32_t kDefaultWindowsBuild = 22631;
inline constexpr uint32_t kWindowsMajorVersion = 10;
inline constexpr std::string_view kWindowsBuildVariable = "QEL_OS_WINDOWS_BUILD";
constexpr uint64_t pack_os_version(uint32_t build, uint16_t major, uint16_t minor = 0) {
  return (uint64_t{build} << 32) | (uint64_t{minor} << 16) | major;
}
// Overrides os_version() (over the variable too) until called with nullopt.
void set_os_version_for_testing(std::optional<uint64_t> version);

// The processors this process may run on (0 when the system cannot tell).
uint32_t processor_count();
// Overrides processor_count() (0 included) until called with nullopt.
void set_processor_count_for_testing(std::optional<uint32_t> count);

}  // namespace os::env
