/*
 * Downloads one address piece by piece into the caller's sink, from the start or from a resume
 * offset, and answers nothing on success or one line of text on failure. `download` runs one
 * request per redirect step: `start` turns the network callback into a channel, and the loop waits
 * on it with a time limit. `accept_head` decides from the status and headers whether a body, a
 * redirect, a finished file or a failure follows. The deadline and the rate window run across all
 * requests, while the count of received bytes belongs to one response.
 */
#include "qel_engine/updates/download.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "qel_core/url/url.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/net/redirects.h"
#include "qel_engine/request_host.h"
#include "qel_util/channel.h"

namespace qel_engine::updates {
namespace {

using net::FetchEvent;

// The first header of that name, compared without regard to case.
const std::string* header(const net::HeaderList& headers, std::string_view name) {
  // The result points into `headers` and is valid only as long as that list is.
  const auto found = std::ranges::find_if(headers, [&](const auto& h) { return same_header_name(h.first, name); });
  return found == headers.end() ? nullptr : &found->second;
}

std::optional<uint64_t> decimal(std::string_view text) {
  // The empty test is needed because `all_of` is true for an empty text. Signs and blanks are
  // refused here, leading zeros are not: "007" is 7.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number above 2^64 - 1 is reported as out of range and gives nothing instead of a wrapped
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool on_loopback(const qel_core::url::Url& url) {
  return (url.scheme() == "http" || url.scheme() == "https") && is_loopback_host(url.hostname());
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares `b` with the room left above `a`, since testing `a + b` itself would already have
  // wrapped.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Where the body's pieces go once the head was accepted.
struct Body {
  // Position in the file of the next piece; `download` moves it on after each one.
  uint64_t offset = 0;
  // Bytes this response should deliver, not the file's size; absent when no usable length was
  // announced.
  std::optional<uint64_t> expected;
  std::optional<uint64_t> total;
};

struct Redirect {
  std::string target;
};
struct Done {};
struct Failed {
  std::string text;
};
using HeadOutcome = std::variant<Body, Redirect, Done, Failed>;

HeadOutcome accept_head(const net::Head& head, uint64_t resume) {
  if (net::redirects::is_redirect_status(head.status)) {
    // A redirect status without a Location falls through to the checks below: a 302 ends as "HTTP
    // 302".
    if (const std::string* location = header(head.headers, "location")) return Redirect{*location};
  }
  std::optional<uint64_t> length;
  if (const std::string* text = header(head.headers, "content-length")) length = parse_content_length(*text);
  // A server may ignore the Range header and send the whole file. The offset is then 0 even for a
  // resumed download, so the sink must go by the offset it is given, not by the one asked for.
  if (head.status == 200) return Body{0, length, length};
  // Without a resume offset no range was requested, so 206 and 416 are failures like any other
  // status.
  if (resume == 0) return Failed{fmt::format("HTTP {}", head.status)};
  // The requested start lies past what the server has: treated as nothing left to fetch, and the
  // sink is never called.
  if (head.status == 416) return Done{};
  if (head.status != 206) return Failed{fmt::format("HTTP {}", head.status)};
  const std::string* range_text = header(head.headers, "content-range");
  const std::optional<ContentRange> range = range_text ? parse_content_range(*range_text) : std::nullopt;
  // A range other than the one asked for would put the pieces in the wrong
  // place of the file; it is a failure, never a finished download.
  if (!range || range->first != resume) return Failed{std::string(kBadRangeResponse)};
  // Both ends are inclusive: "bytes 100-199/500" resumed at 100 gives a span of 100. The sum can't
  // wrap, because `first` equals `resume`, which is above 0 here.
  const uint64_t span = range->last - range->first + 1;
  if (length && *length != span) return Failed{std::string(kBadRangeResponse)};
  return Body{range->first, span, range->complete};
}

// One request: its parts arrive on a channel that closes when the network
// service drops the request.
struct Attempt {
  net::FetchHandle handle;
  qel_util::Receiver<FetchEvent> parts;
  // Cancels the request on every way out of the loop, early returns included. Declaring the
  // destructor leaves the struct without a move constructor, so `start` returns it as a temporary
  // built in place and the cancel runs once.
  ~Attempt() { std::move(handle).cancel(); }
};

Attempt start(const SendRequest& send, const std::string& url, uint64_t resume) {
  net::UrlRequest request;
  request.method = "GET";
  request.url = url;
  // Asks for the file's own bytes, so that lengths and ranges refer to the file and not to a
  // compressed form.
  request.headers.emplace_back("Accept-Encoding", "identity");
  if (resume > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", resume));
  auto [sender, receiver] = qel_util::channel<FetchEvent>();
  auto shared = std::make_shared<qel_util::Sender<FetchEvent>>(std::move(sender));
  net::FetchHandle handle = send(std::move(request), [shared](FetchEvent part) { (void)shared->send(std::move(part)); });
  return Attempt{std::move(handle), std::move(receiver)};
}

}  // namespace

SendRequest network_service(std::chrono::seconds stall) {
  // A copy, so the longer head timeout does not touch the agent that other requests use.
  auto agent = std::make_shared<net::HttpAgent>(*net::agent());
  agent->head_timeout = stall + std::chrono::seconds(30);
  std::shared_ptr<const net::HttpAgent> shared = std::move(agent);
  return [shared](net::UrlRequest request, net::EventReceiver sink) {
    return net::start_fetch(std::move(request), std::move(sink), shared);
  };
}

std::optional<uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return decimal(text);
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
  constexpr std::string_view kUnit = "bytes ";
  if (text.size() < kUnit.size()) return std::nullopt;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i];
    // Folds only A to Z, so "Bytes 0-1/2" is accepted too.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kUnit[i]) return std::nullopt;
  }
  text.remove_prefix(kUnit.size());
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const std::optional<uint64_t> first = decimal(text.substr(0, dash));
  const std::optional<uint64_t> last = decimal(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = text.substr(slash + 1);
  if (complete != "*") {
    range.complete = decimal(complete);
    // `last` counts from zero, so it must stay below the size: 0-499/500 passes, 0-500/500 does
    // not.
    if (!range.complete || *last >= *range.complete) return std::nullopt;
  }
  return range;
}

std::string resolve_reference(std::string_view reference, std::string_view base) {
  if (auto base_url = qel_core::url::parse(base)) {
    if (auto joined = qel_core::url::parse(reference, &*base_url)) return std::string(joined->href());
  }
  // A reference that can't be resolved is handed back unchanged; `redirect_allowed` then refuses
  // it if it does not parse.
  return std::string(reference);
}

bool redirect_allowed(std::string_view first, std::string_view current, std::string_view target) {
  const auto to = qel_core::url::parse(target);
  if (!to) return false;
  if (to->scheme() == "https") return true;
  if (to->scheme() != "http") return false;
  // Plain HTTP to this machine is allowed only if the download began on this machine, so a remote
  // feed can't redirect to a local service this way.
  if (is_loopback_host(to->hostname())) {
    const auto from = qel_core::url::parse(first);
    if (from && on_loopback(*from)) return true;
  }
  // Compared with the current address, not the first: after a step from http to https, a step back
  // to plain HTTP on the same remote host is refused.
  const auto at = qel_core::url::parse(current);
  return at && at->scheme() == "http" && at->hostname() == to->hostname() &&
         at->port_number().value_or(80) == to->port_number().value_or(80);
}

std::chrono::seconds deadline_for(uint64_t bytes, const SizedDeadline& deadline) {
  const uint64_t rate = std::max<uint64_t>(deadline.least_average, 1);
  // Rounds up without adding to `bytes`, which could wrap: 1001 bytes at 100 per second take 11
  // seconds.
  const uint64_t seconds = bytes / rate + (bytes % rate != 0 ? 1 : 0);
  const auto longest = static_cast<uint64_t>(std::chrono::seconds::max().count());
  return std::max(deadline.floor, std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, longest))));
}

