// A one-connection HTTP server on 127.0.0.1 for network tests: it accepts a
// connection, reads the request head, and then answers with `response` (or,
// when `response` is empty, keeps the connection open without answering
// until it is destroyed). And a server of many short requests
// (`CountingServer`), one that stalls all but some (`StallingServer`), and
// one that trickles (`TricklingServer`).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <cstdint>
#include <string>
#include <chrono>
#include <thread>

namespace qel_engine::testing {

// A listening socket on 127.0.0.1 with a port the system chose.
inline int listen_on_loopback(uint16_t& port, int backlog) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return listener;
}

// Reads from `conn` until the end of a request head; stops early when the
// peer closes or `readable` (called before each read) says no.
template <class Readable>
std::string read_request_head(int conn, Readable readable) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && readable()) {
    const ssize_t n = ::read(conn, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}
inline std::string read_request_head(int conn) {
  return read_request_head(conn, [] { return true; });
}

// Waits for the next connection on `listener`, looking at `stop` every
// 20 ms; -1 once `stop` is set.
inline int accept_next(int listener, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) return conn;
  }
  return -1;
}

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string response = {}) : response_(std::move(response)) {
    listener_ = listen_on_loopback(port_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool request_received() const { return received_.load(); }
  // Holds the response back until release(), so a test can act between the
  // request and its answer.
  void hold_response() { held_ = true; }
  void release() { held_ = false; }
  const std::string& request_text() const { return request_; }  // after request_received()

 private:
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void serve() {
    const int conn = accept_next(listener_, stop_);
    if (conn < 0) return;
    request_ = read_request_head(conn, [&] { return wait_readable(conn); });
    received_ = true;
    while (held_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!response_.empty()) {
      ::write(conn, response_.data(), response_.size());
    }
    char buffer[4096];
    while (!stop_) {  // keep the connection until the test ends
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::read(conn, buffer, sizeof buffer) <= 0) break;
    }
    ::close(conn);
  }

  std::string response_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> received_{false};
  std::atomic<bool> held_{false};
  std::string request_;
};

// Answers every request on its own connection, one after another, with
// the request's path after "/n/" as its body.
class CountingServer {
 public:
  CountingServer() {
    listener_ = qel_engine::testing::listen_on_loopback(port_, 512);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  size_t answered() const { return answered_.load(); }

 private:
  void serve() {
    for (int conn; (conn = accept_next(listener_, stop_)) >= 0;) {
      const std::string head = read_request_head(conn);
      const size_t from = head.find("/n/");
      const std::string body = from == std::string::npos ? "" : head.substr(from + 3, head.find(' ', from) - from - 3);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
      // Counted before the answer goes out, so that a client holding the
      // answer always finds it counted.
      ++answered_;
      (void)::write(conn, answer.data(), answer.size());
      ::close(conn);
    }
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> answered_{0};
  std::thread thread_;
};

// A slow server and a fast one on one port: a request for "/fast" is
// answered at once ("fast"); any other gets `early` of `answer` at once
// and the rest only on release() (or never), its connection held open
// meanwhile.
class StallingServer {
 public:
  StallingServer(std::string answer, size_t early) : answer_(std::move(answer)), early_(std::min(early, answer_.size())) {
    listener_ = listen_on_loopback(port_, 512);
    thread_ = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    stop_ = true;
    thread_.join();
    std::lock_guard lock(mutex_);
    for (const int conn : stalled_) ::close(conn);
    ::close(listener_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The requests held so far.
  size_t stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_.size() + released_;
  }
  // Sends the rest of each held answer and closes its connection; later
  // ones are answered whole.
  void release() {
    std::lock_guard lock(mutex_);
    released_ += stalled_.size();
    for (const int conn : stalled_) {
      (void)::write(conn, answer_.data() + early_, answer_.size() - early_);
      ::close(conn);
    }
    stalled_.clear();
    early_ = answer_.size();
  }

 private:
  void serve() {
    for (int conn; (conn = accept_next(listener_, stop_)) >= 0;) {
      const std::string head = read_request_head(conn);
      if (head.starts_with("GET /fast ")) {
        const std::string fast = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfast";
        (void)::write(conn, fast.data(), fast.size());
        ::close(conn);
        continue;
      }
      std::lock_guard lock(mutex_);
      (void)::write(conn, answer_.data(), early_);
      if (early_ == answer_.size()) {
        ::close(conn);
      } else {
        stalled_.push_back(conn);
      }
    }
  }
  const std::string answer_;
  size_t early_;  // guarded by mutex_
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int> stalled_;  // guarded by mutex_
  size_t released_ = 0;       // guarded by mutex_
  std::thread thread_;
};

// A server that trickles: it answers every request with a head naming
// `length` bytes and then sends `per_tick` bytes every 100 ms, however long
// that takes, each wait far inside any stall limit. The ticks keep to
// their instants (the n-th 100 ms after the head), so a late wake-up on a
// loaded machine does not slow the rate down.
class TricklingServer {
 public:
  explicit TricklingServer(uint64_t length, size_t per_tick = 1) : length_(length), per_tick_(per_tick) {
    listener_ = listen_on_loopback(port_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~TricklingServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    std::vector<std::thread> connections;
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      connections.emplace_back([this, conn] {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length_) + "\r\n\r\n";
        (void)::send(conn, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string tick(per_tick_, 'x');
        auto next_tick = std::chrono::steady_clock::now();
        for (uint64_t sent = 0; sent < length_ && !stop_; sent += tick.size()) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(tick.size(), length_ - sent));
          if (::send(conn, tick.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
          next_tick += std::chrono::milliseconds(100);
          for (auto now = std::chrono::steady_clock::now(); !stop_ && now < next_tick;
               now = std::chrono::steady_clock::now()) {
            std::this_thread::sleep_until(std::min(next_tick, now + std::chrono::milliseconds(10)));
          }
        }
        ::close(conn);
      });
    }
    for (std::thread& connection : connections) connection.join();
  }

  uint64_t length_;
  size_t per_tick_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qel_engine::testing
