// The window system's own records: classes, windows and per-thread queues.
// Internal to os/window; callers use window.h, queue.h and the rest.
//
// Locking: one desktop mutex guards the class list and the window table
// (lookups from any thread: posts, sends, is_window). A queue's mutex guards
// its node pool and its sent, posted and input lists, which other threads
// append to. Everything else of a window or queue belongs to the owning
// thread and is touched only there. Order: desktop, then a queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "os/clock/source.h"
#include "os/handle_table.h"
#include "os/status.h"
#include "os/window/types.h"

namespace os::window {
struct WinEventHookTag;
}  // namespace os::window

namespace os::window::detail {

inline constexpr std::string_view kOffThreadMessage = "os::window: called off the owning thread";

struct ClassRecord {
  WindowClass cls;
  std::u16string key;  // the name in ASCII lower case
  uint16_t atom = 0;
};

class ThreadQueue;

enum class ShowState { normal, minimized, maximized };

struct SubclassEntry {
  SubclassProc proc = nullptr;
  uintptr_t id = 0;
  uintptr_t ref_data = 0;
};

struct Window {
  Hwnd hwnd;
  const ClassRecord* cls = nullptr;
  ThreadQueue* queue = nullptr;
  WndProc proc = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Hwnd parent;  // a child's parent; null for top-level and message-only windows
  Hwnd owner;
  bool message_only = false;
  Hmenu menu;
  int64_t id = 0;
  int64_t user_data = 0;
  std::u16string text;
  // A top-level window's in screen coordinates, a child's in its parent's
  // client coordinates; the client rectangle in the same coordinates.
  Rect rect;
  Rect client;
  ShowState state = ShowState::normal;
  Rect restore_rect;
  // A minimised window that restores into the maximised state.
  bool restore_maximized = false;
  // Counts the window's set_window_pos sequences, so a step that sent a
  // message can tell whether the procedure moved the window meanwhile.
  uint32_t position_serial = 0;
  Hicon big_icon;
  Hicon small_icon;
  bool has_update = false;
  bool update_erase = false;
  Rect update;  // client coordinates
  // The frame (its menu bar) is to repaint: WM_NCPAINT comes when the
  // queue would hand out the window's WM_PAINT.
  bool frame_dirty = false;
  std::vector<Hwnd> children;
  std::vector<std::pair<std::u16string, uintptr_t>> props;
  // In installation order; the last one installed sees a message first.
  std::vector<SubclassEntry> subclasses;
  bool destroying = false;
  bool destroyed = false;
  // The DPI of the window's monitor (a child's: its top-level window's);
  // written by the owning thread, read by any (get_dpi_for_window).
  std::atomic<uint32_t> dpi{96};

