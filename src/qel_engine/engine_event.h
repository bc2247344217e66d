// The events that reach the engine thread on its own channel, as far as the
// engine services of this module send or read them: URL answer parts (kind
// 63), asset load results (64), host events (70), host call replies (72, 73)
// and the UI side's stop request (79). The engine thread's loop adds the
// other kinds it handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "qel_engine/net/request.h"
#include "qel_util/channel.h"
#include "qel_util/json.h"

namespace qel_engine {

// Which requester a URL request belongs to: queue 1 is the script's fetch
// queue, 0 the core's own request queue.
struct RequestKey {
  uint32_t queue = 0;
  uint32_t id = 0;
  friend bool operator==(const RequestKey&, const RequestKey&) = default;
};
struct RequestKeyHash {
  size_t operator()(const RequestKey& k) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(k.queue) << 32) | k.id);
  }
};

struct UrlPartEvent {  // 63
  RequestKey key;
  uint64_t request_number = 0;
  std::unique_ptr<net::UrlResponsePart> part;
};

using AssetLoad = std::variant<std::vector<uint8_t>, std::string>;  // bytes or an error text

struct AssetLoadEvent {  // 64, boxed
  struct Payload {
    AssetLoad result;
    net::UrlRequest request;
    RequestKey key;
    uint64_t request_number = 0;
  };
  std::unique_ptr<Payload> payload;
};

struct HostEvent {  // 70
  std::string name;
  qel_util::JsonValue payload;
};

using HostResult = std::variant<qel_util::JsonValue, std::string>;  // a value, or an error text

struct HostReplyEvent {  // 72 (a HostChannel call) or 73 (a call the engine loop dispatched)
  uint8_t kind = 72;
  HostResult result;
  uint64_t call_id = 0;
};

struct StopRequest {};  // 79

using EngineEvent = std::variant<UrlPartEvent, AssetLoadEvent, HostEvent, HostReplyEvent, StopRequest>;

inline uint32_t engine_event_kind(const EngineEvent& event) {
  switch (event.index()) {
    case 0: return 63;
    case 1: return 64;
    case 2: return 70;
    case 3: return std::get<HostReplyEvent>(event).kind;
    default: return 79;
  }
}

using EngineSender = qel_util::Sender<EngineEvent>;
using EngineReceiver = qel_util::Receiver<EngineEvent>;

// A sending end of one engine's channel together with that channel's
// identity, so that two ends can be compared for being the same channel.
struct EngineEndpoint {
  EngineSender sender;
  std::shared_ptr<const int> channel;

  bool same_channel(const EngineEndpoint& other) const { return channel == other.channel; }
};

// A new engine channel: its first sending end and its receiving end.
inline std::pair<EngineEndpoint, EngineReceiver> engine_channel() {
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  return {EngineEndpoint{std::move(tx), std::make_shared<const int>(0)}, std::move(rx)};
}

}  // namespace qel_engine
