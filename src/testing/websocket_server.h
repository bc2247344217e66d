// A loopback WebSocket server for tests and benchmarks: it accepts on
// 127.0.0.1 at a port the system picks and runs a behaviour for each
// connection on a thread of its own, with blocking reads bounded in time.
// `WebSocketPeer` is the server's end of one connection: the opening
// handshake, reading the client's (masked) frames and sending raw bytes or
// frames, in the clear or, after `use_stream`, through a layer such as TLS.
// `WebSocketServer::echo` answers every message with the same message,
// pings with pongs and a close with the same close.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qel_core/net/websocket_frames.h"
#include "testing/loopback.h"

namespace qel_testing {

struct ClientFrame {
  uint8_t opcode = 0;
  bool fin = false;
  bool masked = false;
  std::string payload;  // unmasked
};

class WebSocketPeer {
 public:
  explicit WebSocketPeer(os::UniqueFd fd) : fd_(std::move(fd)) {}
  ~WebSocketPeer() { close_stream(); }
  WebSocketPeer(const WebSocketPeer&) = delete;
  WebSocketPeer& operator=(const WebSocketPeer&) = delete;

  int fd() const { return fd_.get(); }
  // A layer over the descriptor (TLS): from now on bytes are received and
  // sent through it; `buffered` tells whether it holds received bytes that
  // a poll of the descriptor would not show; `end` lets it go.
  struct Stream {
    std::function<ssize_t(char*, size_t)> receive;
    std::function<ssize_t(const char*, size_t)> send;
    std::function<bool()> buffered;
    std::function<void()> end;
  };
  void use_stream(Stream stream) { stream_ = std::move(stream); }

  // The request head up to its blank line; empty when the client went away
  // or nothing came within the bound.
  std::string read_head(int bound_ms = 5000) {
    while (true) {
      if (auto end = qel_core::net::handshake_head_end(pending_)) {
        std::string head = pending_.substr(0, *end);
        pending_.erase(0, *end);
        return head;
      }
      if (!receive_some(bound_ms)) return {};
    }
  }

  // The value of a request header (the name in lower case), or none.
  static std::optional<std::string> header(std::string_view head, std::string_view name) {
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
      const size_t end = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(at + 2, end - at - 2);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string key(line.substr(0, colon));
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == name) {
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          return std::string(value);
        }
      }
      at = end;
    }
    return std::nullopt;
  }

  // Reads the request and answers 101 with the right accept value and
  // `extra` header lines; answers the request head.
  std::string accept(std::string_view extra = "") {
    std::string head = read_head();
    const std::string key = header(head, "sec-websocket-key").value_or("");
    send_raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             qel_core::net::websocket_accept(key) + "\r\n" + std::string(extra) + "\r\n");
    return head;
  }

  std::optional<ClientFrame> read_frame(int bound_ms = 5000) {
    while (true) {
      if (auto frame = take_frame()) return frame;
      if (!receive_some(bound_ms)) return std::nullopt;
    }
  }

  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = stream_ ? stream_->send(bytes.data(), bytes.size())
                                : ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // An unmasked frame: `first` is the FIN bit and opcode byte.
  static std::string frame(uint8_t first, std::string_view payload) {
    std::string out(1, static_cast<char>(first));
    if (payload.size() < 126) {
      out.push_back(static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
      out.push_back('\x7e');
      out.push_back(static_cast<char>(payload.size() >> 8));
      out.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
      out.push_back('\x7f');
      for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
  }
  void send_frame(uint8_t first, std::string_view payload) { send_raw(frame(first, payload)); }

  void close_stream() {
    if (stream_ && stream_->end) stream_->end();
    stream_.reset();
    fd_ = os::UniqueFd();
  }
  bool open() const { return static_cast<bool>(fd_); }

 private:
  bool receive_some(int bound_ms) {
    if (!fd_) return false;
    pollfd watched{fd_.get(), POLLIN, 0};
    if ((!stream_ || !stream_->buffered()) && ::poll(&watched, 1, bound_ms) <= 0) return false;
    char bytes[65536];
    const ssize_t n = stream_ ? stream_->receive(bytes, sizeof bytes) : ::recv(fd_.get(), bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    pending_.append(bytes, static_cast<size_t>(n));
    return true;
  }

  std::optional<ClientFrame> take_frame() {
    if (pending_.size() < 2) return std::nullopt;
    const auto b0 = static_cast<uint8_t>(pending_[0]);
    const auto b1 = static_cast<uint8_t>(pending_[1]);
    uint64_t length = b1 & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (pending_.size() < 4) return std::nullopt;
      length = (uint64_t{static_cast<uint8_t>(pending_[2])} << 8) | static_cast<uint8_t>(pending_[3]);
      header = 4;
    } else if (length == 127) {
      if (pending_.size() < 10) return std::nullopt;
      length = 0;
      for (size_t i = 2; i < 10; ++i) length = (length << 8) | static_cast<uint8_t>(pending_[i]);
      header = 10;
    }
    const bool masked = (b1 & 0x80) != 0;
    const size_t mask_at = header;
    if (masked) header += 4;
    if (pending_.size() < header + length) return std::nullopt;
    ClientFrame frame{static_cast<uint8_t>(b0 & 0x0F), (b0 & 0x80) != 0, masked, pending_.substr(header, length)};
    if (masked) {
      for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= pending_[mask_at + (i & 3)];
    }
    pending_.erase(0, header + length);
    return frame;
  }

  os::UniqueFd fd_;
  std::optional<Stream> stream_;
  std::string pending_;
};

class WebSocketServer {
 public:
  using Behaviour = std::function<void(WebSocketPeer&)>;

  explicit WebSocketServer(Behaviour behaviour) : listener_(LoopbackListener::open(64)), behaviour_(std::move(behaviour)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~WebSocketServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : connections_) t.join();
  }
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  std::uint16_t port() const { return listener_.port; }
  int accepted() const { return accepted_; }

  // Answers each message with itself and each ping with a pong, until the
  // client closes (answered with the same close) or goes away.
  static void echo(WebSocketPeer& peer) {
    if (peer.accept().empty()) return;
    std::string message;
    uint8_t kind = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      std::optional<ClientFrame> frame = peer.read_frame(60'000);
      if (!frame) return;
      if (frame->opcode == 8) {
        peer.send_frame(0x88, frame->payload);
        return;
      }
      if (frame->opcode == 9) {
        peer.send_frame(0x8A, frame->payload);
        continue;
      }
      if (frame->opcode != 0) kind = frame->opcode;
      message += frame->payload;
      if (!frame->fin) continue;
      peer.send_frame(static_cast<uint8_t>(0x80 | kind), message);
      message.clear();
    }
  }

 private:
  void serve() {
    for (int round = 0; !stop_ && round < 6000; ++round) {
      pollfd watched{listener_.fd.get(), POLLIN, 0};
      if (::poll(&watched, 1, 10) <= 0) continue;
      os::UniqueFd fd(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd) continue;
      ++accepted_;
      connections_.emplace_back([this, fd = std::move(fd)]() mutable {
        WebSocketPeer peer(std::move(fd));
        behaviour_(peer);
      });
    }
  }

  LoopbackListener listener_;
  Behaviour behaviour_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

}  // namespace qel_testing
