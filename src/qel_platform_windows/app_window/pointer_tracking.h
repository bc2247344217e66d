// Enter and leave tracking of an app window: the window reports the pointer
// inside while it moves over the client area (or while the window holds
// the capture), or over non-client parts that count as its content (the
// drag regions and buttons of a title bar the app draws), and left when it
// moved off them or the system said it left. Each time the pointer comes
// into the client or the non-client area a leave of that area is requested
// with TrackMouseEvent (TME_NONCLIENT for the non-client area); when the
// request fails, the one-shot pointer tracking timer (`QELL`, 16 ms)
// watches the cursor instead, so that a leave is still noticed. The
// system's leave of an area the pointer already crossed out of is stale.
#pragma once

#include <cstdint>

#include "os/window/window.h"

namespace qel_platform_windows::app_window {

struct WindowData;

enum class TrackEvent : uint8_t { ClientMove = 0, NonClientMove = 1, ClientLeave = 2, NonClientLeave = 3, Poll = 4 };
enum class TrackResult : uint8_t { Nothing = 0, Inside = 1, Left = 2 };

struct TrackAnswer {
  TrackResult result = TrackResult::Nothing;
  // Client pixels of the pointer, for a poll that found it inside.
  os::window::Point client;
};

// One tracking event of `hwnd`, whose record is `data`. A move says whether
// the pointer is over the window's content (a non-client move also its hit
// code); it reports inside for every move over content and left for the
// first move off it.
TrackAnswer track_pointer(WindowData& data, os::window::Hwnd hwnd, TrackEvent event, bool over_content,
                          int32_t hit = 0);

// Arms the pointer tracking timer again: a drag of the window that ended
// may have left the pointer anywhere.
void restart_tracking_poll(WindowData& data, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
