// Text rendering parameters for the monitor a window is on.
//
// Text is drawn with grayscale anti-aliasing in every window (a picture of
// a view can then be drawn again wherever it moves): the monitor's own
// parameters give the base values, gamma and contrast are raised to at
// least 2.0 and 1.0, and the rendering mode is aliased when the base mode
// is, or when the user turned font smoothing off, else natural symmetric.
// The parameters are made once per monitor and kept in a per-thread cache;
// a window's drawing context takes them before each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/handles.h"
#include "os/text/rendering_params.h"

namespace qel_platform_windows::gfx {

// The parameters for the monitor nearest to `hwnd` (a null handle: the
// parameters without a monitor); none when they cannot be made.
std::optional<os::text::RenderingParams> rendering_params_for_window(os::Hwnd hwnd);

// Forgets the thread's cached parameters (the monitors or the font
// smoothing setting changed).
void clear_rendering_params_cache();

// The thread's text epoch, starting at 1: raised each time the render
// caches are purged, so that pictures of text made with older parameters
// are made again.
std::uint64_t text_epoch();
// Releases every cached parameter set (the table keeps its storage) and
// raises the text epoch.
void purge_rendering_params();
// How many monitors' parameters the thread holds.
std::size_t cached_rendering_params();

}  // namespace qel_platform_windows::gfx
