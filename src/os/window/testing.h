// Test seams of the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/window/input.h"
#include "os/window/pointer.h"
#include "os/window/types.h"

namespace os::window::testing {

// Destroys the calling thread's windows without messages, unregisters every
// class, clears the thread's hooks, timers, key state, capture and
// tracking, puts the devices' state (keys, pointer, foreground, cursor and
// its records), the system values, the quota, the timer id rule and the
// headless backend back, and stops the taskbar (os/window/taskbar_buttons.h).
// Fixtures call it on the test's own thread while no other thread uses the
// window system: the classes and the backend are the process's, and a
// thread's end drops its own windows.
void reset_for_testing();

// Retrieves and dispatches (with translate_message) everything deliverable
// on the calling thread at the clock's current time, without blocking;
// answers the number of messages dispatched. Stops after 100,000 messages
// (a procedure that never validates its WM_PAINT would loop for ever).
size_t pump_until_idle();

// The posted-message quota of every queue (10,000 by default).
void set_posted_quota(uint32_t quota);

// Thread timer ids: lowest free (the default) or always increasing.
void set_monotonic_timer_ids(bool monotonic);

// The input of a person at the desktop, through send_input: the pointer at
// screen points, buttons, the wheel and keys, stamped with the clock
// source's time (so a ManualClock spaces clicks).
class Injector {
 public:
  void move(Point screen, uint32_t extra_info = 0);
  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2, at the
  // pointer.
  void button_down(uint32_t button = 0x01);
  void button_up(uint32_t button = 0x01);
  // A move to the point, then the press and the release.
  void click(Point screen, uint32_t button = 0x01);
  void wheel(int32_t delta, bool horizontal = false);
  // By virtual key (the scan code from the foreground thread's layout) or
  // by scan code (the key from it).
  void key_down(uint32_t vk);
  void key_up(uint32_t vk);
  void key(uint32_t vk);
  void scan_down(uint32_t scan, bool extended = false);
  void scan_up(uint32_t scan, bool extended = false);
  // Pen and touch frames (os/window/pointer.h).
  void pointer(const PointerInput& frame);
  // A frame of the pen (pointer 2): WM_POINTERDOWN, WM_POINTERUPDATE or
  // WM_POINTERUP with its pressure (0 ... 1024) and tilt, which it reports.
  void pen(uint32_t message, Point screen, uint32_t pressure = 512, int32_t tilt_x = 0, int32_t tilt_y = 0,
           uint32_t pen_flags = 0);
  // A frame of a touch contact that reports its pressure.
  void touch(uint32_t message, uint32_t id, Point screen, uint32_t pressure = 512, bool primary = true);

 private:
  uint32_t extra_info_ = 0;
};

// What foreground windows of other programs answer to get_foreground_window:
// a handle that is no window of ours.
inline constexpr Hwnd kForeignWindow{0xFFFF'FFF0'0000'0001ull};
// Another program comes to the foreground: the calling thread's active
// window is deactivated in its favour.
void set_foreign_foreground();

// Every set_cursor call's cursor, in order.
std::vector<Hcursor> cursor_records();

}  // namespace os::window::testing
