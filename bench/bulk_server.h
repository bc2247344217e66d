// A loopback HTTP server for the fetch benchmarks: it answers every
// connection, one after another, with a body of `size` bytes (written from
// a 1 MiB block) and closes it, until it is destroyed.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "qel_engine/testing/loopback_server.h"

namespace bench {

class BulkServer {
 public:
  explicit BulkServer(size_t size) : size_(size) {
    listener_ = qel_engine::testing::listen_on_loopback(port_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~BulkServer() {
    stop_ = true;
    // Wakes the serving thread's poll at once.
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  BulkServer(const BulkServer&) = delete;
  BulkServer& operator=(const BulkServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bulk"; }

 private:
  void serve() {
    const std::vector<char> block(size_t{1} << 20, 'x');
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      (void)qel_engine::testing::read_request_head(conn);
      bool ok = ::write(conn, head.data(), head.size()) == static_cast<ssize_t>(head.size());
      for (size_t left = size_; ok && left > 0;) {
        const ssize_t n = ::write(conn, block.data(), std::min(left, block.size()));
        ok = n > 0;
        if (ok) left -= static_cast<size_t>(n);
      }
      ::close(conn);
    }
  }

  size_t size_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
