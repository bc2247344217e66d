// Enter and leave tracking of an app window's client area: the window
// reports the pointer inside while it moves over the client area (or while
// the window holds the capture), and left when it moved off or the system
// said it left. Each time the pointer comes in, a leave is requested with
// TrackMouseEvent; when that request fails, the one-shot pointer tracking
// timer (`QELL`, 16 ms) watches the cursor instead, so that a leave is
// still noticed.
#pragma once

#include <cstdint>

#include "os/window/window.h"

namespace qel_platform_windows::app_window {

struct WindowData;

enum class TrackEvent : uint8_t { ClientMove = 0, ClientLeave = 2, Poll = 4 };
enum class TrackResult : uint8_t { Nothing = 0, Inside = 1, Left = 2 };

struct TrackAnswer {
  TrackResult result = TrackResult::Nothing;
  // Client pixels of the pointer, for a poll that found it inside.
  os::window::Point client;
};

// One tracking event of `hwnd`, whose record is `data`. A client move
// says whether the pointer is over the window's content; it reports inside
// for every move over it and left for the first move off it.
TrackAnswer track_pointer(WindowData& data, os::window::Hwnd hwnd, TrackEvent event, bool over_content);

}  // namespace qel_platform_windows::app_window
