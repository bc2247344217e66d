// The engine's requests of the system that no view carries out: closing
// the application's window, announcements to assistive technology, the
// frame statistics switch, and the main window's desktop requests that the
// window shell does not take. The surface's update handler hands each such
// command here once the batch around it is applied, in the order the
// engine sent them (`mount::leaves_to_system` tells which).
//
// A command that this platform does not carry out is logged once per name
// for the life of the process, at warning level under
// "qel_core::platform": "windows: HostCall is not supported on this
// platform and is ignored". The name is the command's variant, with the
// variant of a request it wraps ("Desktop(SetTray"). UI thread only; the
// set of names already reported is the one process-wide part, under a
// lock.
#pragma once

#include <string_view>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::system {

inline constexpr std::string_view kPlatformTarget = "qel_core::platform";
inline constexpr std::string_view kUnsupported = "{}: {} is not supported on this platform and is ignored";
inline constexpr std::string_view kPlatformName = "windows";

// Carries out one command for the surface, or reports it as unsupported.
void run_platform_command(surface::Surface& surface, qel_core::records::ViewCommand command);

// Reports a command that this platform does not carry out (once per name).
void warn_unsupported(const qel_core::records::ViewCommand& command);

// Forgets the names already reported.
void reset_unsupported_warnings_for_testing();

}  // namespace qel_platform_windows::system
