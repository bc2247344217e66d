#include "os/window/testing.h"

#include "os/window/backend.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window_values.h"

namespace os::window::testing {

using namespace detail;

void reset_for_testing() {
  ThreadQueue& q = current_queue();
  drop_thread_windows(q);
  {
    std::lock_guard lock(q.mutex);
    for (NodeList* list : {&q.posted, &q.input}) {
      while (Node* n = list->head()) {
        // A queued window event owns its record.
        if (n->msg.message == kWinEventMessage) {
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
  q.active = q.focus = Hwnd{};
  q.key_state.fill(0);
  q.message_time = 0;
  Desktop& d = desktop();
  {
    std::lock_guard lock(d.mutex);
    d.classes.clear();
  }
  d.posted_quota.store(kDefaultPostedQuota);
  d.monotonic_timer_ids.store(false);
  install_backend(nullptr);
}

size_t pump_until_idle() {
  constexpr size_t kLimit = 100'000;
  size_t dispatched = 0;
  Msg msg;
  while (dispatched < kLimit && peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop that owns the thread to see.
      post_quit_message(static_cast<int>(static_cast<int64_t>(msg.wparam)));
      break;
    }
    translate_message(msg);
    dispatch_message(msg);
    ++dispatched;
  }
  return dispatched;
}

void set_posted_quota(uint32_t quota) { desktop().posted_quota.store(quota); }

void set_monotonic_timer_ids(bool monotonic) { desktop().monotonic_timer_ids.store(monotonic); }

}  // namespace os::window::testing
