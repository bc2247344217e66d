/*
 * Turns SIGINT and SIGTERM into an orderly close of the first window without an owner. The handler
 * sets a flag and posts a semaphore, a watcher thread wakes the queue of the thread that called
 * catch_end_signals, and that thread, at its next retrieval, takes the flag and posts the close or
 * the quit.
 */
#include "os/window/end_signals.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/window/backend.h"
#include "os/window/menu.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window_values.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace os::window {
namespace {

constexpr char kEndLogTarget[] = "os::window";
constexpr char kEndWatcherName[] = "qel-signals";

// The handler only sets the flag and posts the semaphore (both safe in a
// signal handler); the watcher thread, woken by the semaphore, wakes the
// catching thread's queue, which may take locks.
std::atomic<bool> g_asked{false};
std::atomic<uint32_t> g_thread{0};
sem_t g_signalled;

void on_end_signal(int) {
  // sem_post may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  g_asked.store(true);
  (void)::sem_post(&g_signalled);
  errno = saved;
}

void wake_catching_thread() {
  const uint32_t id = g_thread.load();
  detail::Desktop& d = detail::desktop();
  std::lock_guard lock(d.queues_mutex);
  for (detail::ThreadQueue* q : d.queues) {
    if (q->thread_id != id) continue;
    q->token.wake();
    backend().wake(id);
  }
}

void watch() {
  qel_util::thread::set_current_name(kEndWatcherName);
  for (;;) {
    if (::sem_wait(&g_signalled) != 0) continue;  // interrupted
    wake_catching_thread();
  }
}

}  // namespace

void catch_end_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::sem_init(&g_signalled, 0, 0) != 0) {
      QEL_WARN(kEndLogTarget, "SIGINT and SIGTERM end the program at once: their watcher cannot start");
      return;
    }
    try {
      // Started before the handlers go in, so a failure leaves the signals' earlier action in
      // place.
      std::thread(watch).detach();
    } catch (const std::system_error& e) {
      QEL_WARN(kEndLogTarget, "SIGINT and SIGTERM end the program at once: their watcher cannot start: {}", e.what());
      return;
    }
    // Stored before the handlers too, so a caught signal finds the thread's id ready.
    g_thread.store(current_thread_id());
    struct sigaction action{};
    action.sa_handler = on_end_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) (void)::sigaction(signal, &action, nullptr);
  });
}

void answer_end_signals() {
  if (!g_asked.load(std::memory_order_relaxed)) return;
  // The thread is compared first, so another thread's retrieval leaves the flag for its owner; the
  // exchange then clears it, so one request closes once.
  if (current_thread_id() != g_thread.load() || !g_asked.exchange(false)) return;
  close_first_window();
}

void close_first_window() {
  // A menu being tracked would keep its loop going past the close.
  (void)menu::end_menu();
  Hwnd target;
  for (const detail::Window* w : detail::current_queue().windows) {
    // A window already going away is skipped, so a signal during its destruction reaches the next
    // one.
    if (w->destroying || w->destroyed || !w->top_level() || w->owner) continue;
    target = w->hwnd;
    break;
  }
  if (!target) {
    QEL_INFO(kEndLogTarget, "asked to end before a window was made: quitting");
    post_quit_message(0);
    return;
  }
  QEL_INFO(kEndLogTarget, "asked to end: closing window {}", target.value);
  // If the close cannot be posted, the quit below still ends the loop.
  if (auto posted = post_message(target, WM_SYSCOMMAND, SC_CLOSE, 0); !posted) {
    QEL_WARN(kEndLogTarget, "the close of window {} was lost: {}; quitting", target.value,
             system_message(posted.error()));
    post_quit_message(0);
  }
}

}  // namespace os::window