std::optional<std::string> download(const SendRequest& send, std::string_view url, uint64_t resume,
                                    const PieceSink& sink, std::chrono::seconds stall, const Pace& pace) {
  using Clock = std::chrono::steady_clock;
  std::string current(url);
  uint64_t redirects = 0;
  const Clock::time_point began = Clock::now();
  std::optional<std::chrono::seconds> allowed = pace.deadline;
  std::optional<Clock::time_point> deadline = allowed ? std::optional(began + *allowed) : std::nullopt;
  // The window of the least rate, over the whole download (redirects too).
  Clock::time_point window_start = began;
  uint64_t window_bytes = 0;
  // Checks the overall deadline first, then the rate once a full window has passed. With a
  // 30-second window and 3000 least bytes, 2999 bytes fail; otherwise the next window starts empty
  // at `now`.
  const auto paced = [&](Clock::time_point now) -> std::optional<std::string> {
    if (deadline && now >= *deadline) return fmt::format(kTookTooLong, allowed->count());
    if (pace.least_bytes == 0 || now < window_start + pace.window) return std::nullopt;
    if (window_bytes < pace.least_bytes) {
      return fmt::format(kTooSlow, window_bytes, pace.window.count(), pace.least_bytes);
    }
    window_start = now;
    window_bytes = 0;
    return std::nullopt;
  };
  for (;;) {
    Attempt attempt = start(send, current, resume);
    std::optional<Body> body;
    uint64_t received = 0;
    std::optional<std::string> next;
    while (!next) {
      const Clock::time_point stalled = Clock::now() + stall;
      Clock::time_point until = stalled;
      if (pace.least_bytes > 0) until = std::min(until, window_start + pace.window);
      if (deadline) until = std::min(until, *deadline);
      auto part = attempt.parts.recv_until(until);
      // Comes before the part is looked at, so a piece or even the end that arrives after the
      // deadline no longer counts.
      if (auto slow = paced(Clock::now())) return slow;
      if (!part) {
        if (part.error() == qel_util::RecvTimeoutError::Timeout) {
          // The wait ended early for the rate window, which passed. The stall clock starts anew,
          // but lasting silence is still caught, as the next window would be empty.
          if (Clock::now() < stalled) continue;
          return fmt::format("download stalled (no data for {}s)", stall.count());
        }
        return std::string(kStackWentAway);
      }
      if (auto* failure = std::get_if<net::Failed>(&*part)) return std::move(failure->message);
      if (auto* head = std::get_if<net::Head>(&*part)) {
        if (body) continue;
        HeadOutcome outcome = accept_head(*head, resume);
        if (auto* failed = std::get_if<Failed>(&outcome)) return std::move(failed->text);
        if (std::holds_alternative<Done>(outcome)) return std::nullopt;
        if (auto* redirect = std::get_if<Redirect>(&outcome)) {
          if (redirects >= kMaxDownloadRedirects) return std::string(kTooManyRedirects);
          std::string target = resolve_reference(redirect->target, current);
          if (!redirect_allowed(url, current, target)) {
            return fmt::format("redirect to non-HTTPS URL {} (plain HTTP stays on the feed's origin)", target);
          }
          next = std::move(target);
          // Setting `next` ends the inner loop; the rest of this response is not read, and its
          // request is cancelled with `attempt`.
          continue;
        }
        body = std::get<Body>(outcome);
        // The whole file's length as announced: no more time than it
        // allows, from the start.
        const std::optional<uint64_t> whole =
            body->total ? body->total : body->expected ? std::optional(saturating_add(body->offset, *body->expected))
                                                        : std::nullopt;
        if (whole && pace.by_length) {
          const std::chrono::seconds by_length = deadline_for(*whole, *pace.by_length);
          // The length can only shorten the time: with 600 seconds allowed and 40 by length, the
          // limit becomes 40, counted from the beginning.
          if (!allowed || by_length < *allowed) {
            allowed = by_length;
            deadline = began + by_length;
          }
        }
      } else if (auto* data = std::get_if<net::Chunk>(&*part)) {
        if (!body) continue;
        if (auto refused = sink(body->offset, data->bytes, body->total)) return refused;
        window_bytes = saturating_add(window_bytes, data->bytes.size());
        body->offset = saturating_add(body->offset, data->bytes.size());
        received = saturating_add(received, data->bytes.size());
      } else if (std::holds_alternative<net::End>(*part)) {
        // An answer that ended without a head gave no file.
        if (!body) return std::string(kStackWentAway);
        // `received` is compared with this response's own share, so a resumed download is not
        // measured against the whole file.
        if (body->expected && received < *body->expected) {
          return fmt::format("truncated response ({} of {} bytes)", received, *body->expected);
        }
        return std::nullopt;
      }
    }
    current = std::move(*next);
    ++redirects;
  }
}

}  // namespace qel_engine::updates
