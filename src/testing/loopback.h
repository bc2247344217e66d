// Loopback TCP fixtures for tests and benchmarks: a listener on 127.0.0.1
// at a port the system picks, one connected pair of sockets, and an echo
// server that sends every byte back on each connection until it is dropped.
// Everything stays on this machine.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "os/unique_fd.h"

namespace qel_testing {

struct LoopbackListener {
  os::UniqueFd fd;
  std::uint16_t port = 0;
  bool ok = false;

  // `receive_buffer` > 0 sets the receive buffer that accepted sockets
  // inherit.
  static LoopbackListener open(int backlog = 8, int receive_buffer = 0) {
    LoopbackListener l;
    l.fd = os::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receive_buffer > 0) {
      ::setsockopt(l.fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address = loopback_address(0);
    socklen_t length = sizeof address;
    l.ok = l.fd && ::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
           ::listen(l.fd.get(), backlog) == 0 &&
           ::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
    l.port = ntohs(address.sin_port);
    return l;
  }

  static sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }
};

// A loopback port that nothing listens on: bound, never listening.
struct UnusedPort {
  os::UniqueFd fd;
  std::uint16_t port = 0;
  UnusedPort() {
    fd = os::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = LoopbackListener::loopback_address(0);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
};

// Both ends of one connection: ours non-blocking (as a connection set-up
// leaves it), the peer's blocking. `small_buffers` > 0 makes our send and
// the peer's receive buffer that small, so large writes wait for the peer.
struct LoopbackPair {
  os::UniqueFd ours;
  os::UniqueFd peer;

  static LoopbackPair open(int small_buffers = 0) {
    LoopbackListener listener = LoopbackListener::open(1, small_buffers);
    LoopbackPair pair;
    pair.ours = os::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (small_buffers > 0) {
      ::setsockopt(pair.ours.get(), SOL_SOCKET, SO_SNDBUF, &small_buffers, sizeof small_buffers);
    }
    sockaddr_in address = LoopbackListener::loopback_address(listener.port);
    if (::connect(pair.ours.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return pair;
    pair.peer = os::UniqueFd(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ::fcntl(pair.ours.get(), F_SETFL, ::fcntl(pair.ours.get(), F_GETFL) | O_NONBLOCK);
    return pair;
  }
};

// Echoes what each connection sends, one thread for all of them, for at
// most a minute.
class EchoServer {
 public:
  EchoServer() : listener_(LoopbackListener::open(64)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  bool ok() const { return listener_.ok; }
  std::uint16_t port() const { return listener_.port; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    std::vector<os::UniqueFd> connections;
    for (int round = 0; !stop_ && round < 6000; ++round) {
      std::vector<pollfd> watched{{listener_.fd.get(), POLLIN, 0}};
      for (const os::UniqueFd& fd : connections) watched.push_back({fd.get(), POLLIN, 0});
      if (::poll(watched.data(), watched.size(), 10) <= 0) continue;
      if (watched[0].revents & POLLIN) {
        connections.emplace_back(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ++accepted_;
      }
      std::vector<size_t> ended;
      for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        char bytes[4096];
        const ssize_t n = ::recv(watched[i].fd, bytes, sizeof bytes, 0);
        if (n <= 0) {
          ended.push_back(i - 1);
          continue;
        }
        (void)::send(watched[i].fd, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      for (auto it = ended.rbegin(); it != ended.rend(); ++it) connections.erase(connections.begin() + *it);
    }
  }

  LoopbackListener listener_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread thread_;
};

}  // namespace qel_testing