  bool visible() const;
  bool top_level() const { return !parent && !message_only; }
};

// What an input node still needs before the queue can hand it out: the
// devices' input is "raw" until the owning thread has found its window
// (hit testing, capture, focus) and formed the message.
enum class Raw : uint8_t {
  none,          // a formed message
  mouse,         // msg: the client form at screen point pt, hwnd the top-level window or the capture
  key,           // msg: the key message for the thread's focus, hwnd the foreground window
  character,     // msg: WM_CHAR of one code unit for the focus (text without a key)
  pointer_left,  // the pointer went to another thread's window or to none
  pointer,       // msg: a WM_POINTER* message at screen point pt, hwnd the top-level window or the pointer's capture
};

// The desktop's characters a key-down carries (the SDL backend's text),
// released by translate_message instead of the layout's.
inline constexpr size_t kKeyTextUnits = 16;
struct KeyText {
  bool attached = false;
  uint8_t size = 0;
  std::array<char16_t, kKeyTextUnits> units{};
};

// A queued message. Nodes come from their queue's pool and go back to it.
struct SendWait;
struct Node {
  Msg msg;
  Node* prev = nullptr;
  Node* next = nullptr;
  SendWait* waiter = nullptr;  // a blocking cross-thread send
  Raw raw = Raw::none;
  int16_t hit = 0;           // a formed mouse message's hit-test code
  uint32_t extra_info = 0;   // get_message_extra_info once retrieved
  KeyText text;              // a key-down's
  // A pointer message's frame (os/window/pointer.cpp) and the number of
  // frames coalesced into it, the last one included.
  uint64_t pointer_frame = 0;
  uint32_t pointer_frames = 0;
};

class NodeList {
 public:
  Node* head() const { return head_; }
  Node* tail() const { return tail_; }
  size_t size() const { return size_; }
  void push_back(Node* n);
  // Before `at`; at the end for nullptr.
  void insert_before(Node* at, Node* n);
  void erase(Node* n);

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t size_ = 0;
};

// The sender's side of a blocking cross-thread send, on the sender's stack.
// A send_call carries its function here: the receiver runs it instead of the
// window's procedure and answers 1.
struct SendWait {
  ThreadQueue* sender;
  LResult result = 0;
  std::atomic<bool> done{false};
  void (*call)(void* context) = nullptr;
  void* context = nullptr;
};

struct Timer {
  Hwnd hwnd;
  uintptr_t id;
  uint32_t elapse_ms;
  clock::Instant due;
  TimerProc proc;
};

struct Hook {
  uint64_t handle;
  HookProc proc;
  bool removed = false;
};

// The pointer frames of the pointer message retrieved last (pointer.cpp).
struct PointerState;
struct PointerStateDeleter {
  void operator()(PointerState* state) const;
};

class ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();

  // Under mutex.
  Node* take_node();
  void give_node(Node* n);

  const uint32_t thread_id;
  std::mutex mutex;
  NodeList sent;    // guarded by mutex
  std::atomic<size_t> sent_waiting{0};  // sent.size(), read without the mutex
  NodeList posted;  // guarded by mutex
  NodeList input;   // guarded by mutex
  clock::WakeToken token;

