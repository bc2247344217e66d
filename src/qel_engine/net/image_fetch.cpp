/*
 * Fetches an image by GET, following redirects itself so that a target can be refused before a
 * request goes to it. fetch_http_image checks the extra headers, then loops: run_hop makes one
 * request through run_fetch with redirects off, and its HopAnswer decides between an error,
 * another hop and a response. The sink callback in run_hop gathers head and body and stops the
 * transfer on cancel or oversize. A refused redirect is returned as a response with its refusal
 * set, while broken transfers are errors. The loader's hook forwards to fetch_http_image.
 */
#include "qel_engine/net/image_fetch.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "qel_core/image/cache/entry.h"
#include "qel_core/image/cache/load.h"
#include "qel_core/url/url.h"
#include "qel_engine/net/fetch.h"

namespace qel_engine::net {
namespace {

namespace img = qel_core::image;

// The step in which body bytes are copied, so the cancel flag and the progress callback get their
// turn even within a large Chunk: 40000 bytes arriving at once are taken as 16384, 16384 and 7232.
constexpr size_t kChunk = 16'384;

bool printable_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

bool header_token_name(std::string_view name) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The result points into the storage of `s` and must not outlive it.
std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The printable values of each cache header, joined with ", ".
img::CacheHeaders cache_headers_of(const HeaderList& headers) {
  img::CacheHeaders out;
  for (const auto& [name, value] : headers) {
    // A null slot marks a header that is not kept; otherwise it points into `out`, so the writes
    // below land in the result.
    std::optional<std::string>* slot = img::cache::header_slot(out, name);
    if (!slot || !printable_header_value(value)) continue;
    if (*slot) {
      **slot += ", ";
      **slot += value;
    } else {
      *slot = value;
    }
  }
  for (std::optional<std::string>* slot : {&out.cache_control, &out.expires, &out.date, &out.age, &out.etag,
                                           &out.last_modified, &out.vary, &out.pragma}) {
    // Trimming waits until the values are joined, so only the outer blanks go. The view points
    // into the very string being replaced, hence the copy before the assignment.
    if (*slot) **slot = std::string(trim_blank(**slot));
  }
  return out;
}

// Loopback hosts ("localhost", 127.x.x.x, ::1) are reached without the
// environment's proxy; every request ends within 60 seconds.
}  // namespace

// Judges the host as the parser gives it, not the raw text, so other spellings such as "LOCALHOST"
// or "0x7f.1" count as well. A URL that does not parse is not loopback.
bool is_loopback_url(std::string_view url) {
  const std::expected<qel_core::url::Url, qel_core::url::UrlError> parsed = qel_core::url::parse(url);
  if (!parsed) return false;
  const std::string_view host = parsed->hostname();
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

namespace {

// Both agents are built once and shared by later calls. The choice is made anew for each hop, so a
// redirect from a loopback host to another one switches agents.
std::shared_ptr<const HttpAgent> image_agent(std::string_view url) {
  static const auto general = std::make_shared<const HttpAgent>(
      HttpAgent{.overall_timeout = std::chrono::seconds(60)});
  static const auto loopback = std::make_shared<const HttpAgent>(
      HttpAgent{.overall_timeout = std::chrono::seconds(60), .direct = true});
  return is_loopback_url(url) ? loopback : general;
}

// What one hop answered: its head, and (for 2xx) the body or why reading
// it stopped.
struct HopAnswer {
  // Still empty if the transfer ends without a head, which the caller reports as its own error.
  std::optional<Head> head;
  std::vector<uint8_t> body;
  // May be set after a head and part of the body have arrived, so it has to be tested before they
  // are used.
  std::optional<std::string> failure;
};

HopAnswer run_hop(const std::string& url, const img::HeaderList& extra, const std::atomic<bool>& cancel,
                  const img::FetchProgress& progress) {
  UrlRequest request{"GET", url, {}, {}, /*follow_redirects=*/false, false};
  for (const auto& [name, value] : extra) request.headers.emplace_back(name, value);
  auto control = std::make_shared<FetchControl>();
  HopAnswer answer;
  uint64_t announced = 0;
  bool reading = false, done = false;
  // The first message is kept, and `done` makes the sink ignore later events; otherwise a Failed
  // event following the cancel would overwrite it.
  const auto stop = [&](std::string message) {
    if (!answer.failure) answer.failure = std::move(message);
    done = true;
    control->cancel();
  };
  // The hop runs on this thread (a loader's I/O thread): the worker's body
  // without a thread of its own.
  auto sink = std::make_shared<FetchSink>([&](FetchEvent part) {
    if (done) return;
    if (auto* head = std::get_if<Head>(&part)) {
      answer.head = std::move(*head);
      // `failure` stays unset on this way out, so a 302 or 404 is an ordinary answer; going
      // through stop() would turn it into an error.
      if (answer.head->status < 200 || answer.head->status > 299) {
        done = true;  // a redirect or an error: no body is read
        control->cancel();
        return;
      }
      for (const auto& [name, value] : answer.head->headers) {
        if (!iequals_ascii(name, "content-length")) continue;
        const std::string_view v = trim_blank(value);
        uint64_t n = 0;
        // The number must fill the whole value: "12abc" leaves `announced` as it was. One too big
        // for 64 bits becomes the maximum, so the size test below refuses it.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc() && end == v.data() + v.size()) announced = n;
        else if (ec == std::errc::result_out_of_range) announced = UINT64_MAX;
      }
      // Must come before the reserve, which would otherwise ask for as much memory as the server
      // cares to announce.
      if (announced > img::kMaxImageBytes) {
        stop(fmt::format(fmt::runtime(img::kTooLarge), img::kMaxImageBytes));
        return;
      }
      if (announced > 0) answer.body.reserve(static_cast<size_t>(announced));
      reading = true;
    } else if (auto* body = std::get_if<Chunk>(&part)) {
      if (!reading) return;
      std::span<const uint8_t> rest(body->bytes);
      while (!rest.empty()) {
        if (cancel.load(std::memory_order_acquire)) return stop(img::kCancelled);
        const size_t n = std::min(rest.size(), kChunk);
        // The running total needs its own test, since `announced` is 0 without a Content-Length
        // and need not match what is sent.
        if (answer.body.size() + n > img::kMaxImageBytes) {
          return stop(fmt::format(fmt::runtime(kBodyOverLimit), img::kMaxImageBytes));
        }
        answer.body.insert(answer.body.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        rest = rest.subspan(n);
        // The total passed on is 0 when the length is unknown.
        if (progress) progress(answer.body.size(), announced);
      }
    } else if (std::holds_alternative<End>(part)) {
      done = true;
    } else if (auto* error = std::get_if<Failed>(&part)) {
      answer.failure = std::move(error->message);
      done = true;
    }
  });
  // The sink's callback holds references to this function's locals, so the fetch must be finished
  // with it before run_hop returns.
  run_fetch(FetchRequest{std::nullopt, std::move(request), std::move(sink), control, image_agent(url)});
  return answer;
}

class EngineImageFetch final : public img::ImageFetchHook {
 public:
  img::FetchResult fetch(const std::string& url, const img::HeaderList& extra_headers,
                         const qel_core::access::GrantScope& grants, const std::atomic<bool>& cancel,
                         const img::FetchProgress& progress, bool) override {
    return fetch_http_image(url, extra_headers, grants, cancel, progress);
  }
};

}  // namespace

img::FetchResult fetch_http_image(const std::string& url, const img::HeaderList& extra_headers,
                                  const qel_core::access::GrantScope& grants, const std::atomic<bool>& cancel,
                                  const img::FetchProgress& progress) {
  // The same headers go out with each hop, so one check ahead of the loop covers them all, and a
  // bad one stops the fetch before anything is sent.
  for (const auto& [name, value] : extra_headers) {
    if (!header_token_name(name) || !printable_header_value(value)) {
      return std::unexpected(fmt::format("invalid request header `{}`", name));
    }
  }
  std::string current = url;
  std::vector<std::string> via;
  for (int redirects = 0;;) {
    HopAnswer hop = run_hop(current, extra_headers, cancel, progress);
    if (hop.failure) return std::unexpected(std::move(*hop.failure));
    if (!hop.head) return std::unexpected(std::string("the server sent no answer"));
    const uint16_t status = hop.head->status;
    // Other 3xx codes fall through to the response below; a 304 must reach the caller with its
    // cache headers.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const auto location = std::ranges::find_if(hop.head->headers, [](const auto& h) { return iequals_ascii(h.first, "location"); });
      // A Location with an unprintable byte is treated like a missing one.
      if (location == hop.head->headers.end() || !printable_header_value(location->second)) {
        return std::unexpected(fmt::format(fmt::runtime(kRedirectWithoutLocation), current));
      }
      const std::string target = img::cache::join_location(current, location->second);
      img::HttpImageResponse refused{.status = status};
      // Both refusals return before `current` moves on, so the target gets no request. They carry
      // the redirect's status, with an empty body and no `via`.
      if (std::optional<std::string> refusal = img::cache::check_redirect_hop(grants, current, location->second)) {
        refused.refusal = std::move(*refusal);
        return refused;
      }
      if (current.starts_with("https://") && !target.starts_with("https://")) {
        refused.refusal = fmt::format(fmt::runtime(kHttpsDowngrade), target);
        return refused;
      }
      // `via` lists the targets in order, ending with the URL that answered; the URL first asked
      // for is not in it.
      via.push_back(target);
      current = target;
      // The twentieth redirect counts to 20 and is followed; the next counts to 21 and fails
      // before its target is requested.
      if (++redirects > kMaxImageRedirects) return std::unexpected(std::string(kTooManyRedirects));
      continue;
    }
    img::HttpImageResponse response{.via = std::move(via), .headers = cache_headers_of(hop.head->headers),
                                    .status = status};
    if (status >= 200 && status <= 299) response.body = std::move(hop.body);
    return response;
  }
}

std::shared_ptr<img::ImageFetchHook> image_fetch_hook() {
  static const std::shared_ptr<img::ImageFetchHook> hook = std::make_shared<EngineImageFetch>();
  return hook;
}

}  // namespace qel_engine::net
