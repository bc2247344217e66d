// The update download: one GET of a feed document or a package file, the
// body handed piece by piece to a sink with each piece's offset in the
// whole file, resumable from an offset.
//
// The network service follows no redirect; the download does, at most 20,
// and only to https targets, to plain http within the same host and port,
// or to plain http on a loopback host when the first URL is itself on
// loopback (so a remote feed cannot send the updater to local services).
// Every wait for the next answer part is limited (60 s by default), so a
// slow but steady transfer is never cut off while a silent one is. A
// resumed download whose server answers 200 starts again at offset 0; a 416
// answer means the file is already complete; a 206 answer must name the
// range that was asked for ("bad range response" otherwise).
//
// A wait limit alone lets a server that sends one byte just inside it hold
// the download for ever, so a download also has a `Pace`: at least
// `least_bytes` in every `window` (a slower one fails with kTooSlow), and
// optionally a deadline for the whole (kTookTooLong), which for a package
// grows with its size (SizedDeadline): the size it is known to have, and
// the length the answer announces when that is less.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_engine/net/fetch.h"

namespace qel_engine::updates {

inline constexpr uint64_t kMaxDownloadRedirects = 20;
inline constexpr std::chrono::seconds kDownloadStall{60};

inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kStackWentAway = "the network stack went away";
inline constexpr std::string_view kBadRangeResponse = "bad range response";
inline constexpr const char* kTooSlow = "download too slow ({} bytes in {}s, at least {} needed)";
inline constexpr const char* kTookTooLong = "download not done after {}s";

// A deadline for the whole that grows with the bytes to fetch: the time
// they take at `least_average` bytes a second, and never less than
// `floor`, so that a small file on a slow start is not cut off while a
// trickle cannot stretch a large one past its size's share.
struct SizedDeadline {
  std::chrono::seconds floor{0};
  uint64_t least_average = 1;
};

struct Pace {
  // None: no least rate.
  uint64_t least_bytes = 0;
  std::chrono::seconds window{60};
  // None: no deadline for the whole.
  std::optional<std::chrono::seconds> deadline;
  // The deadline the answer's announced length of the whole file gives
  // (content-length, or a range's complete length), from the download's
  // start, when it is sooner than `deadline`: a file of no known size
  // is then not given the time of the largest.
  std::optional<SizedDeadline> by_length;
};

// A package: 64 KiB a minute at least (about 1 KiB/s), so that a server
// that means to stall fails early; its deadline for the whole comes from
// its size (kPackageDeadline), since that rate alone lets a trickle just
// above it hold a 2 GiB download for weeks.
inline constexpr Pace kPackagePace{64 * 1024, std::chrono::seconds(60), std::nullopt, std::nullopt};
// A package: 16 KiB/s on average (128 kbit/s; 2 GiB then has 36 hours),
// 15 minutes at least.
inline constexpr SizedDeadline kPackageDeadline{std::chrono::minutes(15), 16 * 1024};

// The deadline for fetching `bytes`, rounded up to the second.
std::chrono::seconds deadline_for(uint64_t bytes, const SizedDeadline& deadline);
// The package feed (1 MiB at most): two minutes for the whole.
inline constexpr Pace kFeedPace{0, std::chrono::seconds(60), std::chrono::seconds(120), std::nullopt};

// Starts a request and answers its parts through the sink, in order; the
// returned handle is aborted when the download is done with the request.
using SendRequest = std::function<net::FetchHandle(net::UrlRequest, net::EventReceiver)>;

// Takes one piece of the body: its offset in the whole file, its bytes and
// the whole file's length when known. An error text ends the download.
using PieceSink = std::function<std::optional<std::string>(uint64_t offset, std::span<const uint8_t> bytes,
                                                           std::optional<uint64_t> total)>;

// The engine's network service, with a wait for the response head longer
// than `stall` so that the download's own limit is the one that acts.
SendRequest network_service(std::chrono::seconds stall = kDownloadStall);

// Fetches `url` into `sink`, from `resume` when above 0; nothing on
// success, else the failure's text.
std::optional<std::string> download(const SendRequest& send, std::string_view url, uint64_t resume,
                                    const PieceSink& sink, std::chrono::seconds stall = kDownloadStall,
                                    const Pace& pace = {});

// A `content-length` value: decimal digits with an optional leading "+",
// fitting in 64 bits; none otherwise.
std::optional<uint64_t> parse_content_length(std::string_view text);

// A `content-range` value "bytes {first}-{last}/{complete or *}" ("bytes"
// in any case), with last >= first and, when the length is given,
// last < complete.
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  std::optional<uint64_t> complete;
  friend bool operator==(const ContentRange&, const ContentRange&) = default;
};
std::optional<ContentRange> parse_content_range(std::string_view text);

// `reference` resolved against `base`, or `reference` as written when
// either does not parse as a URL.
std::string resolve_reference(std::string_view reference, std::string_view base);

// Whether a redirect from `current` may go to `target` in a download that
// began at `first`.
bool redirect_allowed(std::string_view first, std::string_view current, std::string_view target);

}  // namespace qel_engine::updates