  // The owning thread's alone.
  bool quit = false;
  int exit_code = 0;
  std::vector<Window*> windows;  // creation order
  std::vector<std::unique_ptr<Window>> graveyard;  // destroyed, freed when no call is in progress
  int call_depth = 0;
  std::vector<Timer> timers;
  uintptr_t next_monotonic_timer_id = 1;
  std::vector<Hook> hooks;
  int hook_depth = 0;
  ptrdiff_t hook_next = -1;
  Hwnd active;
  Hwnd focus;
  Hwnd capture;
  uint32_t message_time = 0;
  Point message_pos;
  uint32_t message_extra_info = 0;
  std::array<uint8_t, 256> key_state{};
  // The keyboard layout (read by other threads) and its pending dead key.
  std::atomic<uint64_t> layout{0x0409'0409};
  char16_t dead_key = 0;
  // The text of the key-down retrieved last, with what identifies it.
  Msg text_key;
  KeyText key_text;
  // The last button press, for double clicks.
  struct Click {
    Hwnd hwnd;
    uint32_t message = 0;  // the client form of the press
    uint32_t time = 0;
    Point pt;
  } last_click;
  // track_mouse_event's window and area, and the window and area the
  // pointer is over as of the mouse message formed last.
  Hwnd tracking;
  bool tracking_nonclient = false;
  Hwnd hover;
  bool hover_client = false;
  // Made at the thread's first pointer message.
  std::unique_ptr<PointerState, PointerStateDeleter> pointers;

 private:
  Node* free_ = nullptr;  // guarded by mutex
  std::vector<std::unique_ptr<Node[]>> chunks_;  // guarded by mutex
};

// A top-level window as input routing sees it from any thread: copied from
// the window by its owning thread whenever the window changes.
struct ZEntry {
  Hwnd hwnd;
  ThreadQueue* queue = nullptr;
  Rect rect;  // screen
  bool visible = false;
  bool enabled = true;
  bool topmost = false;
  // WS_EX_LAYERED with WS_EX_TRANSPARENT: the mouse, pens and touches pass
  // through it to the windows behind.
  bool click_through = false;
  // For the compositor (composed_window_state).
  bool minimized = false;
  int32_t client_width = 0, client_height = 0;
  bool owned = false;  // a top-level window with an owner
};

// Whether input at `p` may land on the entry's window.
inline bool takes_input_at(const ZEntry& e, Point p) {
  return e.visible && e.enabled && !e.click_through && p.x >= e.rect.left && p.x < e.rect.right &&
         p.y >= e.rect.top && p.y < e.rect.bottom;
}

struct Desktop {
  std::mutex mutex;
  HandleTable<Window> windows;                        // guarded by mutex
  std::vector<std::unique_ptr<ClassRecord>> classes;  // guarded by mutex
  uint16_t next_atom = 0xC000;                        // guarded by mutex
  std::mutex queues_mutex;  // its own: a thread's first queue may be made under `mutex`
  std::vector<ThreadQueue*> queues;                   // guarded by queues_mutex
  std::vector<ZEntry> z_order;                        // top-level windows, front first; guarded by mutex
  Hwnd pointer_window;                                // the last mouse input's window; guarded by mutex
  // The default positions given so far in the current cascade (a window
  // that would leave the work area starts it again); guarded by mutex.
  uint32_t cascade_steps = 0;
  std::atomic<uint32_t> posted_quota{10'000};
  std::atomic<bool> monotonic_timer_ids{false};
  // The devices' state: keys and buttons (0x80 down, 0x01 toggled), the
  // pointer, the foreground window, the capture, the cursor.
  std::array<std::atomic<uint8_t>, 256> async_keys{};
  std::atomic<int64_t> cursor_pos{0};  // x in the low, y in the high 32 bits
  std::atomic<uint64_t> foreground{0};
  std::atomic<uint64_t> capture{0};
  std::atomic<uint64_t> cursor{0};
};

Desktop& desktop();
// The calling thread's queue, made on first use.
ThreadQueue& current_queue();

// The window of a handle (nullptr when there is none); stops the program
// when it belongs to another thread.
Window* own(Hwnd hwnd);
// Any thread; the pointer is only for the owning thread to keep.
Window* find_locked(Hwnd hwnd);

// Calls the window's procedure on the owning thread (nested sends).
LResult call_proc(Window& w, uint32_t message, WParam wparam, LParam lparam);
LResult send_to(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// Runs a message through the window's subclass chain and then its
// procedure (os/window/subclass.cpp); call_proc uses it when the window has
// subclasses.
LResult call_subclass_chain(Window& w, uint32_t message, WParam wparam, LParam lparam);

// A queued window event: the posted message kWinEventMessage (no window)
// carries one of these in lParam; retrieval runs it and goes on looking.
inline constexpr uint32_t kWinEventMessage = 0x03FF;
struct WinEventRecord {
  void (*proc)(Handle<WinEventHookTag>, uint32_t, Hwnd, int32_t, int32_t, uint32_t, uint32_t);
  uint64_t hook;
  uint32_t event;
  Hwnd hwnd;
  int32_t id_object;
  int32_t id_child;
  uint32_t thread;
  uint32_t time;
};
// Appends a posted message to `q`; the caller holds the desktop mutex.
bool post_internal_locked(ThreadQueue& q, const Msg& msg);
// Queues an input node (its message, raw state, hit code, extra info and
// text) to the owner of node.msg.hwnd. Any thread; coalesces a mouse move
// with a waiting one of the same kind and window.
Result<void> enqueue_input(const Node& node);
// Runs a window event taken from the queue; false for other messages.
bool deliver_win_event(const Msg& msg);
void drop_thread_win_event_hooks(ThreadQueue& q);

// Retrieves and dispatches (with translate_message) what is deliverable on
// the calling thread now, without blocking, until nothing is, *stop (when
// given) turns true, or 100,000 messages went by (a procedure that never
// validates its WM_PAINT would loop for ever). WM_QUIT is left for the
// thread's own loop; `quit` says whether it came.
struct PumpResult {
  size_t dispatched = 0;
  bool quit = false;
};
PumpResult pump_deliverable(const bool* stop);
// Dispatches every message other threads sent to this thread.
void process_sent(ThreadQueue& q);
// Answers a blocking cross-thread send.
void complete_send(SendWait* wait, LResult result);
// Removes every queued message of the window (it is being destroyed) and
// answers 0 to the blocking senders.
void purge_messages(ThreadQueue& q, Hwnd hwnd);
// Kills the window's timers.
void kill_window_timers(ThreadQueue& q, Hwnd hwnd);
// Runs the thread's WH_GETMESSAGE chain over a message about to be returned.
void call_get_message_hooks(ThreadQueue& q, uint32_t remove, Msg& msg);
// The first due timer that matches the filter, or the next due time.
bool take_due_timer(ThreadQueue& q, Hwnd filter, uint32_t first, uint32_t last, bool remove, Msg& out);
clock::Instant next_timer_due(const ThreadQueue& q);
// Keyboard layouts (keyboard.cpp).
struct Layout;
const Layout* find_layout(uint64_t hkl);
const Layout& layout_of(const ThreadQueue& q);
bool layout_has_altgr(const Layout& layout);
// The key at a set-1 scan code, with its side for Shift, Ctrl and Alt; 0
// for none.
uint32_t layout_vk_for_scan(const Layout& layout, uint32_t scan, bool extended);
bool layout_scan_for_vk(const Layout& layout, uint32_t vk, uint32_t& scan, bool& extended);
// VK_SHIFT for VK_LSHIFT and the like.
uint32_t common_vk(uint32_t vk);
// The characters of a key-down (to_unicode's answer) with `dead` the
// pending dead key.
int layout_characters(const Layout& layout, uint32_t vk, std::span<const uint8_t, 256> state, char16_t& dead,
                      bool keep_dead, std::span<char16_t> out);

// Input (input.cpp). The owning thread forms a raw input node's message;
// false when the node is to be dropped (no window of this thread takes it).
bool cook_input(ThreadQueue& q, Node& node);
// What a formed input message does as it is removed from the queue
// (mouse activation, the cursor, the key state, the key's text); false when
// the message is eaten.
bool on_input_removed(ThreadQueue& q, const Node& node);
// The window leaves every input table (it is being destroyed).
void forget_input_window(ThreadQueue& q, Hwnd hwnd);
// Top-level windows in the z-order: a new one, a change, a raise.
void z_insert(const Window& w);
void z_publish(const Window& w);
void z_raise(Hwnd hwnd, Hwnd insert_after);
// The foreground window is ours (activation) or none.
void set_foreground(Hwnd hwnd);
// The devices' state and the cursor records as at start (input.cpp); the
// system values' defaults (metrics.cpp).
void reset_input();
void reset_system_values();

int32_t scale_for_dpi(int32_t value, uint32_t dpi);
// Screen offset of a window's coordinate space (its parent's client origin).
Point coordinate_origin(const Window& w);
// Activation within the owning thread (how: WA_ACTIVE or WA_CLICKACTIVE).
void activate(ThreadQueue& q, Hwnd hwnd, uint32_t how = 1);
void deactivate_and_activate_next(ThreadQueue& q, Hwnd hwnd);
// Deactivates the thread's active window in favour of a window of another
// program (`other`, which may be null).
void deactivate_for_other_program(ThreadQueue& q, Hwnd other);
// WM_GETMINMAXINFO's defaults for the window.
MinMaxInfo min_max_defaults(const Window& w);
// set_window_pos of a window of this thread.
bool position(Window& w, Hwnd insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);
// Destroys the thread's windows without sending anything (thread exit,
// reset_for_testing).
void drop_thread_windows(ThreadQueue& q);

}  // namespace os::window::detail
