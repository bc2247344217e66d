/*
 * Builds and starts the successor process. restart_application gathers the program path,
 * arguments, environment and process id, and restart_spec turns them into a spawn description
 * without reading any process state itself, so it can be checked with plain values.
 */
#include "qel_platform_windows/app/restart.h"

#include <algorithm>

#include <fmt/format.h>

#include "os/env/env.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {

os::process::SpawnSpec restart_spec(std::string program, const std::vector<std::string>& command_line,
                                    std::vector<std::pair<std::string, std::string>> environment, uint32_t pid) {
  os::process::SpawnSpec spec;
  spec.program = std::move(program);
  // The first entry is the program's own path. An empty command line has none, and begin() + 1
  // would then be invalid.
  if (!command_line.empty()) spec.args.assign(command_line.begin() + 1, command_line.end());
  // Erasing before appending leaves a single entry: an old value of 17 is gone when 4242 is added
  // at the end.
  std::erase_if(environment, [](const auto& entry) { return entry.first == kRestartAfterVariable; });
  environment.emplace_back(std::string(kRestartAfterVariable), std::to_string(pid));
  spec.env = std::move(environment);
  spec.in = os::process::Stdio::null;
  spec.out = os::process::Stdio::inherit;
  spec.err = os::process::Stdio::inherit;
  return spec;
}

std::optional<uint32_t> restart_application() {
  std::string program = restart_path().value_or(os::env::executable_path());
  // An empty restart path lands here too, since value_or falls back only when no path is set.
  if (program.empty()) {
    QEL_ERROR(kLogTarget, kCannotRestart, "the program's path cannot be found");
    return std::nullopt;
  }
  const os::process::SpawnSpec spec = restart_spec(std::move(program), os::process::current_arguments(),
                                                   os::process::current_environment(),
                                                   os::process::current_process_id());
  auto started = os::process::spawn_detached(spec);
  if (!started) {
    QEL_ERROR(kLogTarget, kCannotRestart, started.error().message);
    return std::nullopt;
  }
  QEL_DEBUG(kLogTarget, "the app restarts as process {}", *started);
  return *started;
}

}  // namespace qel_platform_windows::app
