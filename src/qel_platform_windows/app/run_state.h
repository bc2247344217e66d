// The UI thread's record of the application run: whether a run is active,
// whether a restart was asked for, and what the launch steps leave for the
// run (the declared schemes and file types, the single-instance window
// property's name and the launch items of this start). One record per UI
// thread; the program path a restart starts is process-wide.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_engine/manifest_readers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::app {

struct RunState {
  // Set when a run starts, cleared after its message loop.
  bool active = false;
  // Windows are restored and shown without activation.
  bool no_activation = false;
  std::vector<std::string> declared_schemes;
  std::vector<qel_engine::manifest::FileType> declared_file_types;
  // "qel.app." and the sanitised identifier, once the single-instance step
  // ran.
  std::optional<std::u16string> window_property;
  // The sanitised identifier the instance lock and the hand-over channel
  // are named by, once the single-instance step ran.
  std::optional<std::string> instance_id;
  std::vector<std::string> pending_launch_items;
  std::weak_ptr<surface::Surface> main_surface;
  bool restart = false;
};

RunState& run_state();

// Whether a run is active on this thread (the surfaces trim the process's
// memory only then).
bool run_active();

// A restart asked for while a run is active: sets the restart flag and
// answers true (the caller then quits as for a quit); otherwise false.
bool request_restart();

// The program a restart starts instead of the running executable (none:
// the running executable).
void set_restart_path(std::optional<std::string> path);
std::optional<std::string> restart_path();

}  // namespace qel_platform_windows::app
