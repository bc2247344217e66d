// The checks of the script's `net.connect(options)` before any network
// work: the options (`host`, a string, and `port`, an integer 0 to 65535,
// both required; other keys ignored), the socket grant with the network
// gate, then one unit of the runtime's `net.sockets` quota (32 at once).
// What passes becomes the connection operation that carries the unit.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "qel_core/decode/decoders.h"
#include "qel_core/element/value_host.h"
#include "qel_core/net/connect.h"
#include "qel_core/system/service_error.h"

namespace qel_core::net {

struct ConnectTarget {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ConnectTarget&, const ConnectTarget&) = default;
};

// The options' host and port, or the TypeError "connect: `options`: ...".
std::expected<ConnectTarget, system::ServiceError> decode_connect_options(decode::Input options);

// The operation for the options, or the first refusal: the options, the
// grant (nothing reserved yet), then the quota.
std::expected<std::unique_ptr<ConnectOperation>, system::ServiceError> start_connect(
    const element::ServiceContext& context, decode::Input options, Resolver resolver = system_resolve);

}  // namespace qel_core::net
