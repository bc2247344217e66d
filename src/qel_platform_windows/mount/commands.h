// View commands forwarded to the UI thread (`ViewUpdate` Command): focus,
// blur, selections and the requests that the platform carries out.
#pragma once

#include <string>
#include <string_view>

#include "qel_core/records/view_update.h"
#include "qel_platform_windows/mount/mount_state.h"

namespace qel_platform_windows::mount {

// Applies one command for `node` (its view found by `view_for_node`; a
// command for a node without a view acts on no view).
void apply_command(MountState& state, WindowTables& tables, NodeId node, const qel_core::records::ViewCommand& command);

// Whether the command is one the surface serves after the batch rather
// than the views: image info and the script's touch responder claims
// (surface/platform_services.h).
bool served_with_surface(std::uint8_t code);

// Whether the update handler leaves the command for `node` to the
// platform's system requests (system/platform_commands.h) instead of
// applying it to the views: every command that the platform serves and
// that no view, text field or window takes. Commands that nothing serves
// on this platform (web views, media) are neither.
bool leaves_to_system(NodeId node, const qel_core::records::ViewCommand& command);

// Moves the text-field focus to the input view `field` (none: no field has
// it); the field that had it is deactivated.
void move_field_focus(WindowTables& tables, view::View* field);

// The command's name ("Focus", "Haptic" ...); "LayoutAnimation" for codes 0
// to 9, empty for a code that is no command.
std::string_view command_name(std::uint8_t code);

}  // namespace qel_platform_windows::mount
