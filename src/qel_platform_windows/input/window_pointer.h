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
//
// A title bar the application draws is non-client area for the system
// (its drag regions answer HTCAPTION) but content for the application: the
// pointer counts as inside over it. A leave is requested for the area the
// pointer is in; a leave of the other area, which the system sends as the
// pointer crosses between them, is stale and says nothing.
struct PointerTracking {
  // A client-area leave was requested and has not come yet.
  bool in_client = false;
  // A non-client leave was requested and has not come yet.
  bool non_client = false;
  // The last move was over the non-client area, with this hit code.
  bool over_non_client = false;
  std::int32_t last_non_client_hit = 0;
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
