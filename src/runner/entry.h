// The runner's start-up sequence on the main thread.
//
// It stores the start hook, reads the configuration (which starts logging),
// loads the bundle, chooses the package to run, handles "--qel-unregister"
// and the restart hand-over, starts "qel-ui" and builds the component
// library while that thread makes its window (the engine's start waits for
// it), builds the runtime modules' table, and then waits for the one exit
// code the UI thread sends. A return that starts no UI thread publishes the
// library first.
//
// Exit status: 0 on success and after "--qel-unregister"; 1 when the bundle
// cannot be read, when the UI thread cannot be started, and when it reports
// a failure or ends without a code.
#pragma once

#include <string>
#include <vector>

#include "qel_engine/start_slots.h"
#include "runner/ui_thread.h"

namespace runner {

inline constexpr std::string_view kBundleFailure = "Cannot read the app bundle in {}: {}";
inline constexpr std::string_view kUiThreadFailure = "Cannot start the UI thread: {}";
inline constexpr std::string_view kUpdaterConfigFile = "qel-updater.json";

struct EntryResult {
  int status = 0;
  // Set once the UI thread runs: the process must then end at once with
  // `status`, without waiting for other threads or running clean-up.
  bool end_at_once = false;
};

// The whole sequence. `args` are the process's arguments, program path
// first; `ui_body` is the UI thread's body.
EntryResult run_entry(const std::vector<std::string>& args, UiBody ui_body = ui_thread_main);

// The exit status for what the exit channel gave: 0 for the code 0, 1 for any
// other code or none.
int exit_status(std::optional<int32_t> code);

// The qel/base library as the entry publishes it: named "qel/base", with
// what `qel_base::register_library` registers, then the four overlay
// types and the library's five extra export names.
qel_engine::start::ComponentLibrary build_component_library();

// Publishes the qel/base library (replacing the list stored before) and
// the start hook at once.
void publish_start_slots();

}  // namespace runner
