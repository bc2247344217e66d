// libFuzzer target: the server's bytes as the WebSocket client takes them.
// The first byte picks where the rest is cut in two. The frames parsed from
// the whole must be the frames parsed from the two pieces fed one after
// the other, no message may pass the limit, and once the parser is done it
// keeps nothing. The same bytes read as a handshake answer never make a
// check accept a key it was not given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/net/websocket_frames.h"
#include "testing/fuzz/finding.h"

namespace {

constexpr std::string_view kTarget = "websocket_frames_fuzzer";
constexpr uint64_t kLimit = 4096;

// A parse's outcome as text, to compare two parses.
std::string outcome(const std::vector<qel_core::net::Incoming>& items) {
  std::string out;
  for (const qel_core::net::Incoming& item : items) {
    if (const auto* message = std::get_if<qel_core::system::WebSocketMessage>(&item)) {
      if (message->bytes.size() > kLimit) qel_testing::fuzz::finding(kTarget, "a message over the limit");
      out += "m" + std::to_string(static_cast<int>(message->kind)) + ":" + message->bytes + ";";
    } else if (const auto* ping = std::get_if<qel_core::net::PingFrame>(&item)) {
      out += "p:" + ping->payload + ";";
    } else if (std::holds_alternative<qel_core::net::PongFrame>(item)) {
      out += "o;";
    } else if (const auto* close = std::get_if<qel_core::net::CloseFrame>(&item)) {
      out += "c" + std::to_string(close->code) + ":" + close->reason + ";";
    } else if (const auto* violation = std::get_if<qel_core::net::ProtocolViolation>(&item)) {
      out += "v" + std::to_string(violation->code) + ":" + violation->text + ";";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  qel_core::net::FrameParser whole(kLimit);
  std::vector<qel_core::net::Incoming> at_once;
  whole.feed(bytes, at_once);
  qel_core::net::FrameParser split(kLimit);
  std::vector<qel_core::net::Incoming> in_pieces;
  split.feed(bytes.substr(0, cut), in_pieces);
  split.feed(bytes.substr(cut), in_pieces);
  if (outcome(at_once) != outcome(in_pieces)) qel_testing::fuzz::finding(kTarget, "a cut changed what was parsed");
  if (whole.done() && whole.held() != 0) qel_testing::fuzz::finding(kTarget, "a done parser keeps bytes");
  if (whole.held() > bytes.size()) qel_testing::fuzz::finding(kTarget, "more bytes held than given");

  if (qel_core::net::check_handshake_response(bytes, "AAAAAAAAAAAAAAAAAAAAAA==", {}).has_value() &&
      bytes.find(qel_core::net::websocket_accept("AAAAAAAAAAAAAAAAAAAAAA==")) == std::string_view::npos) {
    qel_testing::fuzz::finding(kTarget, "a handshake accepted without the key's accept value");
  }
  return 0;
}
