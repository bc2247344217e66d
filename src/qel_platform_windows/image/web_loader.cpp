#include "qel_platform_windows/image/web_loader.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qel_core/url/url.h"
#include "qel_engine/net/fetch.h"

namespace qel_platform_windows::image {
namespace {

namespace loader = qel_core::image::loader;
namespace net = qel_engine::net;

// One web load, shared by its request's thread and the cancel action.
struct Transfer {
  std::string uri;
  loader::ProgressSink progress;
  std::mutex mutex;
  // Guarded by mutex:
  loader::LoadCompletion done;  // taken by the end, a failure or the cancel
  std::optional<net::RequestHandle> request;
  bool aborted = false;
  std::atomic<bool> ended{false};
  // The request's thread only:
  std::vector<uint8_t> bytes;
  uint64_t total = 0;

  // Ends the load once: with `result` (unless cancelled), the transfer
  // aborted when it ends early.
  void finish(std::optional<loader::LoadResult> result, bool abort) {
    loader::LoadCompletion completion;
    std::optional<net::RequestHandle> stop;
    ended = true;
    {
      std::lock_guard lock(mutex);
      completion = std::exchange(done, nullptr);
      if (abort && !aborted) {
        aborted = true;
        stop = std::exchange(request, std::nullopt);
      }
    }
    if (stop) std::move(*stop).abort();
    if (completion && result) completion(std::move(*result));
  }

  void on_part(net::UrlResponsePart part) {
    if (ended) return;  // ended early: the rest is dropped
    if (const auto* head = std::get_if<net::Head>(&part)) {
      if (head->status < 200 || head->status > 299) {
        finish(std::unexpected(fmt::format(fmt::runtime(kHttpStatus), head->status, uri)), true);
        return;
      }
      for (const auto& [name, value] : head->headers) {
        if (qel_engine::manifest::ascii_lower(name) != "content-length") continue;
        total = std::strtoull(value.c_str(), nullptr, 10);
      }
    } else if (auto* body = std::get_if<net::Body>(&part)) {
      if (bytes.size() + body->bytes.size() > kMaxWebImageBytes) {
        finish(std::unexpected(fmt::format(fmt::runtime(kWebImageTooLarge), uri, kMaxWebImageBytes >> 20)), true);
        return;
      }
      bytes.insert(bytes.end(), body->bytes.begin(), body->bytes.end());
      if (progress && *progress) (*progress)(bytes.size(), std::max<uint64_t>(total, bytes.size()));
    } else if (std::holds_alternative<net::End>(part)) {
      finish(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), false);
    } else if (const auto* error = std::get_if<net::Error>(&part)) {
      finish(std::unexpected(error->message), false);
    }
  }
};

class FetchLoader final : public loader::WebLoader {
 public:
  explicit FetchLoader(qel_engine::manifest::Capabilities capabilities) : capabilities_(std::move(capabilities)) {}

  std::move_only_function<void()> load(const std::string& uri, loader::ProgressSink progress,
                                       loader::LoadCompletion done) override {
    auto parsed = qel_core::url::parse(uri);
    const std::string host = parsed ? qel_engine::manifest::ascii_lower(std::string(parsed->hostname())) : uri;
    if (!parsed || !qel_engine::manifest::network_allows(capabilities_, host)) {
      done(std::unexpected(fmt::format(fmt::runtime(kNetworkNotGranted), host)));
      return {};
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->uri = uri;
    transfer->progress = std::move(progress);
    transfer->done = std::move(done);
    net::RequestHandle handle = net::start_fetch(
        net::UrlRequest{"GET", uri, {}, {}, /*follow_redirects=*/true, false},
        [transfer](net::UrlResponsePart part) { transfer->on_part(std::move(part)); });
    {
      std::lock_guard lock(transfer->mutex);
      // A load that ended already (or failed to start) needs no handle.
      if (transfer->done) transfer->request.emplace(std::move(handle));
    }
    return [transfer] { transfer->finish(std::nullopt, true); };
  }

 private:
  const qel_engine::manifest::Capabilities capabilities_;
};

}  // namespace

std::shared_ptr<loader::WebLoader> make_web_loader(qel_engine::manifest::Capabilities capabilities) {
  return std::make_shared<FetchLoader>(std::move(capabilities));
}

}  // namespace qel_platform_windows::image
