// A surface with its main window and a platform sink into it, for the
// benchmarks of the surface event channel, and the delivery of the one
// MSG_SURFACE_EVENTS that a batch of sends posts.
#pragma once

#include <benchmark/benchmark.h>

#include "os/window/queue.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/window/messages.h"

namespace bench {

struct SurfaceEvents {
  qel_platform_windows::surface::SurfaceRef surface = qel_platform_windows::surface::make_surface();
  os::Result<os::window::Hwnd> window =
      qel_platform_windows::app_window::create_main_window(surface, {.title = u"bench"});
  qel_platform_windows::surface::PlatformSink sink{qel_platform_windows::surface::connect_surface_events(*surface)};
};

// Retrieves and dispatches the MSG_SURFACE_EVENTS that the sends posted,
// which must be exactly one.
inline void deliver_surface_events(os::window::Hwnd hwnd, benchmark::State& state) {
  namespace window = qel_platform_windows::window;
  os::window::Msg msg{};
  int posted = 0;
  while (os::window::peek_message(msg, hwnd, window::MSG_SURFACE_EVENTS, window::MSG_SURFACE_EVENTS, 1)) {
    ++posted;
    os::window::dispatch_message(msg);
  }
  if (posted != 1) state.SkipWithError("not exactly one drain message");
}

}  // namespace bench
