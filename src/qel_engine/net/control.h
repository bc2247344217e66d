// Stopping a running request from another thread.
//
// Each network request runs on a thread of its own, blocked in a connect, a
// write or a read of the HTTP client. Its Control record is shared by the
// request's handle (on the engine thread), the request's thread and the
// sockets the client opens for it: every socket is registered in the
// Control as it is opened, and aborting the request shuts that socket down,
// so the blocked call returns with an error at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qel_engine::net {

// One socket of the HTTP client, shared weakly by the Controls that may shut
// it down. `close` and `shutdown` take the same lock, so a shutdown never
// reaches a descriptor number that has been closed and reused.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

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

using SocketHandle = std::weak_ptr<Socket>;

// The shared record of one running request.
class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Stores the flow value (1 holds back the reading of the response body)
  // and wakes the request's thread.
  void set_flow(uint8_t value);
  // Marks the request aborted, shuts its current socket down and wakes the
  // request's thread. Once aborted, a request stays aborted.
  void abort();
  // A socket the client opened for this request: remembered, or, when the
  // request is already aborted, shut down at once.
  void register_socket(const std::shared_ptr<Socket>& socket);
  // Forgets `socket` when it is the one remembered (any when null).
  void forget_socket(const Socket* socket);

  bool aborted() const;
  uint8_t flow() const;

  // Blocks while the flow value is 1 and the request is not aborted: the
  // hold-back of a response read. Answers false once aborted.
  bool wait_while_held();

  // For tests: whether a socket is remembered.
  bool has_socket_for_testing() const;

 private:
  void notify_all();

  mutable std::mutex mutex_;
  SocketHandle socket_;   // guarded by mutex_
  uint8_t flow_ = 0;      // guarded by mutex_
  bool aborted_ = false;  // guarded by mutex_
  std::atomic<uint32_t> notify_{0};
};

// The Control of the request the calling thread works for; the fetch
// routine sets it on its thread before it runs the request.
std::shared_ptr<Control> current_control();
void set_current_control(std::shared_ptr<Control> control);

}  // namespace qel_engine::net
