// An HTTP server on 127.0.0.1 for tests that make several requests: it
// serves one connection after another on a thread of its own, reads each
// request whole (a body by Content-Length or chunked, with a 100 Continue
// for a client that waits for one), records it, and answers with what the
// test's route gives for it, closing the connection after each answer.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qel_engine/testing/loopback_server.h"

namespace qel_engine::testing {

class RoutingServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // the path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  // The whole answer to send, status line and head included.
  using Route = std::function<std::string(const Request&)>;

  explicit RoutingServer(Route route) : route_(std::move(route)) {
    listener_ = listen_on_loopback(port_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~RoutingServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  RoutingServer(const RoutingServer&) = delete;
  RoutingServer& operator=(const RoutingServer&) = delete;

  uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

  // The connections accepted so far (a request that never came whole
  // counts here, not in requests()).
  int connections() const { return accepted_.load(); }

  // The requests served so far, in arrival order.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // An answer with a status, extra head lines ("Name: value") and a body.
  static std::string answer(int status, const std::vector<std::string>& lines = {}, const std::string& body = {}) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
  }

 private:
  // Reads more bytes into `text`; false once the peer is gone or the
  // server stops.
  bool read_more(int fd, std::string& text) {
    char buffer[4096];
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  static std::string lower(std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
  }
  static std::string trim(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
  }

  std::optional<Request> read_request(int fd) {
    std::string text;
    size_t head_end;
    while ((head_end = text.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(fd, text)) return std::nullopt;
    }
    Request request;
    size_t at = text.find("\r\n");
    const std::string line = text.substr(0, at);
    const size_t space = line.find(' ');
    request.method = line.substr(0, space);
    request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
    while (at < head_end) {
      const size_t next = text.find("\r\n", at + 2);
      const std::string header = text.substr(at + 2, next - at - 2);
      if (const size_t colon = header.find(':'); colon != std::string::npos) {
        request.headers[lower(trim(header.substr(0, colon)))] = trim(header.substr(colon + 1));
      }
      at = next;
    }
    std::string rest = text.substr(head_end + 4);
    if (request.headers.contains("expect")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)::write(fd, kContinue.data(), kContinue.size());
    }
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
      const size_t size = std::stoul(length->second);
      while (rest.size() < size) {
        if (!read_more(fd, rest)) return std::nullopt;
      }
      request.body = rest.substr(0, size);
    } else if (request.headers["transfer-encoding"] == "chunked") {
      size_t pos = 0;
      for (;;) {
        size_t line_end;
        while ((line_end = rest.find("\r\n", pos)) == std::string::npos) {
          if (!read_more(fd, rest)) return std::nullopt;
        }
        const size_t size = std::stoul(rest.substr(pos, line_end - pos), nullptr, 16);
        while (rest.size() < line_end + 2 + size + 2) {
          if (!read_more(fd, rest)) return std::nullopt;
        }
        if (size == 0) break;
        request.body += rest.substr(line_end + 2, size);
        pos = line_end + 2 + size + 2;
      }
    }
    return request;
  }

  void serve() {
    for (int conn; (conn = accept_next(listener_, stop_)) >= 0;) {
      ++accepted_;
      if (std::optional<Request> request = read_request(conn)) {
        const std::string response = route_(*request);
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(std::move(*request));
        }
        (void)::write(conn, response.data(), response.size());
      }
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
  }

  Route route_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace qel_engine::testing
