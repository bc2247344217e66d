/*
 * Keeps a separate record for each thread, so the functions need no locking and a call counts only
 * for the thread that makes it. The canvas time gathers apart from the depth and serial until it
 * is taken.
 */
#include "qel_platform_windows/render/frame_counters.h"

namespace qel_platform_windows::render {

namespace {

struct Counters {
  std::uint32_t depth = 0;
  std::uint64_t serial = 0;
  std::chrono::nanoseconds canvas{0};
};

Counters& counters() {
  thread_local Counters c;
  return c;
}

}  // namespace

void enter_frame() {
  Counters& c = counters();
  // Two nested enters from depth 0 leave depth 2 with the serial grown once.
  if (c.depth++ == 0) ++c.serial;
}

void leave_frame() {
  Counters& c = counters();
  if (c.depth > 0) --c.depth;
}

std::uint32_t frame_depth() { return counters().depth; }
std::uint64_t frame_serial() { return counters().serial; }

void add_canvas_time(std::chrono::nanoseconds time) { counters().canvas += time; }

std::chrono::nanoseconds take_canvas_time() {
  Counters& c = counters();
  const std::chrono::nanoseconds taken = c.canvas;
  c.canvas = std::chrono::nanoseconds{0};
  return taken;
}

}  // namespace qel_platform_windows::render
