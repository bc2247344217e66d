// Steering a running fetch from another thread.
//
// Each fetch runs on a "qel-fetch" thread while it is under way, blocked in
// a connect, a write or a read of the HTTP client, or is parked with no
// thread while its body is held back (see `park`). Its
// FetchControl is shared by the request's FetchHandle (on the engine
// thread), the request's thread and the connections the client opens for
// it: every connection registers itself as the one the request uses, and
// cancelling the request shuts that connection down, so the blocked call
// returns at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace qel_engine::net {

// One connection (socket) of the HTTP client, through a descriptor of its
// own (a duplicate of the client library's, which that library may close
// without telling). A FetchControl holds it weakly, to shut it down. `close` and `shutdown` take the same lock, so a
// shutdown never reaches a descriptor number that has been closed and
// reused; neither takes a control's lock.
class Tracked {
 public:
  explicit Tracked(int fd) : fd_(fd) {}
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked();

  int fd() const { return fd_; }
  // shutdown(fd, SHUT_RDWR) while the socket is open; afterwards nothing.
  void shutdown();
  // Closes the descriptor (once).
  void close();
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  int fd_;
  bool open_ = true;  // guarded by mutex_
};

// The shared record of one running fetch.
class FetchControl {
 public:
  FetchControl() = default;
  FetchControl(const FetchControl&) = delete;
  FetchControl& operator=(const FetchControl&) = delete;

  // Sets or clears paused (back-pressure on the response body), then wakes
  // every waiter.
  void set_paused(bool paused);
  // Sets cancelled (for good) and shuts the registered connection down,
  // under the lock; then wakes every waiter.
  void cancel();
  // The connection the request now uses: registered in place of the one
  // before, or, when the request is already cancelled, shut down at once.
  void register_connection(const std::shared_ptr<Tracked>& connection);

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool paused() const;

  // The bound on body bytes delivered but not yet taken (0: none). Set
  // before the worker starts; once the bound is reached the worker waits,
  // reading nothing more from the connection, until bytes are taken.
  void limit_unread(size_t limit);
  // The worker counts each delivered Chunk before it hands it on; the
  // taker gives the bytes back once it has them, which wakes the worker.
  void delivered(size_t bytes);
  void taken(size_t bytes);
  // Bytes delivered and not yet taken.
  size_t unread() const;

  // Whether the body may not be read now: paused, or the unread bytes at
  // their bound, and not cancelled.
  bool held_back() const;
  // Blocks while held back; answers whether cancelled.
  bool wait_while_paused();
  // Parks a held-back transfer: keeps `resume` and answers true when the
  // body is held back, in which case `resume` is called once, on the
  // thread that lifts the hold (set_paused, limit_unread, taken) or
  // cancels, after the control's lock is released. Answers false, and
  // drops `resume`, when the body may be read now or the request is
  // cancelled; a held-back request whose handle is gone is cancelled
  // here.
  bool park(std::function<void()> resume);

  // The handle that steers the request is gone: no one can lift a hold
  // any more, so a body held back now or later cancels the request (which
  // lets a parked transfer go) instead of parking it for good.
  void abandon();

  // A transfer whose streamed request body has no piece ready waits for
  // the sending end: `wake` (empty: none) is kept and called once, on the
  // thread that sends the next piece or the end (`body_came`), cancels or
  // lets the request go (`abandon`, once the sending end is gone), after
  // the control's lock is released; a later `await_body` replaces it.
  void await_body(std::function<void()> wake);
  // The sending end sent a piece or the end marker.
  void body_came();

  // For tests: whether a connection is registered.
  bool has_connection_for_testing() const;

 private:
  friend void forget_connection(FetchControl& control, const Tracked* connection);

  bool held_back_locked() const;
  // The parked transfer's resume, taken out once the hold is lifted or the
  // request is cancelled (empty otherwise).
  std::function<void()> due_locked();
  // Wakes every waiter, then resumes the parked transfer that is due and
  // the transfer waiting on its body (either may be empty).
  void wake(std::function<void()> due, std::function<void()> body = {});
  // Sets cancelled and shuts the registered connection down.
  void cancel_locked();

  mutable std::mutex mutex_;  // "control"
  std::condition_variable wake_up_;
  std::weak_ptr<Tracked> connection_;  // guarded by mutex_
  bool paused_ = false;                // guarded by mutex_
  bool abandoned_ = false;             // guarded by mutex_
  size_t unread_limit_ = 0;            // guarded by mutex_
  size_t unread_ = 0;                  // guarded by mutex_
  std::function<void()> resume_;       // guarded by mutex_
  std::function<void()> body_wake_;    // guarded by mutex_
  std::atomic<bool> cancelled_{false};  // set under mutex_, read without it
};

// Clears the registered connection when `connection` is null or is the one
// registered (by identity); a different registered connection stays.
void forget_connection(FetchControl& control, const Tracked* connection);

// The control of the fetch the calling thread works for: the worker stores
// its request's control first thing, and the connections the client opens
// on the thread register with it.
std::shared_ptr<FetchControl> current_control();
void set_current_control(std::shared_ptr<FetchControl> control);

}  // namespace qel_engine::net
