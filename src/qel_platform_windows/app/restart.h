// Starting the application again after its run ended with a restart: the
// same program (or the restart path set for the process) with the same
// arguments, in this process's environment with QEL_RESTART_AFTER naming
// this process, so that the new instance waits for this one to end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/process/process.h"

namespace qel_platform_windows::app {

inline constexpr std::string_view kRestartAfterVariable = "QEL_RESTART_AFTER";
inline constexpr const char* kCannotRestart = "cannot restart the app: {}";

// The start of the new instance: `program`, the arguments after the
// program's own path in `command_line`, and `environment` with
// QEL_RESTART_AFTER set to `pid` in decimal (replacing a value there).
// Its output goes where this process's goes.
os::process::SpawnSpec restart_spec(std::string program, const std::vector<std::string>& command_line,
                                    std::vector<std::pair<std::string, std::string>> environment, uint32_t pid);

// Starts the new instance; a program that cannot be found or started is
// logged as "cannot restart the app: {}". Answers the new process's id.
std::optional<uint32_t> restart_application();

}  // namespace qel_platform_windows::app
