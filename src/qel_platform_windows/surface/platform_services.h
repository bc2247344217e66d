// The view commands that ask the platform for a service rather than change
// a view: image info (ImageInfo), the script's touch responder
// (SetJsResponder, ClearJsResponder) and the system requests that no view
// takes (system/platform_commands.h: closing the app, announcements, the
// frame statistics switch ...). The drain takes them out of the batch and
// serves them once the view tree is free, in their order.
#pragma once

#include <span>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::surface {

class Surface;

bool is_platform_service(const qel_core::records::ViewUpdate& update);

// Serves the batch's service commands in order.
void serve_platform_services(Surface& surface, std::span<const qel_core::records::ViewUpdate* const> commands);

}  // namespace qel_platform_windows::surface
