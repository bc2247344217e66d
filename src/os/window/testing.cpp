/*
 * Puts the calling thread's queue and the process-wide window state back to their starting values,
 * and turns short Injector calls into input records for send_input. The extra info given to a move
 * is kept and stamped on later button and wheel input; key, pen and touch input does not carry it.
 */
#include "os/window/testing.h"

#include "os/window/backend.h"
#include "os/window/geometry.h"
#include "os/window/input.h"
#include "os/window/menu_store.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window_values.h"

namespace os::window::testing {

using namespace detail;

void reset_for_testing() {
  ThreadQueue& q = current_queue();
  // Windows go first, before the window classes are cleared further down.
  drop_thread_windows(q);
  {
    std::lock_guard lock(q.mutex);
    for (NodeList* list : {&q.posted, &q.input}) {
      // The head is read afresh each round, as the node just handled has been unlinked and handed
      // back.
      while (Node* n = list->head()) {
        // A queued window event owns its record.
        if (n->msg.message == kWinEventMessage) {
          // The pointer travels as an integer in lparam; handing back the node without this delete
          // would leak the record.
          delete reinterpret_cast<WinEventRecord*>(static_cast<uintptr_t>(n->msg.lparam));
        }
        list->erase(n);
        q.give_node(n);
      }
    }
  }
  q.quit = false;
  q.exit_code = 0;
  q.timers.clear();
  q.next_monotonic_timer_id = 1;
  q.hooks.clear();
  q.active = q.focus = q.capture = q.tracking = q.hover = Hwnd{};
  q.key_state.fill(0);
  q.layout.store(kLayoutUs);
  q.dead_key = 0;
  q.key_text = {};
  q.text_key = {};
  q.last_click = {};
  q.pointers.reset();
  q.message_time = 0;
  q.message_extra_info = 0;
  reset_input();
  reset_system_values();
  reset_menus();
  reset_monitors();
  reset_size_move_script();
  reset_pointer_state();
  reset_appearance();
  reset_icons();
  // This empties the list of buttons too.
  set_taskbar_running(false);
  Desktop& d = desktop();
  {
    std::lock_guard lock(d.mutex);
    d.classes.clear();
    d.cascade_steps = 0;
  }
  d.posted_quota.store(kDefaultPostedQuota);
  d.monotonic_timer_ids.store(false);
  // Null selects the headless backend.
  install_backend(nullptr);
}

// Without extra info a move resets the kept value to 0.
void Injector::move(Point screen, uint32_t extra_info) {
  extra_info_ = extra_info;
  send_input(MouseInput{WM_MOUSEMOVE, screen, 0, 0, extra_info});
}

namespace {
// Takes the pointer's position at the moment of the call, so a move must come before the press. A
// button code not listed, like VK_LBUTTON itself, gives the left button.
MouseInput button_input(uint32_t button, bool down, uint32_t extra_info) {
  MouseInput in;
  in.screen = get_cursor_pos();
  in.extra_info = extra_info;
  switch (button) {
    case VK_RBUTTON: in.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case VK_MBUTTON: in.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case VK_XBUTTON1:
    case VK_XBUTTON2:
      in.message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
      in.x_button = button == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2;
      break;
    default: in.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
  }
  return in;
}
}  // namespace

void Injector::button_down(uint32_t button) { send_input(button_input(button, true, extra_info_)); }
void Injector::button_up(uint32_t button) { send_input(button_input(button, false, extra_info_)); }

void Injector::click(Point screen, uint32_t button) {
  // Passes the kept extra info back in, as the default argument would clear it.
  move(screen, extra_info_);
  button_down(button);
  button_up(button);
}

void Injector::wheel(int32_t delta, bool horizontal) {
  send_input(MouseInput{horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, get_cursor_pos(), delta, 0, extra_info_});
}

// The fields are virtual key, scan code, extended and release. The vk calls leave the scan code 0
// and the scan calls leave the key 0, for the layout to fill in.
void Injector::key_down(uint32_t vk) { send_input(KeyInput{vk, 0, false, false}); }
void Injector::key_up(uint32_t vk) { send_input(KeyInput{vk, 0, false, true}); }
void Injector::key(uint32_t vk) {
  key_down(vk);
  key_up(vk);
}
void Injector::scan_down(uint32_t scan, bool extended) { send_input(KeyInput{0, scan, extended, false}); }
void Injector::scan_up(uint32_t scan, bool extended) { send_input(KeyInput{0, scan, extended, true}); }

size_t pump_until_idle() { return pump_deliverable(nullptr).dispatched; }

void Injector::pointer(const PointerInput& frame) { send_input(frame); }

void Injector::pen(uint32_t message, Point screen, uint32_t pressure, int32_t tilt_x, int32_t tilt_y,
                   uint32_t pen_flags) {
  PointerInput frame;
  frame.type = PT_PEN;
  frame.message = message;
  frame.screen = screen;
  frame.pen_flags = pen_flags;
  // The mask names pressure and both tilts even when they are 0, so a zero tilt counts as a
  // reported value.
  frame.pen_mask = PEN_MASK_PRESSURE | PEN_MASK_TILT_X | PEN_MASK_TILT_Y;
  frame.pressure = pressure;
  frame.tilt_x = tilt_x;
  frame.tilt_y = tilt_y;
  send_input(frame);
}

// Only pressure is marked as reported. A second finger held down with the first should pass
// primary as false, since the default is true.
void Injector::touch(uint32_t message, uint32_t id, Point screen, uint32_t pressure, bool primary) {
  PointerInput frame;
  frame.type = PT_TOUCH;
  frame.id = id;
  frame.message = message;
  frame.screen = screen;
  frame.primary = primary;
  frame.touch_mask = TOUCH_MASK_PRESSURE;
  frame.pressure = pressure;
  send_input(frame);
}


// Applies to the whole process and lasts until the next change or reset_for_testing, which stores
// kDefaultPostedQuota.
void set_posted_quota(uint32_t quota) { desktop().posted_quota.store(quota); }

void set_monotonic_timer_ids(bool monotonic) { desktop().monotonic_timer_ids.store(monotonic); }

}  // namespace os::window::testing
