// Network requests on libcurl, each on a thread of its own.
//
// `HttpAgent` is the process-wide request setting. A request speaks http or
// https only and libcurl follows no redirect: a redirect answer is handed
// on as it came, and the request host decides whether the next hop is
// sent (under the network grant). Every socket that libcurl opens for
// a request is created by our open-socket callback, which registers it in the
// request's Control (through the thread's current control), and closed by our
// close-socket callback; so `abort` on the request's handle shuts the socket
// down from the engine thread and the blocked transfer returns at once. Each
// request uses its own connections (none are shared between requests), so a
// socket always belongs to exactly one Control.
//
// Proxies come from the environment (http_proxy, https_proxy, no_proxy, as
// libcurl reads them); bodies are decoded (gzip, deflate, brotli).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "qel_core/messages/url_request.h"
#include "qel_engine/net/control.h"
#include "qel_util/channel.h"

namespace qel_engine::net {

// The request and answer records are the core's, so that they can travel in
// EngineEvents; the engine's network code names them as its own.
using qel_core::messages::Body;
using qel_core::messages::End;
using qel_core::messages::Error;
using qel_core::messages::Head;
using qel_core::messages::HeaderList;
using qel_core::messages::RequestBody;
using qel_core::messages::StreamedBody;
using qel_core::messages::UrlRequest;
using qel_core::messages::UrlResponsePart;

inline constexpr std::string_view kFetchThreadName = "qel-fetch";

struct HttpAgent {
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves no byte for this long fails.
  std::chrono::seconds stall_timeout{60};
  // When set, the whole request (connection, request and body) fails after
  // this long.
  std::optional<std::chrono::seconds> overall_timeout;
  // No proxy, whatever the environment names (loopback hosts).
  bool direct = false;
};

// The schemes a request may use, as libcurl names them.
inline constexpr const char* kAllowedProtocols = "http,https";

// Built once, on first use.
const std::shared_ptr<const HttpAgent>& agent();

// Receives the parts of one answer, in order, on the request's thread.
using PartSink = std::function<void(UrlResponsePart)>;

// A chunk of a streamed body; nullopt is the end marker.
using BodyChunk = std::optional<std::vector<uint8_t>>;

// Runs one request on the calling thread: sets the thread's current control,
// performs the request with `agent` (a URL of another scheme fails), reads a streamed body from `chunks`,
// holds back reading the response while the control's flow is 1, and
// answers through `sink`: Head, Body parts, End; or one Error.
void run_request(const HttpAgent& agent, UrlRequest request, std::shared_ptr<Control> control,
                 std::optional<qel_util::Receiver<BodyChunk>> chunks, const PartSink& sink);

// The handle of a running request: write_body/end_body feed a streamed body;
// set_flow and abort act on its Control. Dropping it neither aborts the
// request nor ends its body.
class RequestHandle {
 public:
  RequestHandle(std::shared_ptr<Control> control, std::optional<qel_util::Sender<BodyChunk>> chunks)
      : control_(std::move(control)), chunks_(std::move(chunks)) {}

  void write_body(std::vector<uint8_t> chunk);
  void end_body();
  void set_flow(uint8_t value) { control_->set_flow(value); }
  // Aborts the request (its socket is shut down), then ends a streamed body.
  void abort() &&;

  const std::shared_ptr<Control>& control() const { return control_; }

 private:
  std::shared_ptr<Control> control_;
  std::optional<qel_util::Sender<BodyChunk>> chunks_;
};

// Starts a "qel-fetch" thread for the request with the agent; a request's
// `follow_redirects` is the request host's, never libcurl's. When the thread
// cannot start, `sink` gets one Error "cannot start the request: {}".
RequestHandle start_fetch(UrlRequest request, PartSink sink);
// The same with a request setting of the caller's.
RequestHandle start_fetch(UrlRequest request, PartSink sink, std::shared_ptr<const HttpAgent> with);

}  // namespace qel_engine::net
