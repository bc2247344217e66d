// Window changes: each visible window's monitor work area goes to the engine
// (logical units, relative to the window's client origin) when it differs
// from the one last reported, a window that is no longer visible is
// reported without one, and the overlay windows are synced. Called after a
// window moved, changed size, DPI or display, and at the end of a size/move
// loop; while the loop runs only the sync happens. Reports made while the
// surface has no engine are not remembered, so the first engine hears
// them. UI thread only.
#pragma once

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::popup {

void windows_changed(surface::Surface& surface);

// The work-area reports alone.
void report_work_areas(surface::Surface& surface);

}  // namespace qel_platform_windows::popup
