// The core's link to the engine's request host: the one table of URL
// requests in flight (the script's fetches on queue 1, the core's own
// requests on queue 0), which starts requests under the network grant,
// answers them in parts and follows their redirects itself.
//
// The engine makes the host and puts it in `CoreState::request_host`; the
// core's message handling hands it every answer part (kind 63) and asset
// load result (kind 64) and delivers what it gives back to the asker.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/url_request.h"

namespace qel_core::net {

// A request that the network grant refused: the message and the refused
// URL.
struct Refusal {
  std::string message;
  std::string url;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// What an answer part becomes for its asker: a part to hand on as it is,
// or the refusal of a redirect's target.
using Delivery = std::variant<messages::FetchEvent, Refusal>;

class RequestLink {
 public:
  virtual ~RequestLink() = default;

  // Starts a request under (queue, id), replacing one in flight there; a
  // refusal answers at once and starts nothing.
  virtual std::optional<Refusal> submit_request(std::uint32_t queue, std::uint32_t id,
                                                messages::UrlRequest request) = 0;
  // One answer part of a request in flight: none when it belongs to no
  // request in flight (cancelled, replaced, or followed to a redirect's
  // target since) or when it continues a redirect chain; else what the
  // asker gets. `End`, `Error` and refusals end the request.
  virtual std::optional<Delivery> complete(messages::AssetResponse& answer) = 0;
  // An asset read on the blocking pool: answered as parts of its request.
  virtual void finish_asset_load(messages::AssetRequest result) = 0;
  // The asker no longer needs the request: it is stopped and forgotten.
  virtual void cancel_request(std::uint32_t queue, std::uint32_t id) = 0;
  // A streamed request body's next piece and its end, and the pausing
  // (true) or resuming of the answer's body, for a request in flight;
  // nothing for one that is not.
  virtual void write_body(std::uint32_t queue, std::uint32_t id, std::vector<std::uint8_t> piece) = 0;
  virtual void end_body(std::uint32_t queue, std::uint32_t id) = 0;
  virtual void set_paused(std::uint32_t queue, std::uint32_t id, bool paused) = 0;
  // Whether any request is in flight.
  virtual bool requests_pending() const = 0;
};

}  // namespace qel_core::net
