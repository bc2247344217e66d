#include "os/window/queue.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "os/clock/counters.h"
#include "os/window/backend.h"
#include "os/window/end_signals.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {

using namespace detail;

namespace {

bool in_range(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool matches(const Msg& m, Hwnd filter, uint32_t first, uint32_t last) {
  return (!filter || m.hwnd == filter) && in_range(m.message, first, last);
}


}  // namespace

// Finishes a blocking send: the sender may return (and its record vanish)
// once `done` is seen, so the sender's queue mutex is held until the wake
// is done.
void detail::complete_send(SendWait* wait, LResult result) {
  ThreadQueue* sender = wait->sender;
  std::lock_guard lock(sender->mutex);
  wait->result = result;
  wait->done.store(true, std::memory_order_release);
  sender->token.wake();
}

namespace {

// The queue of the window's owner (the desktop mutex held); nullptr when the window is gone. A null handle is the calling thread.
ThreadQueue* target_queue(Hwnd hwnd) {
  if (!hwnd) return &current_queue();
  Window* w = find_locked(hwnd);
  return w != nullptr ? w->queue : nullptr;
}

void wake(ThreadQueue& q) {
  q.token.wake();
  backend().wake(q.thread_id);
}

// The first window of the filter whose frame is to repaint before its
// WM_PAINT gets WM_NCPAINT (the whole frame: wParam 1); false for none.
bool send_frame_paint(ThreadQueue& q, Hwnd filter, uint32_t first, uint32_t last) {
  for (Window* w : q.windows) {
    if (!w->frame_dirty || w->destroyed || !is_window_visible(w->hwnd)) continue;
    if (!matches(Msg{w->hwnd, WM_PAINT}, filter, first, last)) continue;
    w->frame_dirty = false;
    call_proc(*w, WM_NCPAINT, 1, 0);
    return true;
  }
  return false;
}

enum class InputTake { none, found, again };

// The input stage. Raw nodes are formed in order, on this thread, and put
// back where they were, so the formed ones are always a prefix of the
// list; the first formed one that matches is handed out. `again` when the
// stage formed or dropped something (forming may post, and what it posted
// comes first) or the removed message was eaten.
InputTake take_input(ThreadQueue& q, Msg& out, Node& taken, Hwnd filter, uint32_t first, uint32_t last,
                     bool removing) {
  Node raw;
  {
    std::lock_guard lock(q.mutex);
    Node* n = q.input.head();
    for (; n != nullptr && n->raw == Raw::none; n = n->next) {
      if (!matches(n->msg, filter, first, last)) continue;
      out = n->msg;
      taken = *n;
      if (removing) {
        q.input.erase(n);
        q.give_node(n);
      }
      return InputTake::found;
    }
    if (n == nullptr) return InputTake::none;
    raw = *n;
    q.input.erase(n);
    q.give_node(n);
  }
  // Forming sends messages (WM_NCHITTEST), so no lock is held.
  if (!cook_input(q, raw)) return InputTake::again;
  std::lock_guard lock(q.mutex);
  Node* first_raw = q.input.head();
  while (first_raw != nullptr && first_raw->raw == Raw::none) first_raw = first_raw->next;
  Node* n = q.take_node();
  n->msg = raw.msg;
  n->hit = raw.hit;
  n->extra_info = raw.extra_info;
  n->text = raw.text;
  n->pointer_frame = raw.pointer_frame;
  n->pointer_frames = raw.pointer_frames;
  q.input.insert_before(first_raw, n);
  return InputTake::again;
}

// One retrieval attempt in priority order; false when nothing is
// deliverable now.
bool retrieve(ThreadQueue& q, Msg& out, Hwnd filter, uint32_t first, uint32_t last, uint32_t remove) {
  if (q.call_depth == 0) q.graveyard.clear();
  const bool removing = (remove & PM_REMOVE) != 0;
  // Window events waiting before the first deliverable posted message run
  // here; a peek that keeps messages leaves them queued.
  auto take_posted = [&] {
    for (;;) {
      Node* event = nullptr;
      {
        std::lock_guard lock(q.mutex);
        for (Node* n = q.posted.head(); n != nullptr; n = n->next) {
          if (n->msg.message == kWinEventMessage) {
            if (removing) event = n;
            if (event) break;
            continue;
          }
          if (!matches(n->msg, filter, first, last)) continue;
          out = n->msg;
          if (removing) {
            q.posted.erase(n);
            q.give_node(n);
          }
          return true;
        }
        if (event == nullptr) return false;
        out = event->msg;
        q.posted.erase(event);
        q.give_node(event);
      }
      (void)deliver_win_event(out);
    }
  };
  bool found = false;
  bool input = false;
  Node taken;
  size_t frame_paints = 0;
  for (;;) {
    process_sent(q);
    answer_end_signals();
    found = take_posted();
    if (found) break;
    backend().pump_events();
    const InputTake t = take_input(q, out, taken, filter, first, last, removing);
    if (t == InputTake::again) continue;
    if (t == InputTake::found) {
      // Mouse activation may eat the message; then look again.
      if (removing && !on_input_removed(q, taken)) continue;
      found = input = true;
      break;
    }
    // A frame paints where the paint stage would come; what its procedure
    // posted comes first. Each window's frame at most once a retrieval
    // (one that dirties its frame again while painting it waits for the
    // next).
    if (!q.quit && frame_paints < q.windows.size() && send_frame_paint(q, filter, first, last)) {
      ++frame_paints;
      continue;
    }
    break;
  }
  if (!found && q.quit) {
    bool posted_waiting;
    {
      std::lock_guard lock(q.mutex);
      posted_waiting = q.posted.size() != 0;
    }
    if (!posted_waiting) {
      out = Msg{Hwnd{}, WM_QUIT, static_cast<WParam>(static_cast<int64_t>(q.exit_code)), 0, clock::tick_count(),
                q.message_pos};
      if (removing) q.quit = false;
      found = true;
    }
  }
  if (!found) {
    for (const Window* w : q.windows) {
      if (!w->has_update || w->destroyed || !is_window_visible(w->hwnd)) continue;
      const Msg paint{w->hwnd, WM_PAINT, 0, 0, clock::tick_count(), q.message_pos};
      if (!matches(paint, filter, first, last)) continue;
      out = paint;
      found = true;
      break;
    }
  }
  if (!found) found = take_due_timer(q, filter, first, last, removing, out);
  if (!found) return false;
  if (removing) q.message_extra_info = input ? taken.extra_info : 0;
  call_get_message_hooks(q, remove, out);
  if (removing) {
    q.message_time = out.time;
    q.message_pos = out.pt;
  }
  return true;
}

// A fault armed for this post: unfiltered, for the window ("0x" and its
// handle in hexadecimal) or for the message id (decimal). The subjects are
// formatted on the stack only while some fault is armed.
std::optional<uint32_t> post_fault(os::testing::FaultPoint point, Hwnd hwnd, uint32_t message) {
  if (!os::testing::any_armed()) return std::nullopt;
  char buffer[24];
  const auto hex = fmt::format_to_n(buffer, sizeof buffer, "0x{:x}", hwnd.value);
  if (auto code = os::testing::take_fault(point, std::string_view(buffer, hex.size))) return code;
  const auto dec = fmt::format_to_n(buffer, sizeof buffer, "{}", message);
  return os::testing::take_fault(point, std::string_view(buffer, dec.size));
}

enum class Lane { posted, sent, input };

// Appends to the owner's list; the caller's ownership of lParam passes only
// on success.
Result<void> enqueue(Hwnd hwnd, const Msg& msg, Lane lane, SendWait* waiter, const Node* input = nullptr) {
  ThreadQueue* q;
  {
    Desktop& d = desktop();
    std::lock_guard lock(d.mutex);
    q = target_queue(hwnd);
    if (q == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
    std::lock_guard queue_lock(q->mutex);
    if (lane == Lane::posted && q->posted.size() >= d.posted_quota.load(std::memory_order_relaxed)) {
      return std::unexpected(Win32Error{ERROR_NOT_ENOUGH_QUOTA});
    }
    if (lane == Lane::input && msg.message == WM_MOUSEMOVE) {
      // Coalescing: a waiting move of the same window with nothing after it.
      Node* last = q->input.tail();
      if (last != nullptr && last->msg.message == WM_MOUSEMOVE && last->msg.hwnd == msg.hwnd &&
          last->raw == input->raw) {
        last->msg = msg;
        last->extra_info = input->extra_info;
        return {};
      }
    }
    if (lane == Lane::input && msg.message == WM_POINTERUPDATE) {
      // A pointer's updates coalesce the same way; the frames in between
      // stay the message's history.
      Node* last = q->input.tail();
      if (last != nullptr && last->msg.message == WM_POINTERUPDATE && last->msg.hwnd == msg.hwnd &&
          last->raw == input->raw && pointer_id_of(last->msg.wparam) == pointer_id_of(msg.wparam)) {
        last->msg = msg;
        last->pointer_frame = input->pointer_frame;
        last->pointer_frames += input->pointer_frames;
        return {};
      }
    }
    Node* n = q->take_node();
    n->msg = msg;
    n->waiter = waiter;
    if (input != nullptr) {
      n->raw = input->raw;
      n->hit = input->hit;
      n->extra_info = input->extra_info;
      n->text = input->text;
      n->pointer_frame = input->pointer_frame;
      n->pointer_frames = input->pointer_frames;
    }
    (lane == Lane::posted ? q->posted : lane == Lane::sent ? q->sent : q->input).push_back(n);
    if (lane == Lane::sent) q->sent_waiting.store(q->sent.size(), std::memory_order_release);
    // Woken under the desktop mutex: once the owner thread has taken its
    // message it may exit and free its queue, but not before its windows
    // left the table, which waits for this mutex.
    wake(*q);
  }
  return {};
}

Msg stamped(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  return Msg{hwnd, message, wparam, lparam, clock::tick_count(), Point{}};
}

// A send_call's function on the owner's thread; 1 tells the sender it ran.
LResult run_call(ThreadQueue& q, const SendWait& wait) {
  ++q.call_depth;
  wait.call(wait.context);
  --q.call_depth;
  return 1;
}

// The queue of a window's owner; nullptr when hwnd is not a window.
ThreadQueue* owner_queue(Hwnd hwnd) {
  std::lock_guard lock(desktop().mutex);
  Window* w = find_locked(hwnd);
  return w != nullptr ? w->queue : nullptr;
}

// Queues a blocking send on the owner's sent list and waits for its answer;
// 0 when it could not be queued or the window went first.
LResult send_and_wait(ThreadQueue& me, Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam, SendWait& wait) {
  if (!enqueue(hwnd, stamped(hwnd, message, wparam, lparam), Lane::sent, &wait)) return 0;
  for (;;) {
    me.token.reset();
    if (wait.done.load(std::memory_order_acquire)) break;
    // Sends to this thread are served while it waits (so two threads that
    // send to each other do not lock up).
    process_sent(me);
    if (wait.done.load(std::memory_order_acquire)) break;
    backend().wait(clock::Instant::max(), me.token);
  }
  // The receiver finishes under this queue's mutex; taking it once makes
  // sure it is done with the record.
  std::lock_guard lock(me.mutex);
  return wait.result;
}

}  // namespace

namespace detail {

bool post_internal_locked(ThreadQueue& q, const Msg& msg) {
  std::lock_guard queue_lock(q.mutex);
  Node* n = q.take_node();
  n->msg = msg;
  n->waiter = nullptr;
  q.posted.push_back(n);
  wake(q);
  return true;
}

PumpResult pump_deliverable(const bool* stop) {
  constexpr size_t kLimit = 100'000;
  PumpResult result;
  Msg msg;
  while (result.dispatched < kLimit && (stop == nullptr || !*stop) && peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop that owns the thread to see.
      post_quit_message(static_cast<int>(static_cast<int64_t>(msg.wparam)));
      result.quit = true;
      break;
    }
    translate_message(msg);
    dispatch_message(msg);
    ++result.dispatched;
  }
  return result;
}

void process_sent(ThreadQueue& q) {
  while (q.sent_waiting.load(std::memory_order_acquire) != 0) {
    Msg msg;
    SendWait* waiter;
    {
      std::lock_guard lock(q.mutex);
      Node* n = q.sent.head();
      if (n == nullptr) return;
      msg = n->msg;
      waiter = n->waiter;
      q.sent.erase(n);
      q.sent_waiting.store(q.sent.size(), std::memory_order_release);
      q.give_node(n);
    }
    LResult result = 0;
    if (Window* w = own(msg.hwnd)) {
      result = waiter != nullptr && waiter->call != nullptr ? run_call(q, *waiter)
                                                            : call_proc(*w, msg.message, msg.wparam, msg.lparam);
    }
    if (waiter != nullptr) complete_send(waiter, result);
  }
}

void purge_messages(ThreadQueue& q, Hwnd hwnd) {
  // Blocking senders get 0, after this queue's mutex is released (a queue
  // never holds its mutex while taking another's).
  std::vector<SendWait*> waiters;
  {
    std::lock_guard lock(q.mutex);
    for (NodeList* list : {&q.posted, &q.input, &q.sent}) {
      for (Node* n = list->head(); n != nullptr;) {
        Node* next = n->next;
        if (n->msg.hwnd == hwnd) {
          if (n->waiter != nullptr) waiters.push_back(n->waiter);
          list->erase(n);
          q.give_node(n);
        }
        n = next;
      }
    }
    q.sent_waiting.store(q.sent.size(), std::memory_order_release);
  }
  for (SendWait* w : waiters) complete_send(w, 0);
}

}  // namespace detail

Result<void> post_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (auto code = post_fault(kFaultPostMessage, hwnd, message)) return std::unexpected(Win32Error{*code});
  return enqueue(hwnd, stamped(hwnd, message, wparam, lparam), Lane::posted, nullptr);
}

