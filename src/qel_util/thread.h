// Thread names as the runner reports them in crash records and uses for the
// operating system's thread name ("qel-ui", "qel-engine", ...).
#pragma once

#include <string>
#include <string_view>

namespace qel_util::thread {

// Names the calling thread, for the runner and for the operating system
// (which keeps at most 15 bytes of it).
void set_current_name(std::string_view name);

// The name given by set_current_name; "main" for the process's main thread
// when it was never named; "<unnamed>" otherwise.
std::string current_name();

bool is_main_thread();

}  // namespace qel_util::thread
