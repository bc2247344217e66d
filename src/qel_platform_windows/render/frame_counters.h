// The UI thread's frame counters: how deep drawing is nested in frames
// (a window frame that draws an overlay window's frame inside it counts
// once), the serial of the outermost frame, which caches read to tell what
// was drawn in the current frame, and the time canvas replays took since
// the frame statistics last took it.
#pragma once

#include <chrono>
#include <cstdint>

namespace qel_platform_windows::render {

// Enters a frame: the serial grows when no frame was open.
void enter_frame();
// Leaves it (never below no frame).
void leave_frame();
std::uint32_t frame_depth();
std::uint64_t frame_serial();

// Opens a frame for a scope.
class FrameScope {
 public:
  FrameScope() { enter_frame(); }
  ~FrameScope() { leave_frame(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

void add_canvas_time(std::chrono::nanoseconds time);
// The canvas time gathered so far, reset to zero.
std::chrono::nanoseconds take_canvas_time();

}  // namespace qel_platform_windows::render