LResult send_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  ThreadQueue& me = current_queue();
  ThreadQueue* owner = owner_queue(hwnd);
  if (owner == nullptr) return 0;
  if (owner == &me) return send_to(hwnd, message, wparam, lparam);
  SendWait wait{&me};
  return send_and_wait(me, hwnd, message, wparam, lparam, wait);
}

Result<void> send_notify_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (auto code = post_fault(kFaultSendNotifyMessage, hwnd, message)) return std::unexpected(Win32Error{*code});
  ThreadQueue* owner = owner_queue(hwnd);
  if (owner == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  if (owner == &current_queue()) {
    send_to(hwnd, message, wparam, lparam);
    return {};
  }
  return enqueue(hwnd, stamped(hwnd, message, wparam, lparam), Lane::sent, nullptr);
}

bool send_call(Hwnd hwnd, void (*call)(void* context), void* context) {
  ThreadQueue& me = current_queue();
  ThreadQueue* owner = owner_queue(hwnd);
  if (owner == nullptr) return false;
  SendWait wait{&me};
  wait.call = call;
  wait.context = context;
  if (owner == &me) return own(hwnd) != nullptr && run_call(me, wait) == 1;
  return send_and_wait(me, hwnd, WM_NULL, 0, 0, wait) == 1;
}

