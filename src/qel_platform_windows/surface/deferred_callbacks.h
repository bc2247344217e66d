// Work that the UI thread does later, outside the borrow of the surface
// that asked for it: closures posted to the thread's dispatcher window that
// hold only plain values (the surface's key, a token) and find their
// surface again when they run; with the surface gone they do nothing. A
// closure whose post fails is dropped unrun.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

// The application reported itself settled while the session's end is held:
// the hold with `token` (its generation) is released once the asker's
// borrow is over. Answers whether the closure was posted.
bool post_release_session_end_block(Surface& surface, uint64_t token);

// The closure's body: when `token` is the surface's current hold, the hold
// ends (the block reason registered on the main window is removed); a token
// of an older hold changes nothing.
void release_session_end_block(uint64_t surface_key, uint64_t token);

}  // namespace qel_platform_windows::surface
