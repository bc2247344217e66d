/*
 * Creates, finds, changes and destroys windows, and holds the per-thread queue and the
 * process-wide desktop they hang on. The desktop owns the window records and looks them up by
 * handle under its mutex; each record points to the queue of the thread that made it, and own
 * admits only that thread. Messages go straight to the procedure through call_proc. Since a
 * procedure may destroy windows, creation and destruction look the handle up again after each
 * call. Destruction ends in unlink_window, which takes the window out of the tables and parks its
 * record in the graveyard.
 */
#include "os/window/window.h"

#include <algorithm>

#include "os/window/backend.h"
#include "os/window/dwm.h"
#include "os/window/menu_store.h"
#include "os/window/geometry.h"
#include "os/window/metrics.h"
#include "os/window/state.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/watchers.h"
#include "os/utf.h"
#include "qel_util/panic.h"

namespace os::window {
namespace detail {
namespace {

// Ids start at 1 because get_window_thread_id answers 0 for a handle that names no window.
std::atomic<uint32_t> g_next_thread_id{1};
constexpr size_t kNodeChunk = 256;

// Folds only the ASCII letters A to Z, so "Edit" and "EDIT" share a key while letters outside that
// range must match exactly.
std::u16string class_key(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return key;
}

// The caller holds the desktop mutex. Each record is allocated on its own, so the pointer stays
// good while the list grows and ends only when the class is unregistered.
const ClassRecord* find_class_locked(Desktop& d, std::u16string_view name) {
  const std::u16string key = class_key(name);
  for (const auto& c : d.classes) {
    if (c->key == key) return c.get();
  }
  return nullptr;
}

}  // namespace

bool Window::visible() const { return (style & WS_VISIBLE) != 0; }

// The list links nodes without owning them; a node may be in one list at a time, since its links
// live inside it.
void NodeList::push_back(Node* n) {
  n->next = nullptr;
  n->prev = tail_;
  if (tail_ != nullptr) tail_->next = n;
  else head_ = n;
  tail_ = n;
  ++size_;
}

void NodeList::insert_before(Node* at, Node* n) {
  if (at == nullptr) {
    push_back(n);
    return;
  }
  n->next = at;
  n->prev = at->prev;
  if (at->prev != nullptr) at->prev->next = n;
  else head_ = n;
  at->prev = n;
  ++size_;
}

// The node must be in this list. It is only unlinked: returning it to the pool is a separate
// give_node call.
void NodeList::erase(Node* n) {
  if (n->prev != nullptr) n->prev->next = n->next;
  else head_ = n->next;
  if (n->next != nullptr) n->next->prev = n->prev;
  else tail_ = n->prev;
  n->prev = n->next = nullptr;
  --size_;
}

ThreadQueue::ThreadQueue() : thread_id(g_next_thread_id.fetch_add(1)) {
  std::lock_guard lock(desktop().queues_mutex);
  desktop().queues.push_back(this);
}

// The order matters: hooks go first so that no new event is aimed at this queue, then the windows,
// then the queue's entry in the desktop's list. Only after that are leftover messages and waiting
// senders settled.
ThreadQueue::~ThreadQueue() {
  drop_thread_win_event_hooks(*this);
  drop_thread_windows(*this);
  {
    std::lock_guard lock(desktop().queues_mutex);
    std::erase(desktop().queues, this);
  }
  // Window events still queued are dropped with their records.
  for (Node* n = posted.head(); n != nullptr; n = n->next) {
    if (n->msg.message == kWinEventMessage) delete reinterpret_cast<WinEventRecord*>(static_cast<uintptr_t>(n->msg.lparam));
  }
  // Blocking senders still waiting (to windows gone already) get 0.
  std::vector<SendWait*> waiters;
  {
    std::lock_guard lock(mutex);
    for (Node* n = sent.head(); n != nullptr; n = n->next) {
      if (n->waiter != nullptr) waiters.push_back(n->waiter);
    }
  }
  // Waiters were gathered under the lock and are answered after its release, so complete_send does
  // not run with this queue's mutex held.
  for (SendWait* w : waiters) complete_send(w, 0);
}

// Pops a node from the free list and resets the fields that a former use may have set. The msg
// field is not among them, so the caller fills it in.
Node* ThreadQueue::take_node() {
  if (free_ == nullptr) {
    // The pool grows by a chunk and never shrinks: steady traffic allocates
    // nothing.
    auto chunk = std::make_unique<Node[]>(kNodeChunk);
    for (size_t i = 0; i < kNodeChunk; ++i) {
      chunk[i].next = free_;
      free_ = &chunk[i];
    }
    chunks_.push_back(std::move(chunk));
  }
  Node* n = free_;
  free_ = n->next;
  n->next = n->prev = nullptr;
  n->waiter = nullptr;
  n->raw = Raw::none;
  n->hit = 0;
  n->extra_info = 0;
  n->text.attached = false;
  n->text.size = 0;
  n->pointer_frame = 0;
  n->pointer_frames = 0;
  return n;
}

// The node must already be out of its list, because its next link is reused for the free list.
void ThreadQueue::give_node(Node* n) {
  n->next = free_;
  free_ = n;
}

// Never deleted, so a queue destroyed late, as its thread ends, can still lock the desktop and
// take itself off the list.
Desktop& desktop() {
  static Desktop* const d = new Desktop();
  return *d;
}

// Each thread gets its queue on first use, and the thread's end runs ThreadQueue's destructor.
ThreadQueue& current_queue() {
  thread_local std::unique_ptr<ThreadQueue> queue;
  if (!queue) queue = std::make_unique<ThreadQueue>();
  return *queue;
}

// The caller holds the desktop mutex. A window already marked destroyed counts as missing.
Window* find_locked(Hwnd hwnd) {
  Window* w = desktop().windows.find(hwnd.value);
  return w != nullptr && !w->destroyed ? w : nullptr;
}

// Answers null for an unknown handle but stops the process for another thread's window. The
// pointer outlives the lock here because destroy_window passes the same check, so the window is
// taken down on the thread that holds the pointer.
Window* own(Hwnd hwnd) {
  Window* w;
  {
    std::lock_guard lock(desktop().mutex);
    w = find_locked(hwnd);
  }
  if (w == nullptr) return nullptr;
  if (w->queue != &current_queue()) qel_util::invariant_stop(kOffThreadMessage);
  return w;
}

LResult call_proc(Window& w, uint32_t message, WParam wparam, LParam lparam) {
  // The queue is fetched before the call because the procedure may destroy the window; the depth
  // must be counted down on the same queue afterwards.
  ThreadQueue& q = *w.queue;
  ++q.call_depth;
  const LResult r =
      w.subclasses.empty() ? w.proc(w.hwnd, message, wparam, lparam) : call_subclass_chain(w, message, wparam, lparam);
  --q.call_depth;
  return r;
}

LResult send_to(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  Window* w = own(hwnd);
  return w != nullptr ? call_proc(*w, message, wparam, lparam) : 0;
}

// Rounds to the nearest integer, halves away from zero, in 64 bits so the product cannot overflow.
// With the base of 96, 5 at 144 dpi gives (720 + 48) / 96 = 8, and -5 gives -8; plain division
// would pull negative values toward zero.
int32_t scale_for_dpi(int32_t value, uint32_t dpi) {
  const int64_t scaled = static_cast<int64_t>(value) * dpi;
  const int64_t half = USER_DEFAULT_SCREEN_DPI / 2;
  return static_cast<int32_t>(scaled >= 0 ? (scaled + half) / USER_DEFAULT_SCREEN_DPI
                                          : -((-scaled + half) / USER_DEFAULT_SCREEN_DPI));
}

// Adds up the client origins of all ancestors, since each is relative to the next one up. With a
// top-level parent's client at (100, 50) and a child's at (10, 20), a grandchild gets (110, 70). A
// window without a parent gets (0, 0), and owners do not count.
Point coordinate_origin(const Window& w) {
  Point origin;
  Hwnd parent = w.parent;
  while (parent) {
    Window* p;
    {
      std::lock_guard lock(desktop().mutex);
      p = find_locked(parent);
    }
    if (p == nullptr) break;
    origin.x += p->client.left;
    origin.y += p->client.top;
    parent = p->parent;
  }
  return origin;
}

namespace {

// Removes the window (and its children) from every table; no messages.
void unlink_window(ThreadQueue& q, Window& w) {
  // Iterates over a copy, because each child's own unlinking erases its handle from this window's
  // list.
  for (Hwnd child : std::vector<Hwnd>(w.children)) {
    Window* c;
    {
      std::lock_guard lock(desktop().mutex);
      c = find_locked(child);
    }
    if (c != nullptr) unlink_window(q, *c);
  }
  kill_window_timers(q, w.hwnd);
  menu_window_destroyed(w.hwnd, w.top_level() ? w.menu : Hmenu{});
  purge_messages(q, w.hwnd);
  forget_input_window(q, w.hwnd);
  forget_geometry_window(w.hwnd);
  if (q.active == w.hwnd) q.active = Hwnd{};
  if (q.focus == w.hwnd) q.focus = Hwnd{};
  std::erase(q.windows, &w);
  std::unique_ptr<Window> owned;
  {
    // Marking and removing happen under one lock, so another thread finds the window either whole
    // or not at all.
    std::lock_guard lock(desktop().mutex);
    if (Window* p = find_locked(w.parent)) std::erase(p->children, w.hwnd);
    w.destroyed = true;
    owned = desktop().windows.remove(w.hwnd.value);
  }
  // These calls come after the lock is released and the handle is dead, so a watcher that asks
  // is_window gets false and can take the desktop mutex.
  backend().window_destroyed(w.hwnd);
  taskbar_window_destroyed(w.hwnd);
  dwm::forget_window(w.hwnd);
  tell_destruction_watchers(w.hwnd);
  // The record is kept rather than freed, since callers further up the stack may still hold a
  // reference to it.
  if (owned) q.graveyard.push_back(std::move(owned));
}

// Parents hear WM_DESTROY before their children. The handler may destroy this window or any child,
// so both are looked up by handle again, and the children are walked from a copy.
void send_destroy_top_down(Window& w) {
  const Hwnd h = w.hwnd;
  call_proc(w, WM_DESTROY, 0, 0);
  Window* again = own(h);
  if (again == nullptr) return;
  for (Hwnd child : std::vector<Hwnd>(again->children)) {
    if (Window* c = own(child)) send_destroy_top_down(*c);
  }
}

// Children hear WM_NCDESTROY before their parent, which is looked up again because a child's
// handler may have destroyed it.
void send_nc_destroy_bottom_up(Window& w) {
  const Hwnd h = w.hwnd;
  for (Hwnd child : std::vector<Hwnd>(w.children)) {
    if (Window* c = own(child)) send_nc_destroy_bottom_up(*c);
  }
  if (Window* again = own(h)) call_proc(*again, WM_NCDESTROY, 0, 0);
}

// a + b held within int32 (a far position plus a size must not wrap).
int32_t add_clamped(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + int64_t{b};
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The offset of each default position from the one before, across and
// down: a caption and a frame, so each window's title shows below the
// last one's.
constexpr int32_t kCascadeStep = 26;

// The caller holds the desktop mutex.
Rect default_rect(const CreateParams& p, bool child) {
  // For a child, a default x zeroes y as well, and a default width empties both dimensions,
  // whatever y and height say.
  if (child) {
    Rect r{p.x, p.y, 0, 0};
    if (p.x == CW_USEDEFAULT) r.left = r.top = 0;
    if (p.width == CW_USEDEFAULT) r.right = r.left, r.bottom = r.top;
    else r.right = add_clamped(r.left, p.width), r.bottom = add_clamped(r.top, p.height);
    return r;
  }
  // CW_USEDEFAULT: the next cascade position (see kCascadeStep) and three
  // quarters of the work area.
  const Rect work = primary_monitor_areas().work;
  int32_t x = p.x, y = p.y, cx = p.width, cy = p.height;
  // The size is settled first, as the cascade below tests whether a window of that size still
  // fits.
  if (cx == CW_USEDEFAULT) cx = work.width() * 3 / 4, cy = work.height() * 3 / 4;
  if (x == CW_USEDEFAULT) {
    Desktop& d = desktop();
    // Step 0 lies 26 in from the corner, step 1 lies 52. In a work area 1000 by 1000 at the
    // origin, a 750 by 750 window fits up to step 8 (234 + 750 = 984); step 9 would reach 1010, so
    // the cascade restarts at step 0. Step 0 is taken even when the window is too large for it.
    const auto at = [&](uint32_t step) { return add_clamped(0, static_cast<int32_t>(int64_t{kCascadeStep} * (step + 1))); };
    uint32_t step = d.cascade_steps;
    if (step > 0 && (add_clamped(add_clamped(work.left, at(step)), cx) > work.right ||
                     add_clamped(add_clamped(work.top, at(step)), cy) > work.bottom)) {
      step = 0;
    }
    d.cascade_steps = step + 1;
    x = add_clamped(work.left, at(step));
    y = add_clamped(work.top, at(step));
  }
  return Rect{x, y, add_clamped(x, cx), add_clamped(y, cy)};
}

}  // namespace

// Unlinks the thread's windows without sending messages. It climbs to the highest ancestor on this
// queue, so one call takes a whole tree, and the loop ends because each pass removes at least one
// window from the list.
void drop_thread_windows(ThreadQueue& q) {
  while (!q.windows.empty()) {
    Window* w = q.windows.back();
    // Children go with their parent.
    Window* top = w;
    while (top->parent) {
      Window* p;
      {
        std::lock_guard lock(desktop().mutex);
        p = find_locked(top->parent);
      }
      if (p == nullptr || p->queue != &q) break;
      top = p;
    }
    unlink_window(q, *top);
  }
  q.graveyard.clear();
}

}  // namespace detail

using namespace detail;

Result<uint16_t> register_class(const WindowClass& window_class) {
  if (auto code = os::testing::take_fault(kFaultRegisterClass, {})) return std::unexpected(Win32Error{*code});
  if (window_class.name.empty() || window_class.proc == nullptr) {
    return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  Desktop& d = desktop();
  std::lock_guard lock(d.mutex);
  // The check and the insertion share one lock, so two threads cannot both register the same name.
  if (find_class_locked(d, window_class.name) != nullptr) {
    return std::unexpected(Win32Error{ERROR_CLASS_ALREADY_EXISTS});
  }
  auto record = std::make_unique<ClassRecord>();
  record->cls = window_class;
  record->key = class_key(window_class.name);
  record->atom = d.next_atom++;
  // Read before the move below, which leaves record empty.
  const uint16_t atom = record->atom;
  d.classes.push_back(std::move(record));
  return atom;
}

Result<void> unregister_class(std::u16string_view name) {
  Desktop& d = desktop();
  std::lock_guard lock(d.mutex);
  const ClassRecord* c = find_class_locked(d, name);
  if (c == nullptr) return std::unexpected(Win32Error{ERROR_CANNOT_FIND_WND_CLASS});
  bool in_use = false;
  d.windows.for_each([&](const Window& w) { in_use = in_use || w.cls == c; });
  // Windows keep a bare pointer to their class record, so it must outlive the last of them.
  if (in_use) return std::unexpected(Win32Error{ERROR_CLASS_HAS_WINDOWS});
  std::erase_if(d.classes, [&](const auto& r) { return r.get() == c; });
  return {};
}

Result<Hwnd> create_window(const CreateParams& p) {
  // The class name is converted to UTF-8 only while some fault is armed.
  if (os::testing::any_armed()) {
    if (auto code = os::testing::take_fault(kFaultCreateWindow, utf8_lossy(p.class_name))) {
      return std::unexpected(Win32Error{*code});
    }
  }
  ThreadQueue& q = current_queue();
  const bool message_only = p.parent == kMessageParent;
  const bool child = !message_only && p.parent && (p.style & WS_CHILD) != 0;
  // A top-level window's menu is its bar.
  const bool bar = !message_only && !child && p.menu;
  // The menu is checked before a window exists, so a refusal leaves nothing to undo.
  if (bar) {
    if (auto ok = menu_check_bar(p.menu); !ok) return std::unexpected(ok.error());
  }
  auto w = std::make_unique<Window>();
  Window* raw = w.get();
  {
    Desktop& d = desktop();
    std::lock_guard lock(d.mutex);
    const ClassRecord* cls = find_class_locked(d, p.class_name);
    if (cls == nullptr) return std::unexpected(Win32Error{ERROR_CANNOT_FIND_WND_CLASS});
    if (p.parent && !message_only && find_locked(p.parent) == nullptr) {
      return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
    }
    w->cls = cls;
    w->proc = cls->cls.proc;
    w->queue = &q;
    // The window starts hidden even when WS_VISIBLE was asked for; show_window sets it visible
    // after the creation messages.
    w->style = p.style & ~WS_VISIBLE;
    w->ex_style = p.ex_style;
    w->message_only = message_only;
    if (child) w->parent = p.parent;
    else if (!message_only) w->owner = p.parent;
    w->menu = p.menu;
    // As on Windows, a child's menu parameter carries its control id.
    if (child) w->id = static_cast<int64_t>(p.menu.value);
    if (!message_only) w->rect = default_rect(p, child);
    // A child has its parent's DPI, a top-level window its monitor's.
    if (child) w->dpi.store(find_locked(p.parent)->dpi.load());
    else if (!message_only) w->dpi.store(dpi_for_rect(w->rect, USER_DEFAULT_SCREEN_DPI));
    else w->dpi.store(primary_monitor_areas().dpi);
    w->client = w->rect;
    w->restore_rect = w->rect;
    // The desktop takes ownership here, so raw is used from now on and w is empty.
    raw->hwnd = Hwnd{d.windows.insert(std::move(w))};
    if (child) find_locked(p.parent)->children.push_back(raw->hwnd);
  }
  q.windows.push_back(raw);
  const Hwnd hwnd = raw->hwnd;
  if (bar) menu_attach_bar(p.menu, hwnd);
  if (raw->top_level()) z_insert(*raw);

  CreateStruct cs{p.create_param, p.menu,          p.parent,    raw->rect.height(), raw->rect.width(), raw->rect.top,
                  raw->rect.left,  p.style,        p.title,     p.class_name,       p.ex_style};
  // Reports error 0 because the procedure refused or destroyed the window, not the system. A
  // window that is already gone is not unlinked twice.
  auto fail = [&]() -> Result<Hwnd> {
    if (Window* again = own(hwnd)) unlink_window(q, *again);
    return std::unexpected(Win32Error{0});
  };
  if (raw->top_level()) {
    MinMaxInfo mmi{};
    call_proc(*raw, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
    if (own(hwnd) == nullptr) return fail();
  }
  // An answer of 0 refuses the window before WM_CREATE, so only WM_NCDESTROY follows. A -1 from
  // WM_CREATE below brings WM_DESTROY and WM_NCDESTROY.
  if (call_proc(*raw, WM_NCCREATE, 0, reinterpret_cast<LParam>(&cs)) == 0) {
    if (Window* again = own(hwnd)) call_proc(*again, WM_NCDESTROY, 0, 0);
    return fail();
  }
  if (own(hwnd) == nullptr) return fail();
  Rect calc = raw->rect;
  call_proc(*raw, WM_NCCALCSIZE, 0, reinterpret_cast<LParam>(&calc));
  if (own(hwnd) == nullptr) return fail();
  // A message-only window keeps its plain rectangle, whatever the procedure calculated.
  raw->client = message_only ? raw->rect : calc;
  if (call_proc(*raw, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1) {
    if (Window* again = own(hwnd)) call_proc(*again, WM_DESTROY, 0, 0);
    if (Window* again = own(hwnd)) call_proc(*again, WM_NCDESTROY, 0, 0);
    return fail();
  }
  if (own(hwnd) == nullptr) return fail();
  call_proc(*raw, WM_SIZE, SIZE_RESTORED, make_lparam(raw->client.width(), raw->client.height()));
  if (own(hwnd) == nullptr) return fail();
  call_proc(*raw, WM_MOVE, 0, make_lparam(raw->client.left, raw->client.top));
  if (own(hwnd) == nullptr) return fail();
  if ((p.style & WS_VISIBLE) != 0 && !message_only) show_window(hwnd, SW_SHOW);
  if (own(hwnd) == nullptr) return fail();
  return hwnd;
}

Result<void> destroy_window(Hwnd hwnd) {
  Window* w = own(hwnd);
  if (w == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  // A handler may call this again for the same window; the flag makes that a success without a
  // second round of messages.
  if (w->destroying) return {};
  w->destroying = true;
  ThreadQueue& q = *w->queue;
  if (w->visible()) {
    set_window_pos(hwnd, Hwnd{}, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Owned windows go first.
  for (Window* other : std::vector<Window*>(q.windows)) {
    if (own(hwnd) == nullptr) break;
    if (other->owner == hwnd && !other->destroyed) (void)destroy_window(other->hwnd);
  }
  if (Window* again = own(hwnd)) send_destroy_top_down(*again);
  if (Window* again = own(hwnd)) send_nc_destroy_bottom_up(*again);
  if (Window* again = own(hwnd)) unlink_window(q, *again);
  return {};
}

// Looks the handle up without going through own, so any thread may ask about any window.
bool is_window(Hwnd hwnd) {
  std::lock_guard lock(desktop().mutex);
  return find_locked(hwnd) != nullptr;
}

uint32_t get_window_thread_id(Hwnd hwnd) {
  std::lock_guard lock(desktop().mutex);
  const Window* w = find_locked(hwnd);
  return w != nullptr ? w->queue->thread_id : 0;
}

uint32_t current_thread_id() { return current_queue().thread_id; }

// An answer of 0 may be the stored value as well as an unknown window or index.
int64_t get_window_long(Hwnd hwnd, int index) {
  const Window* w = own(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: return w->style;
    case GWL_EXSTYLE: return w->ex_style;
    case GWLP_USERDATA: return w->user_data;
    case GWLP_WNDPROC: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(w->proc));
    case GWLP_HWNDPARENT: return static_cast<int64_t>(w->owner.value);
    case GWLP_ID: return w->id;
    default: return 0;
  }
}

int64_t set_window_long(Hwnd hwnd, int index, int64_t value) {
  Window* w = own(hwnd);
  if (w == nullptr) return 0;
  const int64_t previous = get_window_long(hwnd, index);
  switch (index) {
    case GWL_STYLE:
      // Visibility changes only through show_window and set_window_pos.
      w->style = (static_cast<uint32_t>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      if (w->top_level()) z_publish(*w);
      break;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<uint32_t>(value);
      if (w->top_level()) z_publish(*w);
      break;
    case GWLP_USERDATA: w->user_data = value; break;
    case GWLP_WNDPROC:
      // A null procedure is ignored, since call_proc would call it; the previous one is still
      // returned.
      if (value != 0) w->proc = reinterpret_cast<WndProc>(static_cast<uintptr_t>(value));
      break;
    // This index reads and writes the owner; the parent of a child window is untouched.
    case GWLP_HWNDPARENT: w->owner = Hwnd{static_cast<uint64_t>(value)}; break;
    case GWLP_ID: w->id = value; break;
    default: return 0;
  }
  return previous;
}

// Answers the procedure the class was registered with, even after set_window_long has replaced the
// window's own.
int64_t get_class_long(Hwnd hwnd, int index) {
  const Window* w = own(hwnd);
  if (w == nullptr || index != GCLP_WNDPROC) return 0;
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(w->cls->cls.proc));
}

Result<void> set_window_text(Hwnd hwnd, std::u16string_view text) {
  Window* w = own(hwnd);
  if (w == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  w->text = std::u16string(text);
  return {};
}

std::u16string get_window_text(Hwnd hwnd) {
  const Window* w = own(hwnd);
  return w != nullptr ? w->text : std::u16string();
}

LResult call_window_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  return send_to(hwnd, message, wparam, lparam);
}

bool invalidate_rect(Hwnd hwnd, const Rect* rect, bool erase) {
  Window* w = own(hwnd);
  if (w == nullptr) return false;
  const Rect whole{0, 0, w->client.width(), w->client.height()};
  Rect r = rect != nullptr ? *rect : whole;
  r = Rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right), std::min(r.bottom, whole.bottom)};
  if (r.empty()) return true;
  // The update region is one bounding rectangle: (0, 0, 10, 10) joined with (20, 20, 30, 30)
  // becomes (0, 0, 30, 30), including the area between.
  if (w->has_update) {
    w->update = Rect{std::min(w->update.left, r.left), std::min(w->update.top, r.top),
                     std::max(w->update.right, r.right), std::max(w->update.bottom, r.bottom)};
  } else {
    w->update = r;
    w->has_update = true;
  }
  // Once one invalidation asks for erasing, later ones without it do not cancel that.
  w->update_erase = w->update_erase || erase;
  current_queue().token.wake();
  return true;
}

bool validate_rect(Hwnd hwnd, const Rect* rect) {
  Window* w = own(hwnd);
  if (w == nullptr) return false;
  if (!w->has_update) return true;
  // The region is its bounds: validating a part empties it only when the
  // part covers it.
  if (rect == nullptr || (rect->left <= w->update.left && rect->top <= w->update.top &&
                          rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
    w->has_update = false;
    w->update_erase = false;
    w->update = Rect{};
  }
  return true;
}

bool get_update_rect(Hwnd hwnd, Rect* rect) {
  const Window* w = own(hwnd);
  if (w == nullptr || !w->has_update) return false;
  if (rect != nullptr) *rect = w->update;
  return true;
}

PaintInfo begin_paint(Hwnd hwnd) {
  Window* w = own(hwnd);
  if (w == nullptr) return {};
  PaintInfo info{false, w->has_update ? w->update : Rect{}};
  const bool erase = w->update_erase;
  // The region is emptied before WM_ERASEBKGND goes out, so an area the handler invalidates stays
  // pending for the next paint instead of being wiped.
  w->has_update = false;
  w->update_erase = false;
  w->update = Rect{};
  if (erase) info.erase = call_proc(*w, WM_ERASEBKGND, 0, 0) == 0;
  return info;
}

// Nothing is left to do, as begin_paint has already emptied the update region.
void end_paint(Hwnd, const PaintInfo&) {}

}  // namespace os::window
