// The view commands that ask the platform for a service rather than change
// a view: an announcement to assistive technology (Announce), the frame
// statistics switch (PerfMonitor) and image info (ImageInfo). The drain
// takes them out of the batch and serves them once the view tree is free.
#pragma once

#include <span>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::surface {

class Surface;

bool is_platform_service(const qel_core::records::ViewUpdate& update);

// Serves the batch's service commands in order.
void serve_platform_services(Surface& surface, std::span<const qel_core::records::ViewUpdate* const> commands);

}  // namespace qel_platform_windows::surface
