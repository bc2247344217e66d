// What an app window keeps of the mouse between its messages: the last
// press for counting clicks, the buttons that hold the mouse capture, and
// whether the window reported the pointer inside it.
#pragma once

#include <cstdint>

namespace qel_platform_windows::input {

// The last mouse press, for counting clicks (client pixels, message time).
struct ClickSeries {
  std::uint8_t button = 255;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t time = 0;
  std::uint32_t count = 0;
};

// Enter and leave tracking of the client area. Windows posts one
// WM_MOUSELEAVE per TrackMouseEvent request; where none can be requested
// (the request failed, or the window's content lets the pointer through so
// that no leave is reliable) the one-shot pointer tracking timer polls the
// cursor instead.
struct PointerTracking {
  // A client-area leave was requested and has not come yet.
  bool in_client = false;
  // The window last reported the pointer inside it.
  bool inside = false;
  // The pointer tracking timer watches the cursor.
  bool polling = false;
};

struct WindowPointer {
  ClickSeries last_press;
  // The buttons pressed in this window that hold its mouse capture: bit n
  // for button n. The first takes the capture, the release of the last
  // gives it back.
  std::uint8_t captured = 0;
  PointerTracking tracking;
};

}  // namespace qel_platform_windows::input
