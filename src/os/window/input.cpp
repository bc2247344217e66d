// Input routing and forming, the foreground window, capture, mouse
// tracking, cursors and the z-order of top-level windows.
#include "os/window/input.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "os/clock/counters.h"
#include "os/testing/recorder.h"
#include "os/window/backend.h"
#include "os/window/geometry.h"
#include "os/window/keyboard.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/testing.h"
#include "os/window/window.h"

namespace os::window {

using namespace detail;

namespace {

// Null lets key presses through. Atomic because it may be set on one thread while another sends
// input.
std::atomic<KeyDownFilter> g_key_down_filter{nullptr};

os::testing::Recorder<Hcursor>& cursor_recorder() {
  static auto* const r = new os::testing::Recorder<Hcursor>();
  return *r;
}

int64_t pack_point(Point p) {
  // Each coordinate passes through uint32_t first; without that a negative x would spread its sign
  // over y. Point{-1, 2} packs to 0x00000002FFFFFFFF. One 64-bit value lets the position be stored
  // and read atomically, without a mix of old x and new y.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(p.y)) << 32) |
                              static_cast<uint32_t>(p.x));
}
Point unpack_point(int64_t v) {
  return Point{static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFF'FFFF)),
               static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32))};
}

// The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10, so
// adjoining windows do not both claim a point.
bool contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool is_wheel(uint32_t m) { return m == WM_MOUSEWHEEL || m == WM_MOUSEHWHEEL; }
bool is_client_mouse(uint32_t m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool is_nc_mouse(uint32_t m) { return m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK; }
// WM_CHAR and WM_DEADCHAR have numbers between WM_KEYDOWN and WM_SYSKEYUP, so the range alone
// would take them for keys.
bool is_key_message(uint32_t m) { return m >= WM_KEYDOWN && m <= WM_SYSKEYUP && m != WM_CHAR && m != WM_DEADCHAR; }

// The client form of a non-client mouse message and back.
uint32_t nc_form(uint32_t m) { return m - WM_MOUSEMOVE + WM_NCMOUSEMOVE; }
// Both families number their messages in the same order, so a shift converts them:
// WM_NCLBUTTONDOWN, 0xA1, becomes 0xA1 - 0xA0 + 0x200 = 0x201, WM_LBUTTONDOWN.
uint32_t client_form(uint32_t m) { return is_nc_mouse(m) ? m - WM_NCMOUSEMOVE + WM_MOUSEMOVE : m; }

// The button a client-form message presses or releases (its virtual key),
// whether it presses, and its double-click form.
struct Button {
  // 0 for moves and wheels, which change no button.
  uint32_t vk = 0;
  bool down = false;
  // 0 where no double click can be formed: releases, and presses that arrive as double clicks
  // already.
  uint32_t double_click = 0;
};
Button button_of(uint32_t client_message, uint32_t x_button) {
  switch (client_message) {
    case WM_LBUTTONDOWN: return {VK_LBUTTON, true, WM_LBUTTONDBLCLK};
    case WM_LBUTTONDBLCLK: return {VK_LBUTTON, true, 0};
    case WM_LBUTTONUP: return {VK_LBUTTON, false, 0};
    case WM_RBUTTONDOWN: return {VK_RBUTTON, true, WM_RBUTTONDBLCLK};
    case WM_RBUTTONDBLCLK: return {VK_RBUTTON, true, 0};
    case WM_RBUTTONUP: return {VK_RBUTTON, false, 0};
    case WM_MBUTTONDOWN: return {VK_MBUTTON, true, WM_MBUTTONDBLCLK};
    case WM_MBUTTONDBLCLK: return {VK_MBUTTON, true, 0};
    case WM_MBUTTONUP: return {VK_MBUTTON, false, 0};
    case WM_XBUTTONDOWN: return {x_button == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, true, WM_XBUTTONDBLCLK};
    case WM_XBUTTONDBLCLK: return {x_button == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, true, 0};
    case WM_XBUTTONUP: return {x_button == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, false, 0};
    default: return {};
  }
}

// The MK_* flags of the devices' state now.
uint32_t mouse_key_flags() {
  const Desktop& d = desktop();
  // Bit 0x80 of a key's byte says that it is down; bit 0x01 holds a lock key's toggle.
  auto down = [&d](uint32_t vk) { return (d.async_keys[vk].load(std::memory_order_relaxed) & 0x80) != 0; };
  uint32_t flags = 0;
  if (down(VK_LBUTTON)) flags |= MK_LBUTTON;
  if (down(VK_RBUTTON)) flags |= MK_RBUTTON;
  if (down(VK_SHIFT)) flags |= MK_SHIFT;
  if (down(VK_CONTROL)) flags |= MK_CONTROL;
  if (down(VK_MBUTTON)) flags |= MK_MBUTTON;
  if (down(VK_XBUTTON1)) flags |= MK_XBUTTON1;
  if (down(VK_XBUTTON2)) flags |= MK_XBUTTON2;
  return flags;
}

// Sets a key down or up in a state table, with its common key for the
// sided ones and the toggle of the lock keys.
template <class Set>
void press(uint32_t vk, bool down, Set&& set) {
  set(vk, down);
  // A sided key such as VK_LSHIFT is written under its common code too, and readers like
  // mouse_key_flags ask for the common one.
  const uint32_t common = common_vk(vk);
  if (common != vk) set(common, down);
}

void set_async(uint32_t vk, bool down) {
  std::atomic<uint8_t>& s = desktop().async_keys[vk & 0xFF];
  uint8_t v = s.load(std::memory_order_relaxed);
  // Toggles only on the change from up to down, so auto-repeat does not flip it. Caps Lock goes
  // 0x00, 0x81 when pressed, 0x81 on a repeat, 0x01 when released, and 0x80 on the next press.
  if (down && (v & 0x80) == 0 && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) v ^= 0x01;
  s.store(down ? static_cast<uint8_t>(v | 0x80) : static_cast<uint8_t>(v & ~0x80), std::memory_order_relaxed);
}

void set_thread_key(ThreadQueue& q, uint32_t vk, bool down) {
  // This table belongs to one thread and moves when that thread removes the message, not when the
  // device reports it, so it can lag behind `async_keys`.
  uint8_t& s = q.key_state[vk & 0xFF];
  if (down && (s & 0x80) == 0 && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) s ^= 0x01;
  s = down ? static_cast<uint8_t>(s | 0x80) : static_cast<uint8_t>(s & ~0x80);
}

// The next z-order entry after `after` (from the front for null) that is
// visible, enabled and holds the point; its queue in `queue`.
Hwnd next_top_level_at(Point p, Hwnd after, ThreadQueue** queue) {
  Desktop& d = desktop();
  std::lock_guard lock(d.mutex);
  // If `after` has left the list since the last call, nothing counts as past it and the search
  // ends with null.
  bool past = !after;
  for (const ZEntry& e : d.z_order) {
    if (!past) {
      past = e.hwnd == after;
      continue;
    }
    if (takes_input_at(e, p)) {
      if (queue != nullptr) *queue = e.queue;
      return e.hwnd;
    }
  }
  return Hwnd{};
}

// The deepest window of this thread at the point within `w` (children
// front to back), with its hit-test code; null when every one answers
// HTTRANSPARENT.
Hwnd descend(ThreadQueue& q, Hwnd hwnd, Point p, LResult& hit) {
  Window* w = own(hwnd);
  if (w == nullptr || !w->visible() || (w->style & WS_DISABLED) != 0) return Hwnd{};
  const Rect client = Rect{w->client.left, w->client.top, w->client.right, w->client.bottom};
  // Shifts the client rectangle to screen coordinates, in which `p` is given.
  const Point o = coordinate_origin(*w);
  if (contains(Rect{client.left + o.x, client.top + o.y, client.right + o.x, client.bottom + o.y}, p)) {
    // Iterates over a copy, because the WM_NCHITTEST handlers called below may create, destroy or
    // reorder children.
    for (Hwnd child : std::vector<Hwnd>(w->children)) {
      Window* c;
      {
        std::lock_guard lock(desktop().mutex);
        c = find_locked(child);
      }
      // Children of other threads are passed over; their procedures must not be called from this
      // one.
      if (c == nullptr || c->queue != &q) continue;
      if (!contains(get_window_rect(child), p)) continue;
      if (Hwnd found = descend(q, child, p, hit)) return found;
    }
  }
  // Looked up again: a child's handler may have destroyed this window, and the earlier pointer
  // would then dangle.
  if ((w = own(hwnd)) == nullptr) return Hwnd{};
  hit = call_proc(*w, WM_NCHITTEST, 0, make_lparam(p.x, p.y));
  // Null sends the caller on to the next sibling or to the next top-level window behind.
  return hit == HTTRANSPARENT ? Hwnd{} : hwnd;
}

// The window under the point for this thread: `first` (the routed
// top-level window) before the rest of the z-order. A top-level window of
// another thread ends the search in `foreign`.
Hwnd find_target(ThreadQueue& q, Point p, Hwnd first, LResult& hit, Hwnd& foreign) {
  foreign = Hwnd{};
  hit = HTNOWHERE;
  if (first) {
    bool mine;
    {
      std::lock_guard lock(desktop().mutex);
      const Window* w = find_locked(first);
      mine = w != nullptr && w->queue == &q;
    }
    if (mine) {
      if (Hwnd found = descend(q, first, p, hit)) return found;
    }
  }
  Hwnd after;
  for (;;) {
    ThreadQueue* owner = nullptr;
    const Hwnd top = next_top_level_at(p, after, &owner);
    if (!top) return Hwnd{};
    // Moves on before any of the tests below; with `continue` and the old value the same window
    // would be found forever.
    after = top;
    // The routed window was dealt with above, so its WM_NCHITTEST is not sent a second time.
    if (top == first) continue;
    if (owner != &q) {
      foreign = top;
      return Hwnd{};
    }
    if (Hwnd found = descend(q, top, p, hit)) return found;
  }
}

void post_leave(ThreadQueue& q) {
  const Hwnd tracked = q.tracking;
  const bool nonclient = q.tracking_nonclient;
  // Cleared before posting, so one request yields one leave message; the window must ask again to
  // get another.
  q.tracking = Hwnd{};
  if (tracked) (void)post_message(tracked, nonclient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

// The pointer is over `hwnd`'s client or non-client area now (or over
// nothing of this thread): a tracked area it left hears of it.
void pointer_over(ThreadQueue& q, Hwnd hwnd, bool client) {
  q.hover = hwnd;
  q.hover_client = client;
  // The two flags have opposite senses, so equal values mean that the area changed: client
  // tracking (`tracking_nonclient` false) with the pointer now on the frame (`client` false) is a
  // leave.
  if (q.tracking && (q.tracking != hwnd || q.tracking_nonclient == client)) post_leave(q);
}

// Double clicks: the second press of a button on the same window within the
// time and rectangle, where the class asks for them (non-client presses
// always); the press after a double click starts again.
void count_click(ThreadQueue& q, Hwnd target, uint32_t message, uint32_t time, Point p, bool client,
                uint32_t& formed, uint32_t double_click) {
  ThreadQueue::Click& last = q.last_click;
  // The limit reaches to both sides of the first press: a width of 4 allows 2 pixels left or
  // right.
  const int32_t half_x = get_system_metrics(SM_CXDOUBLECLK) / 2;
  const int32_t half_y = get_system_metrics(SM_CYDOUBLECLK) / 2;
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 0x20, or
  // 32 ms.
  const bool second = last.hwnd == target && last.message == message && time - last.time <= get_double_click_time() &&
                      std::abs(p.x - last.pt.x) <= half_x && std::abs(p.y - last.pt.y) <= half_y;
  bool wants = !client;
  if (client) {
    if (const Window* w = own(target)) wants = (w->cls->cls.style & CS_DBLCLKS) != 0;
  }
  if (second && wants) {
    formed = double_click;
    // Forgetting the press makes a third quick one count as a first, so three presses give down,
    // double click, down.
    last = {};
    return;
  }
  last = ThreadQueue::Click{target, message, time, p};
}

bool form_mouse(ThreadQueue& q, Node& node) {
  Msg& m = node.msg;
  const Point p = m.pt;
  Hwnd target;
  LResult hit = HTCLIENT;
  // Capture skips the hit test. `hit` stays HTCLIENT, so the message takes the client form even
  // when the pointer is outside the window, and its coordinates may be negative.
  if (q.capture && own(q.capture) != nullptr) {
    target = q.capture;
  } else {
    Hwnd foreign;
    target = find_target(q, p, m.hwnd, hit, foreign);
    if (foreign) {
      // Behind a transparent window of ours: the other thread's.
      node.msg.hwnd = foreign;
      (void)enqueue_input(node);
      // The node has been passed on, and for this thread the pointer is over nothing now, which
      // may end a tracked area.
      pointer_over(q, Hwnd{}, false);
      return false;
    }
    if (!target) {
      pointer_over(q, Hwnd{}, false);
      return false;
    }
  }
  const uint32_t message = m.message;
  // Kept for on_input_removed, which puts it in WM_MOUSEACTIVATE and WM_SETCURSOR.
  node.hit = static_cast<int16_t>(hit);
  // Wheel messages keep the screen coordinates in lParam and the delta in wParam, so they leave
  // before the forming below.
  if (is_wheel(message)) {
    m.hwnd = target;
    pointer_over(q, target, hit == HTCLIENT);
    return true;
  }
  const bool client = hit == HTCLIENT;
  const uint32_t x_button = (message >= WM_XBUTTONDOWN && message <= WM_XBUTTONDBLCLK)
                                ? static_cast<uint32_t>((m.wparam >> 16) & 0xFFFF)
                                : 0;
  uint32_t formed = message;
  const Button button = button_of(message, x_button);
  if (button.down && button.double_click != 0) {
    count_click(q, target, message, m.time, p, client, formed, button.double_click);
  }
  m.hwnd = target;
  if (client) {
    const Point c = screen_to_client(target, p);
    m.message = formed;
    m.lparam = make_lparam(c.x, c.y);
  } else {
    m.message = nc_form(formed);
    // The hit code replaces the MK_* flags in the low word; the high word still names the X
    // button, which on_input_removed reads back from there.
    m.wparam = static_cast<WParam>(static_cast<uint16_t>(hit)) | (static_cast<WParam>(x_button) << 16);
    m.lparam = make_lparam(p.x, p.y);
  }
  pointer_over(q, target, client);
  return true;
}

}  // namespace

namespace detail {

// Turns a raw node into the message its window gets. True leaves a message in the node to deliver;
// false means that there is nothing to deliver on this thread.
bool cook_input(ThreadQueue& q, Node& node) {
  Msg& m = node.msg;
  switch (node.raw) {
    case Raw::none:
      return true;
    case Raw::mouse:
      return form_mouse(q, node);
    case Raw::pointer_left:
      pointer_over(q, Hwnd{}, false);
      return false;
    case Raw::pointer:
      return form_pointer(q, node);
    case Raw::key:
    case Raw::character: {
      if (q.focus && own(q.focus) != nullptr) {
        m.hwnd = q.focus;
        return true;
      }
      // Text needs a focus window and is dropped without one; a key can still go to the active
      // window.
      if (node.raw == Raw::character || !q.active || own(q.active) == nullptr) return false;
      // Nothing has the focus: the active window gets the system forms.
      m.hwnd = q.active;
      if (m.message == WM_KEYDOWN) m.message = WM_SYSKEYDOWN;
      if (m.message == WM_KEYUP) m.message = WM_SYSKEYUP;
      return true;
    }
  }
  return false;
}

Hwnd window_at(ThreadQueue& q, Point screen, Hwnd first, Hwnd& foreign) {
  LResult hit;
  return find_target(q, screen, first, hit, foreign);
}

// Applies the effects of a message leaving the input list. False means that the caller must not be
// given the message: its window is gone, or WM_MOUSEACTIVATE's answer eats it.
bool on_input_removed(ThreadQueue& q, const Node& node) {
  const Msg& m = node.msg;
  if (node.pointer_frame != 0) {
    take_pointer_frames(q, node);
    return true;
  }
  if (is_key_message(m.message)) {
    const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    uint32_t vk = static_cast<uint32_t>(m.wparam & 0xFF);
    // The side of Shift, Ctrl and Alt from the scan code and extended flag.
    const uint32_t scan = static_cast<uint32_t>((m.lparam >> 16) & 0xFF);
    const bool extended = ((m.lparam >> 24) & 1) != 0;
    // Both Shift keys arrive as VK_SHIFT; scan code 0x36 is the right one. Ctrl and Alt are told
    // apart by the extended flag instead.
    if (vk == VK_SHIFT) vk = scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    if (vk == VK_CONTROL) vk = extended ? VK_RCONTROL : VK_LCONTROL;
    if (vk == VK_MENU) vk = extended ? VK_RMENU : VK_LMENU;
    press(vk, down, [&q](uint32_t k, bool d) { set_thread_key(q, k, d); });
    // A release leaves the last pressed key and its text in place.
    if (down) {
      q.text_key = m;
      q.key_text = node.text;
    }
    return true;
  }
  const bool client = is_client_mouse(m.message);
  if (!client && !is_nc_mouse(m.message)) return true;
  const uint32_t form = client_form(m.message);
  const uint32_t x_button = (form >= WM_XBUTTONDOWN && form <= WM_XBUTTONDBLCLK)
                                ? static_cast<uint32_t>((m.wparam >> 16) & 0xFFFF)
                                : 0;
  const Button button = button_of(form, x_button);
  // Comes before the window check, so a release is recorded even when its window has been
  // destroyed and the button does not stay down in the table.
  if (button.vk != 0) set_thread_key(q, button.vk, button.down);
  if (own(m.hwnd) == nullptr) return false;
  if (button.down) {
    const Hwnd top = root_window(m.hwnd);
    if (top != q.active) {
      const LResult answer = send_to(m.hwnd, WM_MOUSEACTIVATE, top.value, make_lparam(node.hit, m.message));
      // Activating and eating are separate answers: MA_ACTIVATEANDEAT activates and then drops the
      // press, while MA_NOACTIVATE delivers it to a window that stays inactive.
      if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && own(top) != nullptr) {
        activate(q, top, WA_CLICKACTIVE);
      }
      if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return false;
      // The handlers just called may have destroyed the window. The same check follows
      // WM_SETCURSOR below.
      if (own(m.hwnd) == nullptr) return false;
    }
  }
  // While the mouse is captured the window holding it controls the cursor, so no WM_SETCURSOR is
  // sent.
  if (!q.capture && !is_wheel(m.message)) {
    send_to(m.hwnd, WM_SETCURSOR, m.hwnd.value, make_lparam(node.hit, m.message));
    if (own(m.hwnd) == nullptr) return false;
  }
  return true;
}

void forget_input_window(ThreadQueue& q, Hwnd hwnd) {
  Desktop& d = desktop();
  {
    std::lock_guard lock(d.mutex);
    std::erase_if(d.z_order, [hwnd](const ZEntry& e) { return e.hwnd == hwnd; });
    if (d.pointer_window == hwnd) d.pointer_window = Hwnd{};
  }
  uint64_t expected = hwnd.value;
  // Clears the slot only if it still names this window; another thread may have put its own there.
  // A failed exchange overwrites `expected`, so it is set again for the next one.
  d.foreground.compare_exchange_strong(expected, 0);
  expected = hwnd.value;
  d.capture.compare_exchange_strong(expected, 0);
  if (q.capture == hwnd) q.capture = Hwnd{};
  if (q.tracking == hwnd) q.tracking = Hwnd{};
  if (q.hover == hwnd) q.hover = Hwnd{};
  if (q.last_click.hwnd == hwnd) q.last_click = {};
}

namespace {
ZEntry entry_of(const Window& w) {
  // A copy of what routing needs, so that other threads can hit-test under the desktop's mutex
  // without reading the Window. The values are positional and must follow the order of ZEntry's
  // fields.
  return ZEntry{w.hwnd,
                w.queue,
                w.rect,
                w.visible(),
                (w.style & WS_DISABLED) == 0,
                (w.ex_style & WS_EX_TOPMOST) != 0,
                (w.ex_style & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT),
                w.state == ShowState::minimized,
                w.client.width(),
                w.client.height(),
                static_cast<bool>(w.owner)};
}
// Where an entry goes among the others: topmost windows stay in front.
void insert_front_of_band(std::vector<ZEntry>& z, ZEntry e) {
  auto at = z.begin();
  if (!e.topmost) {
    while (at != z.end() && at->topmost) ++at;
  }
  // A topmost entry goes to the very front, another one just behind the topmost ones: B put into
  // T1, T2, A gives T1, T2, B, A.
  z.insert(at, e);
}
}  // namespace

void z_insert(const Window& w) {
  std::lock_guard lock(desktop().mutex);
  insert_front_of_band(desktop().z_order, entry_of(w));
}

// Refreshes the copy after a window changed. The place in the order is kept unless the topmost
// style was switched, which moves the window to the front of its new band.
void z_publish(const Window& w) {
  std::lock_guard lock(desktop().mutex);
  for (ZEntry& e : desktop().z_order) {
    if (e.hwnd != w.hwnd) continue;
    const bool was_topmost = e.topmost;
    e = entry_of(w);
    if (e.topmost != was_topmost) {
      // Copied out first, because erasing shifts the elements that `e` refers to. The return below
      // is needed for the same reason: the loop's iterators are no longer valid.
      const ZEntry moved = e;
      std::erase_if(desktop().z_order, [&](const ZEntry& x) { return x.hwnd == moved.hwnd; });
      insert_front_of_band(desktop().z_order, moved);
    }
    return;
  }
}

void z_raise(Hwnd hwnd, Hwnd insert_after) {
  std::lock_guard lock(desktop().mutex);
  auto& z = desktop().z_order;
  auto it = std::find_if(z.begin(), z.end(), [hwnd](const ZEntry& e) { return e.hwnd == hwnd; });
  if (it == z.end()) return;
  const ZEntry e = *it;
  z.erase(it);
  if (insert_after == kHwndBottom) {
    z.push_back(e);
    return;
  }
  if (insert_after && insert_after != kHwndTopmost && insert_after != kHwndNoTopmost) {
    auto behind = std::find_if(z.begin(), z.end(), [&](const ZEntry& x) { return x.hwnd == insert_after; });
    // A window to go behind is honoured only within the same band. If it is missing or in the
    // other band, the entry goes to the front of its own.
    if (behind != z.end() && behind->topmost == e.topmost) {
      z.insert(behind + 1, e);
      return;
    }
  }
  insert_front_of_band(z, e);
}

void set_foreground(Hwnd hwnd) { desktop().foreground.store(hwnd.value, std::memory_order_relaxed); }

}  // namespace detail

void send_input(const MouseInput& input) {
  Desktop& d = desktop();
  const uint32_t message = input.message;
  const Button button = button_of(message, input.x_button);
  // The device state changes before the flags are read, so WM_LBUTTONDOWN carries MK_LBUTTON and
  // WM_LBUTTONUP does not.
  if (button.vk != 0) set_async(button.vk, button.down);
  d.cursor_pos.store(pack_point(input.screen), std::memory_order_relaxed);
  WParam wparam = mouse_key_flags();
  // The cast to 16 bits keeps a negative delta inside the high word: -120 becomes 0xFF88.
  if (is_wheel(message)) wparam |= static_cast<WParam>(static_cast<uint16_t>(input.wheel_delta)) << 16;
  if (message >= WM_XBUTTONDOWN && message <= WM_XBUTTONDBLCLK) wparam |= static_cast<WParam>(input.x_button) << 16;
  Node node;
  node.raw = Raw::mouse;
  node.extra_info = input.extra_info;
  node.msg = Msg{Hwnd{}, message, wparam, make_lparam(input.screen.x, input.screen.y), clock::tick_count(),
                 input.screen};
  Hwnd left;
  {
    // The first of these that exists gets the input: the capture window, the window the caller
    // named, the frontmost one at the point. The receiving thread refines the choice later in
    // form_mouse.
    std::lock_guard lock(d.mutex);
    const Hwnd capture{d.capture.load(std::memory_order_relaxed)};
    if (capture && find_locked(capture) != nullptr) {
      node.msg.hwnd = capture;
    } else if (input.window && find_locked(input.window) != nullptr) {
      node.msg.hwnd = input.window;
    } else {
      for (const ZEntry& e : d.z_order) {
        if (takes_input_at(e, input.screen)) {
          node.msg.hwnd = e.hwnd;
          break;
        }
      }
    }
    // The pointer went to another thread's window or to none: the thread
    // it was with hears of it (its tracking ends).
    if (d.pointer_window && d.pointer_window != node.msg.hwnd) {
      const Window* last = find_locked(d.pointer_window);
      const Window* now = node.msg.hwnd ? find_locked(node.msg.hwnd) : nullptr;
      // Within one queue no extra node is needed, since pointer_over notices the change when the
      // next mouse message is formed.
      if (last != nullptr && (now == nullptr || now->queue != last->queue)) left = d.pointer_window;
    }
    d.pointer_window = node.msg.hwnd;
  }
  // Queued once the mutex is released, and before the mouse message itself.
  if (left) {
    Node leave;
    leave.raw = Raw::pointer_left;
    leave.msg = Msg{left, WM_NULL, 0, 0, node.msg.time, input.screen};
    (void)enqueue_input(leave);
  }
  // Over no window the message is dropped, but the button state and the cursor position above have
  // been updated.
  if (node.msg.hwnd) (void)enqueue_input(node);
}

void set_key_down_filter(KeyDownFilter filter) { g_key_down_filter.store(filter, std::memory_order_release); }

void send_input(const KeyInput& input) {
  Desktop& d = desktop();
  Hwnd target{d.foreground.load(std::memory_order_relaxed)};
  const Layout* layout = nullptr;
  {
    std::lock_guard lock(d.mutex);
    const Window* w = find_locked(target);
    if (w == nullptr) target = Hwnd{};
    // The layout is that of the thread that will get the key, read while the mutex keeps the
    // window findable; without a target it is the US one.
    layout = find_layout(w != nullptr ? w->queue->layout.load() : kLayoutUs);
  }
  if (layout == nullptr) layout = find_layout(kLayoutUs);
  uint32_t vk = input.vk;
  uint32_t scan = input.scan;
  bool extended = input.extended;
  // Callers may give a virtual key, a scan code or both; the missing one is looked up in the
  // layout.
  if (vk == 0) {
    vk = layout_vk_for_scan(*layout, scan, extended);
    if (vk == 0) return;  // no key there
  } else if (scan == 0) {
    (void)layout_scan_for_vk(*layout, vk, scan, extended);
  }
  if (vk > 0xFF) return;
  // The side of a common modifier key from its position.
  if (vk == VK_SHIFT) vk = scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) vk = extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) vk = extended ? VK_RMENU : VK_LMENU;
  // AltGr is Ctrl+Alt: the right Alt key brings the left Ctrl key with it.
  const bool altgr = vk == VK_RMENU && (input.altgr || layout_has_altgr(*layout));
  // Goes through the whole function, so Ctrl is down before Alt is looked at. On release the order
  // is reversed: Alt first, then Ctrl at the end.
  if (altgr && !input.up) send_input(KeyInput{VK_LCONTROL, 0x1D, false, false});
  auto down = [&d](uint32_t k) { return (d.async_keys[k].load(std::memory_order_relaxed) & 0x80) != 0; };
  // Both values must be read before press changes the table: `was_down` marks auto-repeat, and
  // `alt_before` lets the release of Alt itself still count as an Alt key.
  const bool was_down = down(vk);
  const bool alt_before = down(VK_MENU);
  press(vk, !input.up, [](uint32_t k, bool dn) { set_async(k, dn); });
  const bool alt = input.up ? alt_before : down(VK_MENU);
  const bool ctrl = down(VK_CONTROL);
  const uint32_t common = common_vk(vk);
  if (!input.up) {
    const KeyDownFilter filter = g_key_down_filter.load(std::memory_order_acquire);
    // True swallows the press along with its text. The device state has changed already, and
    // releases do not pass through the filter.
    if (filter != nullptr && filter(common, was_down)) return;
  }
  // Alt alone makes a system key. With AltGr, Ctrl is down as well, so typing with it stays
  // WM_KEYDOWN.
  const bool sys = (alt && !ctrl) || common == VK_F10;
  const uint32_t message = input.up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  // The standard key lParam: with scan code 0x1E a first press is 0x001E0001, and its release,
  // with the previous-state and release bits, 0xC01E0001.
  uint32_t lparam = 1 | ((scan & 0xFF) << 16);
  if (extended) lparam |= 1u << 24;
  if (alt) lparam |= 1u << 29;
  if (was_down || input.up) lparam |= 1u << 30;
  if (input.up) lparam |= 1u << 31;
  Node node;
  node.raw = Raw::key;
  node.msg = Msg{target, message, common, static_cast<LParam>(lparam), clock::tick_count(), get_cursor_pos()};
  std::u16string_view rest;
  if (input.has_text && !input.up) {
    // Set for empty text too, which tells a press known to give no characters from one without any
    // text information.
    node.text.attached = true;
    if (input.text.size() <= kKeyTextUnits) {
      std::copy(input.text.begin(), input.text.end(), node.text.units.begin());
      node.text.size = static_cast<uint8_t>(input.text.size());
    } else {
      // Text too long for the node follows the key as separate characters; the node then carries
      // an attached text of size 0.
      rest = input.text;
    }
  }
  if (target) (void)enqueue_input(node);
  if (!rest.empty()) send_text_input(rest);
  if (altgr && input.up) send_input(KeyInput{VK_LCONTROL, 0x1D, false, true});
}