Result<void> post_input(const Msg& msg) {
  Node node;
  node.msg = msg;
  return enqueue_input(node);
}

Result<void> detail::enqueue_input(const Node& node) {
  if (!node.msg.hwnd) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  return enqueue(node.msg.hwnd, node.msg, Lane::input, nullptr, &node);
}

int get_message(Msg& msg, Hwnd filter, uint32_t first, uint32_t last) {
  ThreadQueue& q = current_queue();
  for (;;) {
    // Reset before looking: a post after this point wakes the sleep below.
    q.token.reset();
    if (retrieve(q, msg, filter, first, last, PM_REMOVE)) return msg.message == WM_QUIT ? 0 : 1;
    backend().wait(next_timer_due(q), q.token);
  }
}

bool peek_message(Msg& msg, Hwnd filter, uint32_t first, uint32_t last, uint32_t remove) {
  return retrieve(current_queue(), msg, filter, first, last, remove);
}

bool translate_message(const Msg& msg) {
  const bool key_down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool key = key_down || msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (!key_down) return key;
  ThreadQueue& q = current_queue();
  const bool sys = msg.message == WM_SYSKEYDOWN;
  // The desktop's own characters for this key-down, when it came with them.
  const Msg& k = q.text_key;
  if (q.key_text.attached && k.hwnd == msg.hwnd && k.wparam == msg.wparam && k.lparam == msg.lparam &&
      k.time == msg.time) {
    const KeyText text = q.key_text;
    for (size_t i = 0; i < text.size; ++i) {
      (void)post_message(msg.hwnd, sys ? WM_SYSCHAR : WM_CHAR, text.units[i], msg.lparam);
    }
    if (text.size != 0) return true;
    // No text: the control characters (Enter, Backspace, Ctrl+letters)
    // still come from the layout, printable ones never (a dead key of the
    // desktop's layout gives none).
    char16_t units[2];
    char16_t no_dead = 0;
    const int n = layout_characters(layout_of(q), static_cast<uint32_t>(msg.wparam & 0xFF), q.key_state, no_dead,
                                    true, units);
    if (n == 1 && (units[0] < 0x20 || units[0] == 0x7F)) {
      (void)post_message(msg.hwnd, sys ? WM_SYSCHAR : WM_CHAR, units[0], msg.lparam);
    }
    return true;
  }
  char16_t units[2];
  const int n = layout_characters(layout_of(q), static_cast<uint32_t>(msg.wparam & 0xFF), q.key_state, q.dead_key,
                                  false, units);
  if (n < 0) {
    (void)post_message(msg.hwnd, sys ? WM_SYSDEADCHAR : WM_DEADCHAR, units[0], msg.lparam);
    return true;
  }
  for (int i = 0; i < n; ++i) (void)post_message(msg.hwnd, sys ? WM_SYSCHAR : WM_CHAR, units[i], msg.lparam);
  return true;
}

LResult dispatch_message(const Msg& msg) {
  if (msg.message == WM_TIMER && msg.lparam != 0) {
    auto proc = reinterpret_cast<TimerProc>(static_cast<uintptr_t>(msg.lparam));
    proc(msg.hwnd, WM_TIMER, static_cast<uintptr_t>(msg.wparam), clock::tick_count());
    return 0;
  }
  if (!msg.hwnd) return 0;
  Window* w = own(msg.hwnd);
  if (w == nullptr) return 0;
  return call_proc(*w, msg.message, msg.wparam, msg.lparam);
}

void post_quit_message(int exit_code) {
  ThreadQueue& q = current_queue();
  q.quit = true;
  q.exit_code = exit_code;
  q.token.wake();
}

uint32_t get_message_time() { return current_queue().message_time; }
LParam get_message_extra_info() { return current_queue().message_extra_info; }
Point get_message_pos() { return current_queue().message_pos; }

int16_t get_key_state(int vk) {
  if (vk < 0 || vk > 255) return 0;
  const uint8_t s = current_queue().key_state[static_cast<size_t>(vk)];
  return static_cast<int16_t>(((s & 0x80) != 0 ? 0x8000 : 0) | (s & 0x01));
}

}  // namespace os::window
