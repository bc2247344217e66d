// The events that reach the engine thread on its own channel, as far as the
// engine services of this module send or read them: URL answer parts (kind
// 63), asset load results (64), host events (70), host call replies (72, 73)
// and the UI side's stop request (79). The engine thread's loop adds the
// other kinds it handles.
#pragma once

#include <array>
#include <cstddef>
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

// The payload of an element event: its own tag, and for tag 31 a JSON value;
// the other tags' 64-byte payloads are carried as bytes.
inline constexpr uint8_t kJsonPayloadTag = 31;
struct ElementEventPayload {
  uint8_t tag = 0;
  qel_util::JsonValue json;
  std::array<std::byte, 56> raw{};
};

struct ElementEvent {  // 31
  uint32_t node_id = 0;
  uint8_t kind = 0;
  ElementEventPayload payload;
};

struct WindowValuesEvent {  // 33: two u32 values and a float, as the window shell gives them
  uint32_t first = 0;
  uint32_t second = 0;
  float value = 0;
};

struct PlainEvent {};  // 44

using DisplayRecord = std::array<std::byte, 104>;
struct DisplayListEvent {  // 47
  std::shared_ptr<const std::vector<DisplayRecord>> records;
};

struct PopupValueEvent {  // 50: a float and a 24-byte value, as the popup windows give them
  float value = 0;
  std::array<std::byte, 24> data{};
};

using EngineEvent = std::variant<UrlPartEvent, AssetLoadEvent, HostEvent, HostReplyEvent, StopRequest, ElementEvent,
                                 WindowValuesEvent, PlainEvent, DisplayListEvent, PopupValueEvent>;

inline uint32_t engine_event_kind(const EngineEvent& event) {
  switch (event.index()) {
    case 0: return 63;
    case 1: return 64;
    case 2: return 70;
    case 3: return std::get<HostReplyEvent>(event).kind;
    case 4: return 79;
    case 5: return 31;
    case 6: return 33;
    case 7: return 44;
    case 8: return 47;
    default: return 50;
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
