// The image loader: reads the bytes of a resolved image source (a file,
// a data URI, a shared text) on its I/O threads, in priority order, and
// hands them to the loader's decode queue users. Web addresses and
// provider-served assets need a loader that serves them; without one they
// fail with their message.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/image/source.h"

namespace qel_core::image {

inline constexpr size_t kMaxPendingLoads = 512;
inline constexpr char kTooManyLoads[] = "too many images are loading";

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
using LoadResult = std::expected<Bytes, std::string>;
using LoadCompletion = std::move_only_function<void(LoadResult)>;

// A pending load; releasing it (or `cancel`) drops the load: its completion
// never runs when the load had not started.
class LoadHandle {
 public:
  LoadHandle() = default;
  explicit LoadHandle(std::move_only_function<void()> cancel) : cancel_(std::move(cancel)) {}
  LoadHandle(LoadHandle&&) noexcept = default;
  LoadHandle& operator=(LoadHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::move(other.cancel_);
    }
    return *this;
  }
  ~LoadHandle() { cancel(); }
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::move_only_function<void()> cancel_;
};

// Told (loaded, total) bytes as a load reads; called on the I/O thread.
using ProgressSink = std::shared_ptr<const std::function<void(uint64_t loaded, uint64_t total)>>;

// Files are read in pieces of this size, a progress report after each.
inline constexpr size_t kReadPiece = 65536;

// Loads web addresses (http:, https:) for the image loader; the platform,
// which owns the network, installs one per surface. `load` runs `done` once
// on any thread, reporting progress as bytes arrive, unless the action it
// answers (which cancels the load) runs first.
class WebLoader {
 public:
  virtual ~WebLoader() = default;
  virtual std::move_only_function<void()> load(const std::string& uri, ProgressSink progress,
                                               LoadCompletion done) = 0;
};

// Whether the text is a web address the web loader serves (exact,
// case-sensitive prefixes).
bool is_web_address(std::string_view text);

// Loads the source's bytes on an I/O thread (a web address through `web`,
// on its own threads); the completion runs once there (or before `submit`
// returns, for a load that cannot be kept). With a progress sink, a file
// reports after each piece read and other sources once, with all their
// bytes, before the completion.
LoadHandle submit(ImageSource source, uint8_t priority, LoadCompletion completion, ProgressSink progress = {},
                  std::shared_ptr<WebLoader> web = {});

// The parts of a source address: its scheme (in small letters), its host
// and its port when it names one (a scheme's default port is left out).
struct SourceParts {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const SourceParts&, const SourceParts&) = default;
};
inline constexpr char kNoHost[] = "the address names no host";
inline constexpr char kNotAnAddress[] = "the text is not an address";
// Splits an absolute URL with a host into its parts; the failure's text
// otherwise.
std::expected<SourceParts, std::string> split_source_scheme(std::string_view text);
// The parts, or none when the text does not split.
std::optional<SourceParts> try_split_source(std::string_view text);

// The bytes of a data URI: base64 after ";base64,", else percent-decoded.
std::optional<std::vector<uint8_t>> data_uri_bytes(std::string_view uri);

// The local path of a "file:" URL with no host (or "localhost"), its path
// percent-decoded; none for any other text, or a path holding NUL.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace qel_core::image