void send_pointer_left() {
  Desktop& d = desktop();
  Node leave;
  leave.raw = Raw::pointer_left;
  {
    std::lock_guard lock(d.mutex);
    if (!d.pointer_window || find_locked(d.pointer_window) == nullptr) return;
    leave.msg = Msg{d.pointer_window, WM_NULL, 0, 0, clock::tick_count(), get_cursor_pos()};
    // Forgotten here, so a second call in a row sends nothing.
    d.pointer_window = Hwnd{};
  }
  (void)enqueue_input(leave);
}

void send_text_input(std::u16string_view text) {
  const Hwnd target{desktop().foreground.load(std::memory_order_relaxed)};
  if (!target) return;
  const uint32_t time = clock::tick_count();
  for (char16_t unit : text) {
    Node node;
    node.raw = Raw::character;
    node.msg = Msg{target, WM_CHAR, unit, 1, time, get_cursor_pos()};
    // Stops at the first unit the queue refuses, so the text is cut at its end rather than missing
    // units in the middle.
    if (!enqueue_input(node)) return;
  }
}

bool set_foreground_window(Hwnd hwnd) {
  if (own(hwnd) == nullptr) return false;
  const Hwnd top = root_window(hwnd);
  ThreadQueue& q = current_queue();
  // An active window is not activated twice; only the shared foreground handle is written again.
  if (q.active != top) activate(q, top);
  else set_foreground(top);
  return true;
}

