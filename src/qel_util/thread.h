// Thread names as the runner reports them in crash records and uses for the
// operating system's thread name ("qel-ui", "qel-engine", ...).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace qel_util::thread {

// The longest name kept; a longer one is cut to this many bytes.
inline constexpr size_t kNameCapacity = 64;

// Names the calling thread, for the runner and for the operating system
// (which keeps at most 15 bytes of it). Every thread the runner starts names
// itself first, so naming also gives the thread its own alternate signal
// stack (unless it has one): a stack overflow on it still reaches the
// fatal-signal handler and leaves a crash record. The stack goes with the
// thread.
void set_current_name(std::string_view name);

// The name given by set_current_name; "main" for the process's main thread
// when it was never named; "<unnamed>" otherwise.
std::string current_name();
// The same without a copy: it allocates nothing and may be read in a signal
// handler. Valid while the thread lives and is not renamed.
std::string_view current_name_view() noexcept;

bool is_main_thread();

using Body = std::move_only_function<void()>;

// Runs `body` on a detached thread of `stack_size` bytes of stack that
// names itself `name` first; the system's error text when the thread
// cannot start (the body is then dropped unrun).
std::expected<void, std::string> start_detached(const std::string& name, size_t stack_size, Body body);

// How a pool starts its threads, for the pools that let tests make a start
// fail: the thread's name and its body; the system's error text when it
// cannot start.
using Starter = std::function<std::expected<void, std::string>(const std::string& name, Body body)>;

}  // namespace qel_util::thread
