// A scripted WebSocket transport for tests of the layers above it: every
// `open` is answered with a connection whose link records the request, the
// sink, the messages sent, the close calls and the pause requests, and
// reports its drop. A test feeds events through the link's sink; a dropped
// connection lets go of its sink, as a transport does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/system/websocket_transport.h"

namespace qel_testing {

struct ScriptedLink {
  qel_core::system::WebSocketRequest request;
  qel_core::system::TransportSink sink;
  std::vector<qel_core::system::WebSocketMessage> sent;
  std::vector<std::pair<uint16_t, std::string>> closes;
  std::vector<bool> pauses;
  uint64_t buffered = 0;
  bool dropped = false;
  std::optional<qel_core::system::ServiceError> close_error;

  bool paused() const { return !pauses.empty() && pauses.back(); }
};

class ScriptedConnection final : public qel_core::system::TransportConnection {
 public:
  explicit ScriptedConnection(std::shared_ptr<ScriptedLink> link) : link_(std::move(link)) {}
  ~ScriptedConnection() override {
    link_->dropped = true;
    link_->sink = nullptr;
  }
  std::expected<void, qel_core::system::ServiceError> send(qel_core::system::WebSocketMessage message) override {
    link_->buffered += message.bytes.size();
    link_->sent.push_back(std::move(message));
    return {};
  }
  std::expected<void, qel_core::system::ServiceError> close(uint16_t code, std::string reason) override {
    if (link_->close_error) return std::unexpected(*link_->close_error);
    link_->closes.emplace_back(code, std::move(reason));
    return {};
  }
  uint64_t buffered_amount() override { return link_->buffered; }
  void set_paused(bool paused) override { link_->pauses.push_back(paused); }

 private:
  std::shared_ptr<ScriptedLink> link_;
};

class ScriptedTransport final : public qel_core::system::WebSocketTransport {
 public:
  bool custom_headers = true;
  std::optional<qel_core::system::ServiceError> open_error;
  std::vector<std::shared_ptr<ScriptedLink>> links;

  bool supports_custom_headers() const override { return custom_headers; }
  std::expected<std::unique_ptr<qel_core::system::TransportConnection>, qel_core::system::ServiceError> open(
      qel_core::system::WebSocketRequest request, qel_core::system::TransportSink sink) override {
    if (open_error) return std::unexpected(*open_error);
    auto link = std::make_shared<ScriptedLink>();
    link->request = std::move(request);
    link->sink = std::move(sink);
    links.push_back(link);
    return std::make_unique<ScriptedConnection>(link);
  }
};

}  // namespace qel_testing