Hwnd get_foreground_window() { return Hwnd{desktop().foreground.load(std::memory_order_relaxed)}; }

Hwnd set_capture(Hwnd hwnd) {
  if (!hwnd) {
    const Hwnd previous = current_queue().capture;
    release_capture();
    return previous;
  }
  if (own(hwnd) == nullptr) return Hwnd{};
  ThreadQueue& q = current_queue();
  const Hwnd previous = q.capture;
  if (previous == hwnd) return previous;
  // Both the thread's and the desktop's capture are set before the old window is told, so its
  // handler already sees the new one.
  q.capture = hwnd;
  desktop().capture.store(hwnd.value, std::memory_order_relaxed);
  if (previous) send_to(previous, WM_CAPTURECHANGED, 0, static_cast<LParam>(hwnd.value));
  return previous;
}

bool release_capture() {
  ThreadQueue& q = current_queue();
  const Hwnd previous = q.capture;
  if (!previous) return true;
  // Cleared before the message goes out, so a handler that calls release_capture again finds
  // nothing to release.
  q.capture = Hwnd{};
  uint64_t expected = previous.value;
  // Leaves the shared slot alone when another thread's window has taken the capture since.
  desktop().capture.compare_exchange_strong(expected, 0);
  send_to(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

Hwnd get_capture() { return current_queue().capture; }

bool track_mouse_event(Hwnd hwnd, uint32_t flags, uint32_t) {
  if (own(hwnd) == nullptr) return false;
  ThreadQueue& q = current_queue();
  const bool nonclient = (flags & TME_NONCLIENT) != 0;
  if ((flags & TME_CANCEL) != 0) {
    // A cancel must match both the window and the area; otherwise the current request stays.
    if ((flags & TME_LEAVE) != 0 && q.tracking == hwnd && q.tracking_nonclient == nonclient) q.tracking = Hwnd{};
    return true;
  }
  if ((flags & TME_LEAVE) == 0) return true;
  // One request per thread: a new one replaces that of another window, which gets no leave
  // message.
  q.tracking = hwnd;
  q.tracking_nonclient = nonclient;
  // Not over that area now: the leave comes at once.
  if (q.hover != hwnd || q.hover_client == nonclient) post_leave(q);
  return true;
}

namespace {
constexpr uint32_t kSystemCursors[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,    IDC_CROSS, IDC_SIZENWSE,
                                       IDC_SIZENESW, IDC_SIZEWE,   IDC_SIZENS,  IDC_SIZEALL, IDC_NO,
                                       IDC_HAND,     IDC_APPSTARTING, IDC_HELP};
}  // namespace

Hcursor load_system_cursor(uint32_t idc) {
  for (uint32_t id : kSystemCursors) {
    // The handle's value is the IDC number itself, so system_cursor_id can turn it back without a
    // table of handles.
    if (id == idc) return Hcursor{idc};
  }
  return Hcursor{};
}

uint32_t system_cursor_id(Hcursor cursor) {
  for (uint32_t id : kSystemCursors) {
    if (id == cursor.value) return id;
  }
  return 0;
}

Hcursor set_cursor(Hcursor cursor) {
  // The exchange returns the old cursor and stores the new one in one step, so two threads cannot
  // both get the same previous cursor.
  const Hcursor previous{desktop().cursor.exchange(cursor.value)};
  cursor_recorder().append(cursor);
  backend().cursor_changed(cursor);
  return previous;
}

Hcursor get_cursor() { return Hcursor{desktop().cursor.load()}; }

Point get_cursor_pos() { return unpack_point(desktop().cursor_pos.load(std::memory_order_relaxed)); }

Hwnd window_from_point(Point screen) {
  LResult hit;
  Hwnd foreign;
  const Hwnd found = find_target(current_queue(), screen, Hwnd{}, hit, foreign);
  // A window of another thread is answered as found by its rectangle; its own hit test is not run.
  return found ? found : foreign;
}

namespace testing {

std::vector<Hcursor> cursor_records() { return cursor_recorder().snapshot(); }

void set_foreign_foreground() { deactivate_for_other_program(current_queue(), kForeignWindow); }

}  // namespace testing

void detail::reset_input() {
  Desktop& d = desktop();
  for (auto& k : d.async_keys) k.store(0, std::memory_order_relaxed);
  d.cursor_pos.store(0);
  d.foreground.store(0);
  d.capture.store(0);
  d.cursor.store(0);
  {
    // `pointer_window` is a plain handle guarded by the mutex, unlike the atomics above.
    std::lock_guard lock(d.mutex);
    d.pointer_window = Hwnd{};
  }
  cursor_recorder().clear();
}

}  // namespace os::window
